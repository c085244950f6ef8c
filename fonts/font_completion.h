// Completion of a font's to-Unicode map, widths and vertical metrics from its font program,
// where the font dictionary falls short. Each call opens the program itself and only adds or
// repairs: usable entries, existing widths and, when no program opens, the metrics stay as they
// are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "core/document.h"
#include "core/font_types.h"
#include "fonts/encodings.h"

namespace CorExtract {

// Whether the to-Unicode completion keeps an entry as it is: a text other than [U+FFFD] or [0].
// An empty text is kept: it comes from an empty ToUnicode destination, which says that the code
// has no text of its own (a cluster's further glyph whose text the first one carries); filling
// it would repeat that text. Absent (nullopt), [U+FFFD] and [0] are filled when the program can.
inline bool is_usable_to_unicode_text(const std::optional<std::span<const int32_t>>& text) {
    if (!text) return false;
    return !(text->size() == 1 && ((*text)[0] == 0xFFFD || (*text)[0] == 0));
}

// After this many glyph-shape recognitions in a row that find nothing, a font's remaining
// glyphs are not tried.
inline constexpr int kMaxShapeRecognitionFailures = 20;

// Fills the unusable entries (absent, [0xFFFD] or [0]; an empty entry means "no text" and stays)
// of codes 0..255, or of the CIDs
// 0..0xFFFF of a Type0 font (as many as its CIDToGIDMap stream holds), from the program's
// charmaps, glyph names, the legacy Vietnamese rule and glyph-shape recognition. `differences`
// holds the /Differences glyph names of a simple font (empty when it has none).
void complete_to_unicode_from_font_program(CorPdfDocument& document, const CorPdfObject& font,
                                           CorToUnicodeMap& to_unicode,
                                           const CorGlyphNameMap& differences);

// Adds the advance widths of codes that have none yet: first for the codes of the to-Unicode
// map (may be null) from the glyph of their text, then for codes 0..last from their own glyph.
// A font that embeds no program is measured with the substitute for `substitute_name` (its own
// base name when that is empty).
void complete_widths_from_font_program(CorPdfDocument& document, const CorPdfObject& font,
                                       const CorToUnicodeMap* to_unicode, CorWidthMap& widths,
                                       std::string_view substitute_name = {});

// Ascent and descent in em from the program's ascender and descender, widened to the extent of
// its glyphs. True when a program opened (both values written), false otherwise (none written).
bool read_font_program_metrics(CorPdfDocument& document, const CorPdfObject& font,
                               std::pair<float, float>& ascent_descent);

// Legacy Vietnamese 8-bit fonts (names containing "VNI", ".Vn" or "VN") place their glyphs on
// printable ASCII codes: for them code 32..126 stands for itself.
bool map_vni_font_code(std::string_view base_name, int32_t code, int32_t& code_point);

}  // namespace CorExtract
