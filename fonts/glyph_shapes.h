// Glyph-shape recognition: the last resort for glyphs whose font program gives no Unicode value.
// The glyph is rendered small, reduced to a 32 by 32 bit signature and compared with reference
// signatures of 229 characters (digits, Latin letters, ASCII punctuation, space and the
// Vietnamese letters) in five typefaces.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fonts/glyph_signature.h"

namespace CorExtract {

// One reference glyph: its character (UTF-8, zero-padded), the contour count of its outline and
// its signature.
struct CorGlyphShapeRef {
    char text[8];
    int32_t contours;
    CorGlyphSignature bits;
};

inline constexpr size_t kGlyphShapeBlockSize = 229;
inline constexpr size_t kGlyphShapeTypefaces = 5;
inline constexpr size_t kGlyphShapeRefCount = kGlyphShapeBlockSize * kGlyphShapeTypefaces;

// Five blocks of the same 229 characters in the same order, one block per reference typeface.
extern const std::array<CorGlyphShapeRef, kGlyphShapeRefCount> glyph_shape_refs;

// Outlines with more contours than this are not letters or punctuation of the table.
inline constexpr int32_t kMaxRecognizedContours = 5;

// The character of the best-matching reference with the same contour count, when its score
// (common inked samples over inked samples of either) is above 0.3; empty otherwise. Ties go to
// the earlier reference.
std::vector<int32_t> match_glyph_signature(const CorGlyphSignature& signature, int32_t contours,
                                           std::span<const CorGlyphShapeRef> refs = glyph_shape_refs);

// Renders glyph `glyph_index` of `face` monochrome at 16 pixels per em and matches it. Returns
// the recognised code points, a single 32 for a glyph that renders to an empty bitmap, or empty.
// Leaves the face at 16 pixels per em with the glyph in its slot.
std::vector<int32_t> recognize_glyph_shape(FT_Face face, uint32_t glyph_index);

}  // namespace CorExtract
