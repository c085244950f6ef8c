// The to-Unicode CMaps the engine carries built in: the four Adobe collections' CID-to-Unicode
// maps, and the Identity and TrueType maps. Each is a constant range-compressed record; the first
// request for a name expands it into a CorToUnicodeMap that lives for the rest of the process.
// The predefined CMaps that map codes to CIDs (UniGB-UCS2-H, 90ms-RKSJ-H, ...) are no text: they
// are carried by fonts/predefined_cmaps.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/font_types.h"

namespace CorExtract {

// Codes low..high map to out, out + 1, ... (one value each).
struct CorCMapRange {
    uint32_t low;
    uint32_t high;
    uint32_t out;
};

// One code that maps to the sequence stored in the pool at pool_index: a length n, then n values.
struct CorCMapMultiRange {
    uint32_t low;
    uint32_t pool_index;
};

// Codes low..low + count - 1 map to values[first], values[first + 1], ...: the stored form of
// scattered one-to-one entries, one number per code instead of a three-number range.
struct CorCMapValueRun {
    uint32_t low;
    uint32_t count;
    uint32_t first;
};

inline constexpr int32_t kBuiltinCMapCodespaceSlots = 40;
inline constexpr size_t kBuiltinCMapCount = 7;

// One built-in CMap. name, usecmap_name, wmode and the codespaces are carried with the data
// but not read: a built-in map yields only its own entries, never its base's.
struct CorBuiltinCMap {
    std::string_view name;
    std::string_view usecmap_name;
    int32_t wmode = 0;
    int32_t codespace_count = 0;
    std::array<CorCodeSpaceRange, kBuiltinCMapCodespaceSlots> codespaces{};
    std::span<const CorCMapRange> ranges;
    std::span<const CorCMapRange> xranges;
    std::span<const CorCMapMultiRange> mranges;
    std::span<const int32_t> pool;
    std::span<const CorCMapValueRun> value_runs;
    std::span<const uint32_t> values;
};

struct CorBuiltinCMapRow {
    std::string_view name;
    const CorBuiltinCMap* cmap;
};

// The 7 names, in a fixed order; names are unique and compared exactly.
extern const std::array<CorBuiltinCMapRow, kBuiltinCMapCount> builtin_cmaps;

// Expands one record: ranges, xranges and value runs (one value per code), then the
// one-to-many entries, each later entry replacing an earlier one for the same code. Codes above
// 0x7FFFFFFF and values outside 1..0x10FFFF yield nothing.
CorToUnicodeMap build_builtin_cmap(const CorBuiltinCMap& record);

// The map of a built-in name, built on first request and kept for the process; the reference
// stays valid for ever. An unknown name gives a shared empty map.
const CorToUnicodeMap& get_builtin_cmap(std::string_view name);

// A character collection ("Adobe-Japan1", registry and ordering joined by "-") to its
// CID-to-Unicode map; "Adobe-Japan2" shares Adobe-Japan1's. Other texts give an empty map.
const CorToUnicodeMap& get_collection_unicode_cmap(std::string_view collection);

}  // namespace CorExtract
