// Bitmaps: plain pixel buffers in PDFium's formats.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fpdf_on_mupdf/handle_records.h"

namespace {

// Like PDFium, a bitmap's buffer must be addressable with an int.
constexpr int64_t kMaxBitmapBytes = INT32_MAX;

// Bytes per pixel for each PDFium format. Any other value gives 0, which FPDFBitmap_CreateEx
// refuses, so a bitmap it makes always has a known size here.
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

// Paints the pixels [x0, x1) x [y0, y1) with `pixel` (the format's bytes): a pixel of equal
// bytes is a memset, anything else is written once into the first row and copied to the rest.
void fill_window(CorPdfiumBitmap& bitmap, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const unsigned char* pixel) {
    const int pixel_bytes = bytes_per_pixel(bitmap.format);
    // The window's width in bytes, not the stride: x0 = 2 and x1 = 10 in BGR give 24 bytes.
    const size_t row_bytes = static_cast<size_t>((x1 - x0) * pixel_bytes);
    const auto row_at = [&](int64_t y) {
        return bitmap.buffer + y * int64_t{bitmap.stride} + x0 * pixel_bytes;
    };
    // Opaque white BGRA (255, 255, 255, 255) or any gray value counts as uniform. Opaque red BGRA
    // (0, 0, 255, 255) does not.
    const bool uniform = std::all_of(pixel, pixel + pixel_bytes, [&](unsigned char b) { return b == pixel[0]; });
    if (uniform) {
        // Rows packed one after another are one block.
        if (static_cast<size_t>(bitmap.stride) == row_bytes) {
            std::memset(row_at(y0), pixel[0], row_bytes * static_cast<size_t>(y1 - y0));
        } else {
            for (int64_t y = y0; y < y1; ++y) std::memset(row_at(y), pixel[0], row_bytes);
        }
        return;
    }
    unsigned char* first = row_at(y0);
    // A 4-byte pixel is stored word by word across the row, one copy per pixel.
    if (pixel_bytes == 4) {
        uint32_t word = 0;
        std::memcpy(&word, pixel, 4);
        const int64_t count = x1 - x0;
        for (int64_t x = 0; x < count; ++x) std::memcpy(first + 4 * x, &word, 4);
    } else {
        // The first pixel, then the written part doubled until the row is full.
        std::memcpy(first, pixel, static_cast<size_t>(pixel_bytes));
        size_t done = static_cast<size_t>(pixel_bytes);
        // Each pass copies what is already written, capped at what is left. A 5-pixel BGR row of
        // 15 bytes grows 3 → 6 → 12 → 15.
        while (done < row_bytes) {
            const size_t step = std::min(done, row_bytes - done);
            std::memcpy(first + done, first, step);
            done += step;
        }
    }
    // Later rows copy the finished first row, so the per-pixel work is done once.
    for (int64_t y = y0 + 1; y < y1; ++y) std::memcpy(row_at(y), first, row_bytes);
}

}  // namespace

// The buffer is freed only when FPDFBitmap_CreateEx allocated it. A caller's first_scan stays the
// caller's.
CorPdfiumBitmap::~CorPdfiumBitmap() {
    if (owns_buffer) std::free(buffer);
}

extern "C" {

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
    const int pixel_bytes = bytes_per_pixel(format);
    if (pixel_bytes == 0 || width <= 0 || height <= 0) return nullptr;
    const int64_t row_bytes = int64_t{width} * pixel_bytes;
    int64_t row_stride = 0;
    // A caller's buffer with a positive stride keeps that stride, which must hold a whole row:
    // width 10 in BGR needs at least 30. With a stride of 0 or less, a caller's buffer gets the
    // computed stride instead.
    if (first_scan != nullptr && stride > 0) {
        if (stride < row_bytes) return nullptr;
        row_stride = stride;
    } else {
        // Width 10 in BGR gives 30 bytes, rounded up to 32.
        row_stride = (row_bytes + 3) / 4 * 4;  // rows start on 4-byte boundaries
    }
    // Both products are checked in 64 bits before narrowing. For example, a stride of 40000 times
    // a height of 60000 is about 2.4e9, which is above INT32_MAX, so the call returns null.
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
        // calloc leaves the new pixels all zero.
        bitmap->buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(row_stride * height), 1));
        bitmap->owns_buffer = true;
        if (bitmap->buffer == nullptr) {
            delete bitmap;
            return nullptr;
        }
    }
    return bitmap;
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
    if (bitmap == nullptr || bitmap->buffer == nullptr) return false;
    // The rectangle is clipped in 64 bits, so left + width cannot overflow. A window that is empty
    // or lies outside the bitmap paints nothing, yet the call still returns true.
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t y0 = std::max<int64_t>(top, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{left} + width, bitmap->width);
    const int64_t y1 = std::min<int64_t>(int64_t{top} + height, bitmap->height);
    const unsigned alpha = (color >> 24) & 0xFF;
    unsigned red = (color >> 16) & 0xFF;
    unsigned green = (color >> 8) & 0xFF;
    unsigned blue = color & 0xFF;
    if (bitmap->format == FPDFBitmap_BGRA_Premul) {
        // In premultiplied form, red 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
        red = (red * alpha + 127) / 255;
        green = (green * alpha + 127) / 255;
        blue = (blue * alpha + 127) / 255;
    }
    const bool has_alpha = bitmap->format == FPDFBitmap_BGRA || bitmap->format == FPDFBitmap_BGRA_Premul;
    // BGR and BGRx store 255 as the fourth byte. BGR writes only the first three bytes.
    unsigned char pixel[4] = {static_cast<unsigned char>(blue), static_cast<unsigned char>(green),
                              static_cast<unsigned char>(red), static_cast<unsigned char>(has_alpha ? alpha : 255)};
    // Gray uses rounded luma weights. Pure red 255 gives (76245 + 500) / 1000 = 76, and only
    // pixel[0] is used.
    if (bitmap->format == FPDFBitmap_Gray) pixel[0] = static_cast<unsigned char>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
    if (x0 < x1 && y0 < y1) fill_window(*bitmap, x0, y0, x1, y1, pixel);
    // known_opaque is set only by an opaque fill of the whole bitmap and cleared by any non-empty
    // translucent fill. An opaque partial fill leaves it unchanged.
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

// delete runs the destructor, which frees the buffer only when the bitmap owns it.
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) { delete bitmap; }

}  // extern "C"
