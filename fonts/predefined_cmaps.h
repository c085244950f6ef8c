// The predefined CMaps a composite font may name as its /Encoding (90ms-RKSJ-H, GBK-EUC-H,
// UniGB-UCS2-H, ...): character codes to CIDs, as Adobe publishes them for the four CJK
// collections. Each is a constant record generated from Adobe's CMap resources, stored as the
// differences from a base CMap of its collection; the first request for a name expands it (base
// first) into a map of codes to CIDs that lives for the rest of the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/font_types.h"
#include "fonts/builtin_cmaps.h"

namespace CorExtract {

inline constexpr size_t kPredefinedCMapCount = 91;
// Bases chain only to CMaps earlier in the table; a chain longer than this is not followed.
inline constexpr int kMaxPredefinedBaseDepth = 8;

// One predefined CMap: the base's codes, without `removed`, then the codes of `ranges` (codes
// low..high to CIDs out, out + 1, ...) and of `value_runs` (codes low..low + count - 1 to
// values[first], values[first + 1], ...). Codes are at most 0x7FFFFFFF.
struct CorPredefinedCMap {
    std::string_view name;
    std::string_view base;        // "" for none
    std::string_view collection;  // "Adobe-Japan1"
    int32_t wmode = 0;
    std::span<const CorCodeSpaceRange> codespaces;
    std::span<const uint32_t> removed;
    std::span<const CorCMapRange> ranges;
    std::span<const CorCMapValueRun> value_runs;
    std::span<const uint16_t> values;
};

struct CorPredefinedCMapRow {
    std::string_view name;
    const CorPredefinedCMap* cmap;
};

// The names, grouped by collection; names are unique and compared exactly.
extern const std::array<CorPredefinedCMapRow, kPredefinedCMapCount> predefined_cmaps;

// The record of a name, or null (Identity-H and Identity-V are none: their codes are the CIDs).
const CorPredefinedCMap* find_predefined_cmap(std::string_view name);

// The codes of a predefined CMap to their CIDs (one value per code), built on first request and
// kept for the process; the reference stays valid for ever. An unknown name gives a shared
// empty map.
const CorToUnicodeMap& get_predefined_cmap(std::string_view name);

}  // namespace CorExtract
