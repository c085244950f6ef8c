// Lookup-or-compute on the document's per-font caches. The lock is held only to look up and to
// store, never while a font is computed, so that pages of one document loading different fonts
// on several threads compute them at once. A font's data depends only on the font object, so
// two threads that compute the same font get equal values; the first store wins and both
// return the stored one.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>

#include "core/document.h"

namespace CorExtract {

template <typename Cache, typename Compute>
typename Cache::mapped_type cached_font_value(CorPdfDocument& document, Cache& cache, int32_t font_number,
                                              Compute&& compute) {
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
        auto found = cache.find(font_number);
        if (found != cache.end()) return found->second;
    }
    typename Cache::mapped_type value = compute();
    // A null pointer means "nothing for this font" and is not stored, so the cache keeps
    // holding only the fonts that have a value of that kind.
    if constexpr (requires { value == nullptr; }) {
        if (value == nullptr) return value;
    }
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
    return cache.emplace(font_number, std::move(value)).first->second;
}

}  // namespace CorExtract
