// Glyph-shape recognition against the reference signatures.
#include "fonts/glyph_shapes.h"

#include <bit>

namespace CorExtract {

#include "fonts/generated/glyph_shape_refs.inc"

namespace {

// Small enough that rasterising stays cheap, large enough for a letter's shape to survive.
constexpr FT_UInt kRecognitionPixelsPerEm = 16;
// Scores at or below this are too weak to name a character.
constexpr float kMatchThreshold = 0.3f;
constexpr int32_t kSpace = 0x20;

// UTF-8 text up to its first zero byte (at most `size` bytes). Malformed sequences and values
// that are not Unicode scalar values are dropped, so no surrogate can come out as text.
std::vector<int32_t> decode_reference_text(const char* text, size_t size) {
    std::vector<int32_t> code_points;
    size_t pos = 0;
    while (pos < size && text[pos] != '\0') {
        const auto lead = static_cast<uint8_t>(text[pos]);
        size_t length = 1;
        int32_t value = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0x80) {
            ++pos;
            continue;
        }
        bool valid = pos + length <= size;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[pos + k]);
            valid = (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++pos;
            continue;
        }
        const bool scalar = value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        if (scalar) code_points.push_back(value);
        pos += length;
    }
    return code_points;
}

}  // namespace

std::vector<int32_t> match_glyph_signature(const CorGlyphSignature& signature, int32_t contours,
                                           std::span<const CorGlyphShapeRef> refs) {
    float best = 0.0f;
    const CorGlyphShapeRef* best_ref = nullptr;
    for (const CorGlyphShapeRef& ref : refs) {
        if (ref.contours != contours) continue;
        int32_t common = 0;
        int32_t either = 0;
        for (size_t k = 0; k < kGlyphSignatureWords; ++k) {
            common += std::popcount(signature[k] & ref.bits[k]);
            either += std::popcount(signature[k] | ref.bits[k]);
        }
        // Only an empty reference against an empty glyph has no union; it says nothing.
        if (either == 0) continue;
        const float score = static_cast<float>(common) / static_cast<float>(either);
        if (score > best) {
            best = score;
            best_ref = &ref;
        }
    }
    if (best_ref == nullptr || !(best > kMatchThreshold)) return {};
    return decode_reference_text(best_ref->text, sizeof(best_ref->text));
}

std::vector<int32_t> recognize_glyph_shape(FT_Face face, uint32_t glyph_index) {
    if (face == nullptr) return {};
    FT_Set_Pixel_Sizes(face, 0, kRecognitionPixelsPerEm);
    if (FT_Load_Glyph(face, glyph_index, FT_LOAD_DEFAULT) != 0) return {};
    // Tested before rendering: a glyph without an outline (a space, a bitmap-only glyph) is not
    // taken for a space.
    const int32_t contours = face->glyph->outline.n_contours;
    if (contours < 1 || contours > kMaxRecognizedContours) return {};
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return {};
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0) return {kSpace};
    return match_glyph_signature(sample_glyph_bitmap(bitmap), contours);
}

}  // namespace CorExtract
