// Rendering one page to 8-bit RGBA samples through PDFium, the PDF opened anew on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The shape of a rendering: 8-bit R, G, B, A per pixel, rows packed from top to bottom.
struct RenderedLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;  // width x 4
    int32_t channels = 4;
    int32_t document_pages = 0;  // the pages the renderer finds in the file (also on failure)
};

// Gives the memory a rendering of `bytes` bytes is drawn into, owned by the caller; may throw.
using RenderBufferProvider = std::function<uint8_t*(size_t bytes)>;

// Renders page `page_index` at `scale` pixels per point from `data` when it is not empty, else
// from the file at `path`, straight into the buffer `provide` gives (asked once, after the size
// is known, and only on the way to success). `clip` (optional, four floats x0 y0 x1 y1 in
// top-left page points) selects the window drawn: only it is drawn, and its pixels are those of
// the same window cut from the whole page. On failure returns false with the message in
// `error` (when given).
bool render_page_into(const std::string& path, std::string_view data, int32_t page_index, float scale,
                      const float* clip, const RenderBufferProvider& provide, RenderedLayout& layout,
                      std::string* error);

// Renders page `page_index` at `scale` pixels per point from `data` when it is not empty, else
// from the file at `path`. `clip` (optional, four floats x0 y0 x1 y1 in top-left page points)
// selects the window drawn. On failure returns false with the message in `error` (when
// given) and `out` reset.
bool render_page_to_bytes(const std::string& path, std::string_view data, int32_t page_index, float scale,
                          const float* clip, RenderedImage& out, std::string* error);

}  // namespace CorExtract
