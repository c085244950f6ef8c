// Bitmaps: plain pixel buffers in PDFium's formats.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pdfium/handle_records.h"

namespace {

// Like PDFium, a bitmap's buffer must be addressable with an int.
constexpr int64_t kMaxBitmapBytes = INT32_MAX;

// Gives 0 for any format not listed, which FPDFBitmap_CreateEx takes as a refusal; the other
// formats give 1, 3 or 4 bytes per pixel.
int bytes_per_pixel(int format) {
    switch (format) {
        case FPDFBitmap_Gray: return 1;
        case FPDFBitmap_BGR: return 3;
        case FPDFBitmap_BGRx:
        case FPDFBitmap_BGRA:
        case FPDFBitmap_BGRA_Premul: return 4;
        default: return 0;
    }
}

}  // namespace

// Only a buffer this code allocated is freed; a buffer the caller passed as first_scan stays the
// caller's to free.
CorPdfiumBitmap::~CorPdfiumBitmap() {
    if (owns_buffer) std::free(buffer);
}

extern "C" {

// A caller's stride is used only together with a caller's buffer, and it must hold a full row.
// Otherwise rows are padded to 4 bytes: width 10 in BGR gives 30 bytes a row, a stride of 32, and
// 3200 bytes for 100 rows.
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    const int pixel_bytes = bytes_per_pixel(format);
    if (pixel_bytes == 0 || width <= 0 || height <= 0) return nullptr;
    const int64_t row_bytes = int64_t{width} * pixel_bytes;
    int64_t row_stride = 0;
    if (first_scan != nullptr && stride > 0) {
        if (stride < row_bytes) return nullptr;
        row_stride = stride;
    } else {
        row_stride = (row_bytes + 3) / 4 * 4;  // rows start on 4-byte boundaries
    }
    // The products are taken in 64 bits, so a large width or height cannot wrap before it is
    // compared with the limit.
    if (row_stride > INT32_MAX || row_stride * height > kMaxBitmapBytes) return nullptr;
    auto* bitmap = new (std::nothrow) CorPdfiumBitmap;
    if (bitmap == nullptr) return nullptr;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->format = format;
    bitmap->stride = static_cast<int>(row_stride);
    if (first_scan != nullptr) {
        bitmap->buffer = static_cast<unsigned char*>(first_scan);
    } else {
        // calloc zero-fills, so a new bitmap starts with every byte 0. owns_buffer is set before
        // the null check because deleting with a null buffer only frees null.
        bitmap->buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(row_stride * height), 1));
        bitmap->owns_buffer = true;
        if (bitmap->buffer == nullptr) {
            delete bitmap;
            return nullptr;
        }
    }
    return bitmap;
}

// The rectangle is clipped to the bitmap, and the sums are taken in 64 bits so that left + width
// cannot overflow. An empty or fully outside rectangle writes nothing but still returns true.
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
    if (bitmap == nullptr || bitmap->buffer == nullptr) return false;
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{left} + width, bitmap->width);
    const int64_t y1 = std::min<int64_t>(int64_t{top} + height, bitmap->height);
    // The color is read as 0xAARRGGBB.
    const unsigned alpha = (color >> 24) & 0xFF;
    unsigned red = (color >> 16) & 0xFF;
    unsigned green = (color >> 8) & 0xFF;
    unsigned blue = color & 0xFF;
    if (bitmap->format == FPDFBitmap_BGRA_Premul) {
        // Rounded premultiplication: red 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
        red = (red * alpha + 127) / 255;
        green = (green * alpha + 127) / 255;
        blue = (blue * alpha + 127) / 255;
    }
    const bool has_alpha = bitmap->format == FPDFBitmap_BGRA || bitmap->format == FPDFBitmap_BGRA_Premul;
    unsigned char pixel[4] = {static_cast<unsigned char>(blue), static_cast<unsigned char>(green),
                              static_cast<unsigned char>(red), static_cast<unsigned char>(has_alpha ? alpha : 255)};
    // Gray uses the 299/587/114 weights, rounded, so white gives (255000 + 500) / 1000 = 255.
    if (bitmap->format == FPDFBitmap_Gray) pixel[0] = static_cast<unsigned char>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
    const int pixel_bytes = bytes_per_pixel(bitmap->format);
    for (int64_t y = y0; y < y1; ++y) {
        unsigned char* row = bitmap->buffer + y * bitmap->stride;
        for (int64_t x = x0; x < x1; ++x) std::memcpy(row + x * pixel_bytes, pixel, static_cast<size_t>(pixel_bytes));
    }
    // known_opaque is set only by an opaque fill of the whole bitmap. It is cleared by any
    // translucent fill that touches a pixel. An opaque partial fill leaves it as it was.
    const bool covers_all = x0 == 0 && y0 == 0 && x1 == bitmap->width && y1 == bitmap->height;
    if (!has_alpha || alpha == 255) {
        if (covers_all) bitmap->known_opaque = true;
    } else if (x0 < x1 && y0 < y1) {
        bitmap->known_opaque = false;
    }
    return true;
}

int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) { return bitmap != nullptr ? bitmap->format : FPDFBitmap_Unknown; }

int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap != nullptr ? bitmap->stride : 0; }

void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap != nullptr ? bitmap->buffer : nullptr; }

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

}  // extern "C"
