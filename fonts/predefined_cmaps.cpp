// Lazy expansion and process-wide cache of the predefined CMaps.
#include "fonts/predefined_cmaps.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace CorExtract {
namespace {

struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The process-wide cache of expanded maps. `mutex` guards `maps`; no other lock is taken while it
// is held. Entries are never removed, and unordered_map nodes never move, so a reference handed
// out stays valid while other names are inserted.
struct PredefinedCMapCache {
    std::mutex mutex;
    std::unordered_map<std::string, CorToUnicodeMap, TransparentStringHash, std::equal_to<>> maps;
};

PredefinedCMapCache& predefined_cmap_cache() {
    // Never destroyed: references into it must outlive every static destructor.
    static PredefinedCMapCache* const cache = new PredefinedCMapCache();
    return *cache;
}

const CorToUnicodeMap& empty_predefined_cmap() {
    static const CorToUnicodeMap* const empty = new CorToUnicodeMap();
    return *empty;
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
    PredefinedCMapCache& cache = predefined_cmap_cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto found = cache.maps.find(name);
        if (found != cache.maps.end()) return found->second;
    }
    const CorPredefinedCMap* record = find_predefined_cmap(name);
    // Unknown names are not cached, so hostile names cannot grow the cache.
    if (record == nullptr) return empty_predefined_cmap();
    // Expanded outside the lock (a base is looked up the same way); when two threads race, the
    // first insert wins and the other copy is dropped.
    CorToUnicodeMap built = build_predefined_cmap(*record, depth);
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.maps.try_emplace(std::string(name), std::move(built)).first->second;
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
