// Lazy expansion and process-wide cache of the built-in CMaps.
#include "fonts/builtin_cmaps.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

struct TransparentStringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The process-wide cache of expanded maps. `mutex` guards `maps`; no other lock is ever taken
// while it is held. Entries are never removed, and unordered_map nodes never move, so a
// reference handed out stays valid while other names are inserted.
struct BuiltinCMapCache {
    std::mutex mutex;
    std::unordered_map<std::string, CorToUnicodeMap, TransparentStringHash, std::equal_to<>> maps;
};

BuiltinCMapCache& builtin_cmap_cache() {
    // Never destroyed: references into it must outlive every static destructor.
    static BuiltinCMapCache* const cache = new BuiltinCMapCache();
    return *cache;
}

const CorToUnicodeMap& empty_builtin_cmap() {
    static const CorToUnicodeMap* const empty = new CorToUnicodeMap();
    return *empty;
}

const CorToUnicodeMap& empty_collection_cmap() {
    static const CorToUnicodeMap* const empty = new CorToUnicodeMap();
    return *empty;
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
    BuiltinCMapCache& cache = builtin_cmap_cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto found = cache.maps.find(name);
        if (found != cache.maps.end()) return found->second;
    }
    const CorBuiltinCMap* record = nullptr;
    for (const CorBuiltinCMapRow& row : builtin_cmaps) {
        if (row.name == name) {
            record = row.cmap;
            break;
        }
    }
    // Unknown names are not cached, so hostile names cannot grow the cache.
    if (record == nullptr) return empty_builtin_cmap();

    // Expanded outside the lock so that a large collection map does not hold up other names;
    // when two threads race, the first insert wins and the other copy is dropped.
    CorToUnicodeMap built = build_builtin_cmap(*record);
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto inserted = cache.maps.try_emplace(std::string(name), std::move(built));
    return inserted.first->second;
}

const CorToUnicodeMap& get_collection_unicode_cmap(std::string_view collection) {
    if (collection == "Adobe-CNS1") return get_builtin_cmap("Adobe-CNS1-UCS2");
    if (collection == "Adobe-GB1") return get_builtin_cmap("Adobe-GB1-UCS2");
    if (collection == "Adobe-Japan1") return get_builtin_cmap("Adobe-Japan1-UCS2");
    // Adobe-Japan2 (the retired JIS X 0212 supplement) is read with Adobe-Japan1's map.
    if (collection == "Adobe-Japan2") return get_builtin_cmap("Adobe-Japan1-UCS2");
    if (collection == "Adobe-Korea1") return get_builtin_cmap("Adobe-Korea1-UCS2");
    return empty_collection_cmap();
}

}  // namespace CorExtract
