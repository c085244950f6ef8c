// Codespace ranges of the predefined CMaps that a composite font may name as its /Encoding
// (90ms-RKSJ-H, GBK-EUC-H, UniJIS-UCS2-H, ...): how a shown string of such a font splits into
// one-, two- or more-byte codes.
#pragma once

#include <string_view>

#include "core/font_types.h"

namespace CorExtract {

// The ranges of a predefined CMap by name, sorted as parse_codespace_ranges sorts them (byte
// count descending, then low, then high): those Adobe publishes for a CMap carried with its codes
// (fonts/predefined_cmaps.h), else those of its family (the UTF8 and UTF32 Unicode CMaps, ...);
// empty for a name that is not a predefined CMap.
CorCodeSpaceRanges predefined_cmap_codespaces(std::string_view name);

// The CMap that an embedded CMap stream builds on ("/90ms-RKSJ-H usecmap"), or "".
std::string_view find_usecmap_name(std::string_view cmap_bytes);

}  // namespace CorExtract
