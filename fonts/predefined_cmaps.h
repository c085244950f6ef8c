// The predefined CMaps a composite font may name as its /Encoding (90ms-RKSJ-H, GBK-EUC-H,
// UniGB-UCS2-H, ...): character codes to CIDs, as Adobe publishes them for the four CJK
// collections. Each is a record of fonts/cmap_tables.h generated from Adobe's CMap resources,
// stored as the differences from a base CMap of its collection; the first request for a name
// expands it (base first) into a map of codes to CIDs that lives for the rest of the process.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/font_types.h"
#include "fonts/cmap_tables.h"

namespace CorExtract {

inline constexpr size_t kPredefinedCMapCount = 91;

// A predefined CMap's record: its name, base, collection, writing mode, the codespaces Adobe
// publishes for it and its stored codes. Codes are at most 0x7FFFFFFF.
using CorPredefinedCMap = CorCMapTable;

// The names, grouped by collection; names are unique and compared exactly.
extern const std::array<CorCMapTableRow, kPredefinedCMapCount> predefined_cmaps;

// The record of a name, or null (Identity-H and Identity-V are none: their codes are the CIDs).
const CorPredefinedCMap* find_predefined_cmap(std::string_view name);

// The codes of a predefined CMap to their CIDs (one value per code), built on first request and
// kept for the process; the reference stays valid for ever. An unknown name gives a shared
// empty map.
const CorToUnicodeMap& get_predefined_cmap(std::string_view name);

}  // namespace CorExtract
