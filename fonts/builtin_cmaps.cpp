// Lazy expansion and process-wide cache of the built-in CMaps.
#include "fonts/builtin_cmaps.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "fonts/named_map_cache.h"

namespace CorExtract {
namespace {

// Codes are int32 in a CorToUnicodeMap; larger codes (the four-byte surrogate-pair codes of the
// UTF16 maps) cannot be looked up and are dropped.
constexpr uint64_t kMaxBuiltinCode = 0x7FFFFFFF;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool is_stored_value(uint32_t value) { return value >= 1 && value <= kMaxCodePoint; }

void add_ranges(std::span<const CorCMapRange> ranges, CorToUnicodeMap& map) {
    for (const CorCMapRange& range : ranges) {
        if (range.high < range.low) continue;
        // 64-bit walk so that a range ending at 0xFFFFFFFF cannot wrap.
        const uint64_t last = std::min<uint64_t>(range.high, kMaxBuiltinCode);
        for (uint64_t code = range.low; code <= last; ++code) {
            const uint32_t value = range.out + static_cast<uint32_t>(code - range.low);
            if (is_stored_value(value)) map.set(static_cast<int32_t>(code), {static_cast<int32_t>(value)});
        }
    }
}

void add_value_runs(const CorBuiltinCMap& record, CorToUnicodeMap& map) {
    for (const CorCMapValueRun& run : record.value_runs) {
        const uint64_t first = run.first;
        if (first + run.count > record.values.size()) continue;
        for (uint32_t k = 0; k < run.count; ++k) {
            const uint64_t code = uint64_t{run.low} + k;
            if (code > kMaxBuiltinCode) break;
            const uint32_t value = record.values[first + k];
            if (is_stored_value(value)) map.set(static_cast<int32_t>(code), {static_cast<int32_t>(value)});
        }
    }
}

void add_multi_ranges(const CorBuiltinCMap& record, CorToUnicodeMap& map) {
    const uint64_t pool_size = record.pool.size();
    for (const CorCMapMultiRange& entry : record.mranges) {
        if (entry.low > kMaxBuiltinCode || entry.pool_index >= pool_size) continue;
        const int32_t length = record.pool[entry.pool_index];
        if (length <= 0 || uint64_t{entry.pool_index} + uint64_t(length) + 1 > pool_size) continue;
        std::vector<int32_t> kept;
        kept.reserve(static_cast<size_t>(length));
        for (int32_t k = 1; k <= length; ++k) {
            const int32_t value = record.pool[entry.pool_index + static_cast<uint32_t>(k)];
            if (value >= 1 && static_cast<uint32_t>(value) <= kMaxCodePoint) kept.push_back(value);
        }
        // A sequence with nothing usable leaves whatever the code already had.
        if (!kept.empty()) map.set(static_cast<int32_t>(entry.low), kept);
    }
}

CorNamedMapCache& builtin_cmap_cache() {
    static CorNamedMapCache* const cache = new CorNamedMapCache();
    return *cache;
}

}  // namespace

CorToUnicodeMap build_builtin_cmap(const CorBuiltinCMap& record) {
    CorToUnicodeMap map;
    add_ranges(record.ranges, map);
    add_ranges(record.xranges, map);
    add_value_runs(record, map);
    add_multi_ranges(record, map);
    return map;
}

const CorToUnicodeMap& get_builtin_cmap(std::string_view name) {
    return cached_named_map(builtin_cmap_cache(), name, [name]() -> std::optional<CorToUnicodeMap> {
        for (const CorBuiltinCMapRow& row : builtin_cmaps) {
            if (row.name == name) return build_builtin_cmap(*row.cmap);
        }
        return std::nullopt;
    });
}

const CorToUnicodeMap& get_collection_unicode_cmap(std::string_view collection) {
    if (collection == "Adobe-CNS1") return get_builtin_cmap("Adobe-CNS1-UCS2");
    if (collection == "Adobe-GB1") return get_builtin_cmap("Adobe-GB1-UCS2");
    if (collection == "Adobe-Japan1") return get_builtin_cmap("Adobe-Japan1-UCS2");
    // Adobe-Japan2 (the retired JIS X 0212 supplement) is read with Adobe-Japan1's map.
    if (collection == "Adobe-Japan2") return get_builtin_cmap("Adobe-Japan1-UCS2");
    if (collection == "Adobe-Korea1") return get_builtin_cmap("Adobe-Korea1-UCS2");
    return empty_named_map();
}

}  // namespace CorExtract
