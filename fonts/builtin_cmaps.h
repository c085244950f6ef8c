// The to-Unicode CMaps the engine carries built in: the four Adobe collections' CID-to-Unicode
// maps, and the Identity and TrueType maps. Each is a record of fonts/cmap_tables.h, holding its
// own entries only (Identity-V, which builds on Identity-H in its source, yields none here); the
// first request for a name expands it into a CorToUnicodeMap that lives for the rest of the
// process. The predefined CMaps that map codes to CIDs (UniGB-UCS2-H, 90ms-RKSJ-H, ...) are no
// text: they are the other set, fonts/predefined_cmaps.h.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/font_types.h"
#include "fonts/cmap_tables.h"

namespace CorExtract {

inline constexpr size_t kBuiltinCMapCount = 7;

// The 7 names, in a fixed order; names are unique and compared exactly.
extern const std::array<CorCMapTableRow, kBuiltinCMapCount> builtin_cmaps;

// The map of a built-in name, built on first request and kept for the process; the reference
// stays valid for ever. An unknown name gives a shared empty map.
const CorToUnicodeMap& get_builtin_cmap(std::string_view name);

// A character collection ("Adobe-Japan1", registry and ordering joined by "-") to its
// CID-to-Unicode map; "Adobe-Japan2" shares Adobe-Japan1's. Other texts give an empty map.
const CorToUnicodeMap& get_collection_unicode_cmap(std::string_view collection);

}  // namespace CorExtract
