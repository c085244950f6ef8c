// The encoding built into a simple font's embedded program: what a code means when the font
// dictionary names no base encoding. Type 1 and bare CFF programs carry an encoding vector,
// which FreeType presents as an Adobe charmap; a symbolic TrueType program maps codes through
// its (3,0) subtable, or its (1,0) subtable when it has no (3,0) one.
#pragma once

#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/document.h"
#include "fonts/encodings.h"

namespace CorExtract {

// Descriptor /Flags bits that say whether a font's glyphs lie outside the standard Latin set.
inline constexpr int32_t kSymbolicFontFlag = 4;
inline constexpr int32_t kNonsymbolicFontFlag = 32;

// Symbolic per the descriptor's /Flags: the Symbolic bit set and the Nonsymbolic bit clear.
bool is_symbolic_font_flags(int32_t flags);

// The charmap that holds the program's own encoding, or null: an Adobe charmap (standard,
// expert, custom or Latin-1 encoding vector); else a (3,0) subtable; else, when `symbolic` or
// when the face has no (3,1) subtable, a (1,0) subtable of a TrueType program.
FT_CharMap find_builtin_charmap(FT_Face face, bool symbolic);

// Code (0..255) to code point through the program's own encoding: each code's glyph (for a
// (3,0) subtable also in the rows F000, F100 and F200, where symbolic fonts usually put their
// codes), then the glyph's code in the program's Unicode charmap, else the glyph's name through
// the glyph list. Codes whose glyph gives no printable code point are left out, and so are
// values in U+F000..U+F0FF, which only echo a symbolic subtable's row. False, with `out` empty,
// when the font has no embedded program that opens or the program has no encoding of its own.
bool read_program_builtin_encoding(CorPdfDocument& document, const CorPdfObject& font, CorEncodingMap& out);

// Whether a simple font whose dictionary names no base encoding (no /Encoding, an unknown name,
// or an encoding dictionary without /BaseEncoding) reads its codes with StandardEncoding, as the
// PDF format has it: a font that is not symbolic and whose program carries no encoding of its
// own (none is embedded, FreeType refuses the one embedded, or it has neither an encoding vector
// nor a symbol subtable). Symbolic fonts, programs with an encoding of their own, the standard
// Symbol and ZapfDingbats fonts and Type3 fonts keep what their codes mean there. Text and the
// outline hit test both take this one decision, so that they agree on the glyph of a code.
bool reads_with_standard_encoding(CorPdfDocument& document, const CorPdfObject& font);

}  // namespace CorExtract
