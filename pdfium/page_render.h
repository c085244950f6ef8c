// Rendering one page to 8-bit RGBA samples through PDFium, the PDF opened anew on every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

struct RenderedImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;    // width x 4, rows packed
    int32_t channels = 4;
    std::vector<uint8_t> samples;  // R, G, B, A per pixel, rows from top to bottom
};

// Bitmaps past these bounds are refused ("FPDFBitmap_CreateEx failed") before PDFium is asked
// for one: an absurd scale would otherwise allocate without bound.
inline constexpr int64_t kMaxRenderSide = int64_t{1} << 16;
inline constexpr int64_t kMaxRenderBytes = int64_t{1} << 31;

// Renders page `page_index` at `scale` pixels per point from `data` when it is not empty, else
// from the file at `path`. `clip` (optional, four floats x0 y0 x1 y1 in top-left page points)
// selects the part copied out. On failure returns false with the message in `error` (when
// given) and `out` reset.
bool render_page_to_bytes(const std::string& path, std::string_view data, int32_t page_index, float scale,
                          const float* clip, RenderedImage& out, std::string* error);

}  // namespace CorExtract
