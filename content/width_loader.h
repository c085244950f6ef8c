// Per-font width maps (em per character code; key -1 the default width, key -2 the
// italic hint): Type0 /DW and /W, Type3 /Widths through the FontMatrix, simple-font /Widths
// completed from the font program and built-in default widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/document.h"
#include "core/font_types.h"

namespace CorExtract {

// Numbers read from one /Widths array; a font has at most 256 codes that matter, a hostile
// array millions.
inline constexpr size_t kMaxSimpleWidthEntries = 65536;

// The document's width map for a font object, computed and cached on first request (with its
// to-Unicode map, see deferred_font_maps.h): its font program completion may still be deferred.
// Never null. object_mutex is held only to look up and store.
std::shared_ptr<const CorWidthMap> cached_font_widths(CorPdfDocument& document, int32_t font_number);

// The widths of one font object from its dictionary alone: /DW and /W, /Widths, the default
// width and the italic hint, without the font program and the built-in default widths.
CorWidthMap read_font_widths(CorPdfDocument& document, const CorPdfObject& font);
// What read_font_widths leaves out: the font program's widths for codes without one (guided by
// the complete to-Unicode map, which may be null), then for a simple font the built-in default
// width of every code from /FirstChar to /LastChar still without one. Type3 fonts, and composite
// fonts with a descendant (whose absent CIDs take /DW), get nothing.
void complete_font_widths(CorPdfDocument& document, const CorPdfObject& font, const CorToUnicodeMap* to_unicode,
                          CorWidthMap& widths);
// The complete width map of one font object (no cache involved): both of the above.
CorWidthMap compute_font_widths(CorPdfDocument& document, const CorPdfObject& font,
                                const CorToUnicodeMap* to_unicode);

// Whether a composite font names a descendant CIDFont (whose /DW and /W give its widths).
bool has_descendant_font(CorPdfDocument& document, const CorPdfObject& font);

// The integer value of key (/FirstChar, /LastChar), directly or through a reference; -1 when the
// key is absent or holds no integer.
int32_t read_char_code_bound(CorPdfDocument& document, std::string_view dict_text, std::string_view key);

}  // namespace CorExtract
