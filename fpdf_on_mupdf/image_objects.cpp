// Image objects made by the caller: an image XObject built from a bitmap.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"

using namespace CorPdfium;

namespace {

// Samples of an image XObject: the colour plane (gray or RGB) and, when any pixel is not
// opaque, an alpha plane for its soft mask.
struct ImagePlanes {
    // 1 for FPDFBitmap_Gray bitmaps and 3 for every other format, so `colour` holds width x height
    // x components bytes.
    int components = 3;
    std::vector<unsigned char> colour;
    std::vector<unsigned char> alpha;
    bool has_alpha = false;
};

// Pixels are read row by row through `stride`, so any padding past a row's last pixel is skipped.
// Gray bytes are copied, BGR becomes RGB, and 4-byte layouts become RGB with alpha taken only for
// the BGRA formats.
ImagePlanes split_bitmap(const CorPdfiumBitmap& bitmap) {
    ImagePlanes planes;
    // Multiplied as size_t so the pixel count does not overflow int arithmetic for large bitmaps.
    const size_t pixels = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
    planes.components = bitmap.format == FPDFBitmap_Gray ? 1 : 3;
    planes.colour.resize(pixels * static_cast<size_t>(planes.components));
    const bool alpha_format = bitmap.format == FPDFBitmap_BGRA || bitmap.format == FPDFBitmap_BGRA_Premul;
    // The alpha plane is filled for every BGRA pixel, but `has_alpha` is set only when some pixel
    // is below 255. A fully opaque BGRA bitmap therefore gets no soft mask.
    if (alpha_format) planes.alpha.resize(pixels);
    unsigned char* colour = planes.colour.data();
    for (int y = 0; y < bitmap.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<size_t>(bitmap.stride) * static_cast<size_t>(y);
        for (int x = 0; x < bitmap.width; ++x) {
            const size_t pixel = static_cast<size_t>(y) * static_cast<size_t>(bitmap.width) + static_cast<size_t>(x);
            switch (bitmap.format) {
                case FPDFBitmap_Gray:
                    *colour++ = row[x];
                    break;
                case FPDFBitmap_BGR:
                    *colour++ = row[3 * x + 2];
                    *colour++ = row[3 * x + 1];
                    *colour++ = row[3 * x];
                    break;
                // Any 4-byte format lands here; when it is not a BGRA format, the fourth byte is
                // ignored.
                default: {
                    const unsigned char* p = row + 4 * static_cast<size_t>(x);
                    unsigned blue = p[0], green = p[1], red = p[2];
                    if (alpha_format) {
                        const unsigned alpha = p[3];
                        planes.alpha[pixel] = static_cast<unsigned char>(alpha);
                        if (alpha != 255) planes.has_alpha = true;
                        // Premultiplied colour is divided back by alpha, with rounding. For
                        // example, red 64 at alpha 128 gives (64*255 + 64) / 128 = 128. Alpha 0 is
                        // skipped to avoid dividing by zero, and the min clamps channels stored
                        // above their alpha.
                        if (bitmap.format == FPDFBitmap_BGRA_Premul && alpha != 0 && alpha != 255) {
                            red = std::min(255u, (red * 255 + alpha / 2) / alpha);
                            green = std::min(255u, (green * 255 + alpha / 2) / alpha);
                            blue = std::min(255u, (blue * 255 + alpha / 2) / alpha);
                        }
                    }
                    *colour++ = static_cast<unsigned char>(red);
                    *colour++ = static_cast<unsigned char>(green);
                    *colour++ = static_cast<unsigned char>(blue);
                    break;
                }
            }
        }
    }
    return planes;
}

// `out` is sized to zlib's worst case, then shrunk to the bytes actually written. On a zlib error
// it keeps the worst-case size and false is returned.
bool deflate_plane(const std::vector<unsigned char>& plane, std::vector<unsigned char>& out) {
    uLongf length = compressBound(static_cast<uLong>(plane.size()));
    out.resize(length);
    if (compress2(out.data(), &length, plane.data(), static_cast<uLong>(plane.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    out.resize(length);
    return true;
}

// Adds one Flate-compressed image stream; returns a new reference (null on failure).
pdf_obj* add_image_stream(fz_context* ctx, pdf_document* doc, int width, int height, bool gray,
                          const std::vector<unsigned char>& compressed, pdf_obj* soft_mask) {
    pdf_obj* stream = nullptr;
    fz_buffer* buffer = nullptr;
    pdf_obj* dict = nullptr;
    // The samples arrive already deflated, so /Filter is FlateDecode and the final argument tells
    // pdf_add_stream the data is compressed.
    const bool ok = mupdf_guard(ctx, [&] {
        buffer = fz_new_buffer_from_copied_data(ctx, compressed.data(), compressed.size());
        dict = pdf_new_dict(ctx, doc, 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
        pdf_dict_put_int(ctx, dict, PDF_NAME(Width), width);
        pdf_dict_put_int(ctx, dict, PDF_NAME(Height), height);
        pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), gray ? PDF_NAME(DeviceGray) : PDF_NAME(DeviceRGB));
        pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        if (soft_mask != nullptr) pdf_dict_put(ctx, dict, PDF_NAME(SMask), soft_mask);
        stream = pdf_add_stream(ctx, doc, buffer, dict, 1);
    });
    // The buffer and dictionary are dropped on both outcomes; only the returned stream reference
    // passes to the caller.
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
    if (!ok) {
        pdf_drop_obj(ctx, stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

extern "C" {

// The new object belongs to no page (`owner` null, `source_index` -1). It has no image until
// FPDFImageObj_SetBitmap, and its bounds are the unit square its identity matrix maps.
FPDF_PAGEOBJECT FPDFPageObj_NewImageObj(FPDF_DOCUMENT document) {
    std::lock_guard lock(library_mutex());
    if (document == nullptr) return nullptr;
    try {
        auto* object = new CorPdfiumPageObject;
        object->type = FPDF_PAGEOBJ_IMAGE;
        object->document = document->state;
        object->local_bounds = fz_unit_rect;
        object->bounds = fz_unit_rect;
        return object;
    } catch (...) {
        return nullptr;
    }
}

// The page arguments are not used. The document is marked edited before any work, so it stays
// marked even when this returns false.
FPDF_BOOL FPDFImageObj_SetBitmap(FPDF_PAGE*, int, FPDF_PAGEOBJECT image_object, FPDF_BITMAP bitmap) {
    std::lock_guard lock(library_mutex());
    if (image_object == nullptr || image_object->type != FPDF_PAGEOBJ_IMAGE || !image_object->document ||
        bitmap == nullptr || bitmap->buffer == nullptr)
        return false;
    fz_context* ctx = image_object->document->ctx();
    pdf_document* doc = image_object->document->doc;
    image_object->document->edited = true;
    pdf_obj* mask = nullptr;
    pdf_obj* image = nullptr;
    try {
        const ImagePlanes planes = split_bitmap(*bitmap);
        std::vector<unsigned char> compressed;
        // The mask stream is made first, because the colour stream's /SMask refers to it.
        if (planes.has_alpha) {
            if (!deflate_plane(planes.alpha, compressed)) return false;
            mask = add_image_stream(ctx, doc, bitmap->width, bitmap->height, true, compressed, nullptr);
            if (mask == nullptr) return false;
        }
        // `compressed` is reused; deflate_plane resizes it for the colour plane.
        if (deflate_plane(planes.colour, compressed))
            image = add_image_stream(ctx, doc, bitmap->width, bitmap->height, planes.components == 1, compressed, mask);
    } catch (...) {
        image = nullptr;
    }
    // This local mask reference is dropped on every path past this point; when the image was made,
    // the image's /SMask entry holds the mask.
    pdf_drop_obj(ctx, mask);
    if (image == nullptr) return false;
    // Replaces any image set before, releasing the old stream's reference.
    pdf_drop_obj(ctx, image_object->image_stream);
    image_object->image_stream = image;
    return true;
}

}  // extern "C"
