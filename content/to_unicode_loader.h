// Per-font to-Unicode maps: ToUnicode CMaps (embedded or built-in by name), the CID
// collection map, simple-font encodings with /Differences, then the font program.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/document.h"
#include "core/font_types.h"
#include "fonts/encodings.h"

namespace CorExtract {

// The document's map for a font object, computed and cached on first request (with its width
// map, see deferred_font_maps.h): its font program completion may still be deferred. Never null.
// object_mutex is held only to look up and store.
std::shared_ptr<const CorToUnicodeMap> cached_font_to_unicode(CorPdfDocument& document, int32_t font_number);

// The map of one font object from its dictionary: every source but the font program
// completion. glyph_names receives the /Differences names, which the program completion looks
// glyphs up by. The codes of a simple font that take their text from the encoding built into
// its program are filled here, unless owed_builtin_codes is given: they are then left out and
// listed there, for fill_builtin_encoding when one of them is needed (opening a Type 1 program
// costs more than reading everything else of the font).
CorToUnicodeMap read_font_to_unicode(CorPdfDocument& document, const CorPdfObject& font,
                                     CorGlyphNameMap& glyph_names,
                                     std::vector<int32_t>* owed_builtin_codes = nullptr);

// Sets `codes` (as listed by read_font_to_unicode) to their text through the font's built-in
// encoding (StandardEncoding where reads_with_standard_encoding says so), the identity where it
// gives none. Opens the program only when there are codes.
void fill_builtin_encoding(CorPdfDocument& document, const CorPdfObject& font, std::span<const int32_t> codes,
                           CorToUnicodeMap& map);

// The complete map of one font object (no cache involved): read_font_to_unicode, the font
// program completion, then the ASCII repair of a Type3 font.
CorToUnicodeMap compute_font_to_unicode(CorPdfDocument& document, const CorPdfObject& font);

// ToUnicode CMap clean-up: C1 code points become their Windows-1252 characters, then entries
// holding a C0 control other than TAB, LF and CR are erased.
void clean_to_unicode_controls(CorToUnicodeMap& map);
// The Windows-1252 character of a code point 0x80..0x9F (the five undefined positions and
// every other value unchanged).
int32_t map_windows_1252_code_point(int32_t code_point);

}  // namespace CorExtract
