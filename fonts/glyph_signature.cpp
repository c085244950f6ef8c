// Sampling of rendered glyph bitmaps into signatures.
#include "fonts/glyph_signature.h"

#include <cstdlib>

namespace CorExtract {
namespace {

constexpr float kCellSize = 1.0f / kGlyphSignatureSide;  // 0.03125, exact in binary
constexpr uint8_t kGrayInkThreshold = 128;

// Position of the sample of grid cell `cell` in a bitmap dimension of `size` pixels, computed in
// single precision and truncated as the reference signatures were.
uint32_t sample_position(int32_t cell, uint32_t size) {
    const float scaled = ((static_cast<float>(cell) + 0.5f) * kCellSize) * static_cast<float>(size);
    uint32_t position = static_cast<uint32_t>(scaled);
    return position < size ? position : size - 1;
}

}  // namespace

CorGlyphSignature sample_glyph_bitmap(const FT_Bitmap& bitmap) {
    CorGlyphSignature signature{};
    const uint32_t width = bitmap.width;
    const uint32_t rows = bitmap.rows;
    if (bitmap.buffer == nullptr || width == 0 || rows == 0) return signature;

    size_t needed_row_bytes = 0;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        needed_row_bytes = (size_t{width} + 7) / 8;
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        needed_row_bytes = width;
    } else {
        return signature;
    }
    const size_t stride = static_cast<size_t>(std::abs(static_cast<long long>(bitmap.pitch)));
    if (stride < needed_row_bytes) return signature;
    // A negative pitch means the buffer starts with the bottom row.
    const bool bottom_up = bitmap.pitch < 0;

    for (int32_t i = 0; i < kGlyphSignatureSide; ++i) {
        const uint32_t y = sample_position(i, rows);
        const size_t memory_row = bottom_up ? rows - 1 - y : y;
        const unsigned char* row = bitmap.buffer + memory_row * stride;
        for (int32_t j = 0; j < kGlyphSignatureSide; ++j) {
            const uint32_t x = sample_position(j, width);
            bool inked = false;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                inked = (row[x / 8] & (0x80u >> (x % 8))) != 0;
            } else {
                inked = row[x] >= kGrayInkThreshold;
            }
            if (inked) {
                const uint32_t bit = static_cast<uint32_t>(i * kGlyphSignatureSide + j);
                signature[bit / 64] |= uint64_t{1} << (bit % 64);
            }
        }
    }
    return signature;
}

}  // namespace CorExtract
