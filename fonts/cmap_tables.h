// The one stored form of the CMap tables compiled into the module: the built-in to-Unicode maps
// (fonts/builtin_cmaps.h) and the predefined CMaps of codes to CIDs (fonts/predefined_cmaps.h) are
// both sets of these records, written by scripts/cmap_tables.py and expanded by one function. A
// record is range-compressed and may be stored as the differences from an earlier record of its
// set; the first request for a name expands it (base first) into a map that lives for the rest of
// the process.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/font_types.h"
#include "fonts/named_map_cache.h"

namespace CorExtract {

// Codes low..high map to out, out + 1, ... (one value each).
struct CorCMapRange {
    uint32_t low;
    uint32_t high;
    uint32_t out;
};

// Codes low..low + count - 1 map to values[first], values[first + 1], ...: the stored form of
// scattered one-to-one entries, one number per code instead of a three-number range.
struct CorCMapValueRun {
    uint32_t low;
    uint32_t count;
    uint32_t first;
};

// One code that maps to the sequence stored in the pool at pool_index: a length n, then n values.
struct CorCMapSequence {
    uint32_t code;
    uint32_t pool_index;
};

// Bases are records earlier in the same set; a chain longer than this is not followed.
inline constexpr int kMaxCMapTableBaseDepth = 8;

// One stored CMap. Its map is the base's entries, without the codes in `removed`, then the
// entries of `ranges`, of `value_runs` and of `sequences`, in that order (a later entry for a code
// replaces an earlier one). The value lists hold 16-bit values: a code whose value is larger is
// stored as a range. Codes above 0x7FFFFFFF, and values above it, yield nothing (the map's codes
// and values are int32); every other stored value is taken as it stands, the generator having
// checked it against the CMap's source.
struct CorCMapTable {
    std::string_view name;
    std::string_view base;        // "" for none
    std::string_view collection;  // "Adobe-Japan1"; "" where the map belongs to none
    int32_t wmode = 0;
    std::span<const CorCodeSpaceRange> codespaces;
    std::span<const uint32_t> removed;
    std::span<const CorCMapRange> ranges;
    std::span<const CorCMapValueRun> value_runs;
    std::span<const uint16_t> values;
    std::span<const CorCMapSequence> sequences;
    std::span<const int32_t> pool;
};

struct CorCMapTableRow {
    std::string_view name;
    const CorCMapTable* table;
};

// The record of `name` in a set, or null; names are compared exactly.
const CorCMapTable* find_cmap_table(std::span<const CorCMapTableRow> set, std::string_view name);

// Expands one record over the map of its base (null for none).
CorToUnicodeMap expand_cmap_table(const CorCMapTable& table, const CorToUnicodeMap* base);

// The map of `name` in a set, expanded on first request (its base through the same cache) and
// kept in `cache` for the process; the reference stays valid for ever. A name the set does not
// hold gives a shared empty map.
const CorToUnicodeMap& get_cmap_table_map(std::span<const CorCMapTableRow> set, CorNamedMapCache& cache,
                                          std::string_view name);

}  // namespace CorExtract
