#include "pdfium/page_render.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdfium/page_loading.h"
#include "pdfium/pdfium_init.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorExtract {
namespace {

// Opaque white, 0xAARRGGBB.
constexpr FPDF_DWORD kWhite = 0xFFFFFFFF;
constexpr int kRenderFlags = FPDF_ANNOT | FPDF_NO_CATCH | FPDF_REVERSE_BYTE_ORDER;
// Pixels drawn around a window beyond its edge.
constexpr int32_t kWindowMargin = 16;
// Bytes of the whole-page buffer a window falls back to that are kept for the next call.
constexpr size_t kMaxKeptScratch = size_t{64} << 20;

// Empties the record; the sample buffer keeps its capacity for a caller that reuses the record.
void reset(RenderedImage& out) {
    out.width = out.height = out.stride = 0;
    out.channels = 4;
    out.samples.clear();
}

// Truncates to int32; a value that does not fit, or is not a number, becomes INT32_MIN (the
// window rules then absorb it).
int32_t to_int32_or_min(double value) {
    if (!(value >= static_cast<double>(INT32_MIN) && value < static_cast<double>(INT32_MAX) + 1.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

float clamp_to(float value, float limit) {
    if (value < 0) return 0;
    if (value > limit) return limit;
    return value;
}

// Releases what one rendering opened, on every way out.
struct RenderHandles {
    PdfiumPageHandles opened;
    FPDF_BITMAP bitmap = nullptr;
    ~RenderHandles() {
        if (bitmap != nullptr) FPDFBitmap_Destroy(bitmap);
    }
};

// Copies `rows` rows of `row_bytes` bytes from (x, y) of `bitmap` to the packed `samples`.
void copy_window(FPDF_BITMAP bitmap, int32_t x, int32_t y, size_t row_bytes, int32_t rows, uint8_t* samples) {
    const size_t stride = static_cast<size_t>(FPDFBitmap_GetStride(bitmap));
    const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap));
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(samples + static_cast<size_t>(row) * row_bytes,
                    buffer + stride * static_cast<size_t>(y + row) + 4 * static_cast<size_t>(x), row_bytes);
}

// Draws the window [x, x + w) x [y, y + h) of the page's width x height pixels at `scale` into
// `samples`.
// Only the window and a margin around it are drawn (the margin keeps anti-aliasing at the
// window's edge as in the whole page); when that could change the window's pixels (an image
// or shading across the margin's edge), the whole page is drawn and the window cut from it.
bool render_window(RenderHandles& handles, float scale, int32_t width, int32_t height, int32_t x, int32_t y, int32_t w,
                   int32_t h, uint8_t* samples) {
    const int32_t x0 = std::max(0, x - kWindowMargin), y0 = std::max(0, y - kWindowMargin);
    const int32_t x1 = std::min(width, x + w + kWindowMargin), y1 = std::min(height, y + h + kWindowMargin);
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    if (int64_t{x1 - x0} * (y1 - y0) < int64_t{width} * height) {
        handles.bitmap = FPDFBitmap_CreateEx(x1 - x0, y1 - y0, FPDFBitmap_BGRA, nullptr, 0);
        if (handles.bitmap == nullptr) return false;
        FPDFBitmap_FillRect(handles.bitmap, 0, 0, x1 - x0, y1 - y0, kWhite);
        if (FPDF_RenderPageBitmapAtScale(handles.bitmap, handles.opened.page, -x0, -y0, scale, 0, kRenderFlags, 1)) {
            copy_window(handles.bitmap, x - x0, y - y0, row_bytes, h, samples);
            return true;
        }
        FPDFBitmap_Destroy(handles.bitmap);
        handles.bitmap = nullptr;
    }
    // The whole page goes into memory kept from call to call: fresh pages of a new
    // multi-megabyte block would each fault on first touch.
    thread_local std::vector<uint8_t> page_scratch;
    const size_t page_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (page_scratch.size() < page_bytes) {
        page_scratch.clear();
        page_scratch.shrink_to_fit();
        page_scratch.resize(page_bytes);
    }
    handles.bitmap = FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, page_scratch.data(), width * 4);
    if (handles.bitmap == nullptr) return false;
    FPDFBitmap_FillRect(handles.bitmap, 0, 0, width, height, kWhite);
    FPDF_RenderPageBitmapAtScale(handles.bitmap, handles.opened.page, 0, 0, scale, 0, kRenderFlags, 0);
    copy_window(handles.bitmap, x, y, row_bytes, h, samples);
    FPDFBitmap_Destroy(handles.bitmap);
    handles.bitmap = nullptr;
    // A page larger than a few screens' worth is not kept.
    if (page_scratch.size() > kMaxKeptScratch) {
        page_scratch.clear();
        page_scratch.shrink_to_fit();
    }
    return true;
}

// Why a bitmap of `width` x `height` pixels cannot be made: its size, in whole pixels, and the
// reason.
std::string bitmap_failure(double width, double height, const char* reason) {
    char size[96];
    std::snprintf(size, sizeof size, "%.0f x %.0f", width, height);
    return std::string("FPDFBitmap_CreateEx failed: a bitmap of ") + size + " pixels has " + reason;
}

}  // namespace

bool render_page_into(const std::string& path, std::string_view data, int32_t page_index, float scale,
                      const float* clip, const RenderBufferProvider& provide, RenderedLayout& layout,
                      std::string* error) {
    layout = RenderedLayout{};
    const auto failed = [&](const std::string& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (!(scale > 0)) return failed("scale must be > 0");
    ensure_pdfium_initialized(PdfiumFeature::rendering);

    RenderHandles handles;
    const bool loaded = load_pdfium_page(path, data, page_index, handles.opened, error);
    layout.document_pages = handles.opened.document_pages;
    if (!loaded) return false;

    const float page_width = FPDF_GetPageWidthF(handles.opened.page);
    const float page_height = FPDF_GetPageHeightF(handles.opened.page);
    // In double, and bounded before any conversion: an infinite or huge scale fails like a
    // bitmap PDFium cannot make.
    const double scaled_width = static_cast<double>(scale) * page_width;
    const double scaled_height = static_cast<double>(scale) * page_height;
    if (!(scaled_width < kMaxRenderSide + 0.5) || !(scaled_height < kMaxRenderSide + 0.5))
        return failed(bitmap_failure(scaled_width, scaled_height, "a side longer than 65536 pixels"));
    const int32_t width = std::max(1, static_cast<int32_t>(std::lround(scaled_width)));
    const int32_t height = std::max(1, static_cast<int32_t>(std::lround(scaled_height)));
    if (int64_t{width} * height * 4 >= kMaxRenderBytes)
        return failed(bitmap_failure(width, height, "2^31 bytes or more (4 a pixel)"));
    const std::string no_memory = bitmap_failure(width, height, "no memory for it");

    // The window of the page's pixels drawn: all of them without a clip.
    int32_t px0 = 0, py0 = 0, px1 = width, py1 = height;
    if (clip != nullptr) {
        const float x0 = clamp_to(clip[0], page_width), y0 = clamp_to(clip[1], page_height);
        const float x1 = clamp_to(clip[2], page_width), y1 = clamp_to(clip[3], page_height);
        px0 = std::max(0, to_int32_or_min(std::floor(static_cast<double>(scale) * std::min(x0, x1))));
        py0 = std::max(0, to_int32_or_min(std::floor(static_cast<double>(scale) * std::min(y0, y1))));
        px1 = std::min(width, to_int32_or_min(std::ceil(static_cast<double>(scale) * std::max(x0, x1))));
        py1 = std::min(height, to_int32_or_min(std::ceil(static_cast<double>(scale) * std::max(y0, y1))));
        // A window of no extent still yields one pixel, except at the bitmap's far edge.
        if (px1 <= px0) px1 = std::min(px0 + 1, width);
        if (py1 <= py0) py1 = std::min(py0 + 1, height);
    }
    const int32_t window_width = std::max(0, px1 - px0);
    const int32_t window_height = std::max(0, py1 - py0);
    const size_t bytes = static_cast<size_t>(window_width) * static_cast<size_t>(window_height) * 4;

    uint8_t* samples = provide(bytes);
    if (samples == nullptr && bytes != 0) return failed(no_memory);
    if (bytes != 0) {
        // PDFium's BGRA bitmaps drawn in reversed byte order are RGBA: no pass after the drawing.
        // Opaque white is every byte 0xFF.
        if (clip == nullptr) {
            // The whole page, straight into the caller's memory. Drawn at the scale asked, as
            // MuPDF draws the page at that resolution: where the page's size in pixels is not
            // whole, the bitmap's width x height (rounded to the nearest) holds MuPDF's pixels
            // from the top-left corner, instead of the page squeezed or stretched onto them.
            handles.bitmap = FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, samples, width * 4);
            if (handles.bitmap == nullptr) return failed(no_memory);
            FPDFBitmap_FillRect(handles.bitmap, 0, 0, width, height, kWhite);
            FPDF_RenderPageBitmapAtScale(handles.bitmap, handles.opened.page, 0, 0, scale, 0, kRenderFlags, 0);
        } else if (!render_window(handles, scale, width, height, px0, py0, window_width, window_height, samples)) {
            return failed(no_memory);
        }
    }
    // Drawing stops at an image that would take the decoder more work than its size allows, and
    // where the drawing would take more memory or glyph rendering than the page's size allows:
    // the PDFium layer says which.
    if (bytes != 0 && FPDF_GetLastError() == FPDF_ERR_FORMAT) {
        const std::string reason = pdfium_failure_reason();
        return failed(reason.empty() ? "the drawing stopped at a bound of its work" : reason.substr(2));
    }
    layout.width = window_width;
    layout.height = window_height;
    layout.stride = window_width * 4;
    layout.channels = 4;
    return true;
}

bool render_page_to_bytes(const std::string& path, std::string_view data, int32_t page_index, float scale,
                          const float* clip, RenderedImage& out, std::string* error) {
    reset(out);
    RenderedLayout layout;
    const auto provide = [&](size_t bytes) {
        out.samples.resize(bytes);
        return out.samples.data();
    };
    if (!render_page_into(path, data, page_index, scale, clip, provide, layout, error)) {
        reset(out);
        return false;
    }
    out.width = layout.width;
    out.height = layout.height;
    out.stride = layout.stride;
    out.channels = layout.channels;
    return true;
}

}  // namespace CorExtract
