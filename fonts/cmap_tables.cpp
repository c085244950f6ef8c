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
        if (range.high < range.low || range.low > kMaxStoredNumber || range.out > kMaxStoredNumber) continue;
        // The last code whose code and value both fit, found once: 64-bit so that nothing wraps.
        const uint64_t last = std::min({uint64_t{range.high}, kMaxStoredNumber,
                                        range.low + (kMaxStoredNumber - range.out)});
        for (uint64_t code = range.low; code <= last; ++code) set_one(map, code, range.out + (code - range.low));
    }
}

void add_value_runs(const CorCMapTable& table, CorToUnicodeMap& map) {
    for (const CorCMapValueRun& run : table.value_runs) {
        if (uint64_t{run.first} + run.count > table.values.size() || run.low > kMaxStoredNumber) continue;
        const uint64_t count = std::min<uint64_t>(run.count, kMaxStoredNumber - run.low + 1);
        for (uint64_t k = 0; k < count; ++k) set_one(map, run.low + k, table.values[run.first + k]);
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
