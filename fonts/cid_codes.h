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

// A composite font's codes to CIDs (one value per code): those of an embedded CMap stream (its
// cidchar and cidrange entries over its bases, read with its codespaces: fonts/embedded_cmap.h),
// else those of the predefined
// CMap its /Encoding names. Null where the codes are the CIDs: a font that is not Type0,
// Identity-H and Identity-V, and an encoding that maps no code (a name that is no predefined CMap,
// a stream that maps no code), which other readers read as Identity too. A predefined CMap's map
// is shared for the process, an embedded one for the document.
std::shared_ptr<const CorToUnicodeMap> read_font_code_cids(CorPdfDocument& document, const CorPdfObject& font);

// The text of a composite font's codes through its CID collection (the /CIDSystemInfo of its
// first descendant): each code's CID (through `cids`, which read_font_code_cids gives; null where
// the codes are the CIDs) looked up in the collection's CID-to-Unicode map. Empty when the
// collection has no map.
CorToUnicodeMap read_collection_text(CorPdfDocument& document, const CorPdfObject& font,
                                     const CorToUnicodeMap* cids);

}  // namespace CorExtract
