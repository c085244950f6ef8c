// Lazy expansion and process-wide cache of the predefined CMaps.
#include "fonts/predefined_cmaps.h"

#include <optional>

#include "fonts/named_map_cache.h"

namespace CorExtract {
namespace {

CorNamedMapCache& predefined_cmap_cache() {
    static CorNamedMapCache* const cache = new CorNamedMapCache();
    return *cache;
}

const CorToUnicodeMap& cached_predefined_cmap(std::string_view name, int depth);

// The base's map (a copy sharing its pages), then the record's own differences.
CorToUnicodeMap build_predefined_cmap(const CorPredefinedCMap& record, int depth) {
    CorToUnicodeMap map;
    if (!record.base.empty() && depth < kMaxPredefinedBaseDepth) map = cached_predefined_cmap(record.base, depth + 1);
    for (const uint32_t code : record.removed) map.erase(static_cast<int32_t>(code));
    for (const CorCMapRange& range : record.ranges) {
        for (uint64_t code = range.low; code <= range.high; ++code) {
            map.set(static_cast<int32_t>(code), {static_cast<int32_t>(range.out + (code - range.low))});
        }
    }
    for (const CorCMapValueRun& run : record.value_runs) {
        if (uint64_t{run.first} + run.count > record.values.size()) continue;
        for (uint32_t k = 0; k < run.count; ++k) {
            map.set(static_cast<int32_t>(run.low + k), {static_cast<int32_t>(record.values[run.first + k])});
        }
    }
    return map;
}

const CorToUnicodeMap& cached_predefined_cmap(std::string_view name, int depth) {
    return cached_named_map(predefined_cmap_cache(), name, [name, depth]() -> std::optional<CorToUnicodeMap> {
        const CorPredefinedCMap* record = find_predefined_cmap(name);
        if (record == nullptr) return std::nullopt;
        return build_predefined_cmap(*record, depth);
    });
}

}  // namespace

const CorPredefinedCMap* find_predefined_cmap(std::string_view name) {
    for (const CorPredefinedCMapRow& row : predefined_cmaps) {
        if (row.name == name) return row.cmap;
    }
    return nullptr;
}

const CorToUnicodeMap& get_predefined_cmap(std::string_view name) { return cached_predefined_cmap(name, 0); }

}  // namespace CorExtract
