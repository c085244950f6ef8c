// The CIDs of a composite font's character codes, and the text they give when the font has no
// ToUnicode CMap. A Type0 font's /Encoding CMap maps each code to a CID: the predefined CMap it
// names (GBK-EUC-H, UniJIS-UCS2-H, ...) or the one embedded as a stream. Widths (/W) and the
// collection's CID-to-Unicode map are keyed by CID, so every lookup by code goes through it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/font_types.h"
#include "fonts/predefined_cmaps.h"

namespace CorExtract {

// An embedded CMap's stream dictionary may name the CMap it builds on with /UseCMap (besides the
// usecmap operator of its data): a predefined CMap by name, or another CMap stream, which may
// name its own. A chain of such streams is followed as far as a chain of stored bases is, no
// further.
inline constexpr int kMaxEmbeddedCMapBaseDepth = kMaxCMapTableBaseDepth;
struct CorCMapBaseEntry {
    int32_t stream = 0;  // the object number of a base CMap stream, else 0
    std::string name;    // else the base's name ("90ms-RKSJ-H"), empty when the key names none
};
CorCMapBaseEntry read_usecmap_entry(CorPdfDocument& document, std::string_view dict_text);

// A composite font's codes to CIDs (one value per code): those of an embedded CMap stream (its
// cidchar and cidrange entries, on the base its usecmap names, else on the base its dictionary's
// /UseCMap names, read the same way), else those of the predefined
// CMap its /Encoding names. Null where the codes are the CIDs: a font that is not Type0,
// Identity-H and Identity-V, and an encoding that maps no code (a name that is no predefined CMap,
// a stream that maps no code), which other readers read as Identity too. A predefined CMap's map
// is shared for the process.
std::shared_ptr<const CorToUnicodeMap> read_font_code_cids(CorPdfDocument& document, const CorPdfObject& font);

// The text of a composite font's codes through its CID collection (the /CIDSystemInfo of its
// first descendant): each code's CID (through `cids`, which read_font_code_cids gives; null where
// the codes are the CIDs) looked up in the collection's CID-to-Unicode map. Empty when the
// collection has no map.
CorToUnicodeMap read_collection_text(CorPdfDocument& document, const CorPdfObject& font,
                                     const CorToUnicodeMap* cids);

}  // namespace CorExtract
