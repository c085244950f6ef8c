// The 32 by 32 bit signature of a rendered glyph bitmap, the unit of glyph-shape recognition.
// Kept apart from the reference table so that the table's generator samples with this very code.
#pragma once

#include <array>
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

inline constexpr int32_t kGlyphSignatureSide = 32;
inline constexpr size_t kGlyphSignatureWords = 16;

// Bit i * 32 + j (row i from the top, column j from the left) lives in word n / 64 at bit
// n % 64, counted from the least significant bit. A set bit is an inked sample.
using CorGlyphSignature = std::array<uint64_t, kGlyphSignatureWords>;

// Samples the bitmap at the centres of a 32 by 32 grid stretched over its whole box (no margin,
// no aspect ratio). Mono and 8-bit gray bitmaps are read; any other pixel mode, a missing
// buffer or a pitch too small for the width give no ink. Both row orders (positive and negative
// pitch) are read top row first.
CorGlyphSignature sample_glyph_bitmap(const FT_Bitmap& bitmap);

}  // namespace CorExtract
