// A process-wide cache of maps expanded from records compiled into the module (the built-in and
// the predefined CMaps), by name. Entries are never removed, and unordered_map nodes never move,
// so a reference handed out stays valid while other names are inserted; the cache itself is
// never destroyed, so references outlive every static destructor.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/to_unicode_map.h"

namespace CorExtract {

struct CorNamedMapCache {
    struct TransparentStringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // `mutex` guards `maps`; no other lock is taken while it is held.
    std::mutex mutex;
    std::unordered_map<std::string, CorToUnicodeMap, TransparentStringHash, std::equal_to<>> maps;
};

// An empty map that lives as long as the process.
const CorToUnicodeMap& empty_named_map();

// The map cached under `name`, else the one `build()` expands (std::nullopt for a name no record
// has, which is not cached, so that hostile names cannot grow the cache: the empty map then).
// Expanded outside the lock, so that a large map does not hold up other names; when two threads
// race, the first insert wins and the other copy is dropped.
template <typename Build>
const CorToUnicodeMap& cached_named_map(CorNamedMapCache& cache, std::string_view name, Build&& build) {
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.maps.find(name);
        if (found != cache.maps.end()) return found->second;
    }
    std::optional<CorToUnicodeMap> built = build();
    if (!built) return empty_named_map();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.maps.try_emplace(std::string(name), std::move(*built)).first->second;
}

}  // namespace CorExtract
