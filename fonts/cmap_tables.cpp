// Expansion of the stored CMap records and their process-wide cache.
#include "fonts/cmap_tables.h"

#include <algorithm>
#include <optional>

namespace CorExtract {
namespace {

// Codes and values are int32 in a CorToUnicodeMap; larger ones (the four-byte surrogate-pair
// codes of the UTF16 maps, which the generator leaves out anyway) cannot be stored.
constexpr uint64_t kMaxStoredNumber = 0x7FFFFFFF;

void set_one(CorToUnicodeMap& map, uint64_t code, uint64_t value) {
    map.set(static_cast<int32_t>(code), {static_cast<int32_t>(value)});
}

void add_ranges(std::span<const CorCMapRange> ranges, CorToUnicodeMap& map) {
    for (const CorCMapRange& range : ranges) {
        if (range.high < range.low) continue;
        // 64-bit walk so that a range ending at 0xFFFFFFFF cannot wrap.
        const uint64_t last = std::min<uint64_t>(range.high, kMaxStoredNumber);
        for (uint64_t code = range.low; code <= last; ++code) {
            const uint64_t value = uint64_t{range.out} + (code - range.low);
            if (value > kMaxStoredNumber) break;  // values rise with the codes
            set_one(map, code, value);
        }
    }
}

void add_value_runs(const CorCMapTable& table, CorToUnicodeMap& map) {
    for (const CorCMapValueRun& run : table.value_runs) {
        if (uint64_t{run.first} + run.count > table.values.size()) continue;
        for (uint32_t k = 0; k < run.count; ++k) {
            const uint64_t code = uint64_t{run.low} + k;
            if (code > kMaxStoredNumber) break;
            set_one(map, code, table.values[run.first + k]);
        }
    }
}

void add_sequences(const CorCMapTable& table, CorToUnicodeMap& map) {
    const uint64_t pool_size = table.pool.size();
    for (const CorCMapSequence& entry : table.sequences) {
        if (entry.code > kMaxStoredNumber || entry.pool_index >= pool_size) continue;
        const int32_t length = table.pool[entry.pool_index];
        if (length <= 0 || uint64_t{entry.pool_index} + uint64_t(length) + 1 > pool_size) continue;
        const auto sequence = table.pool.subspan(entry.pool_index + 1, static_cast<size_t>(length));
        map.set(static_cast<int32_t>(entry.code), sequence);
    }
}

const CorToUnicodeMap& cached_table_map(std::span<const CorCMapTableRow> set, CorNamedMapCache& cache,
                                        std::string_view name, int depth) {
    return cached_named_map(cache, name, [set, &cache, name, depth]() -> std::optional<CorToUnicodeMap> {
        const CorCMapTable* table = find_cmap_table(set, name);
        if (table == nullptr) return std::nullopt;
        const CorToUnicodeMap* base = nullptr;
        if (!table->base.empty() && depth < kMaxCMapTableBaseDepth) {
            base = &cached_table_map(set, cache, table->base, depth + 1);
        }
        return expand_cmap_table(*table, base);
    });
}

}  // namespace

const CorCMapTable* find_cmap_table(std::span<const CorCMapTableRow> set, std::string_view name) {
    for (const CorCMapTableRow& row : set) {
        if (row.name == name) return row.table;
    }
    return nullptr;
}

CorToUnicodeMap expand_cmap_table(const CorCMapTable& table, const CorToUnicodeMap* base) {
    // The base's map is copied sharing its pages; the record's own entries then replace its.
    CorToUnicodeMap map = base != nullptr ? *base : CorToUnicodeMap();
    for (const uint32_t code : table.removed) {
        if (code <= kMaxStoredNumber) map.erase(static_cast<int32_t>(code));
    }
    add_ranges(table.ranges, map);
    add_value_runs(table, map);
    add_sequences(table, map);
    return map;
}

const CorToUnicodeMap& get_cmap_table_map(std::span<const CorCMapTableRow> set, CorNamedMapCache& cache,
                                          std::string_view name) {
    return cached_table_map(set, cache, name, 0);
}

}  // namespace CorExtract
