// Loads arbitrary bytes through the PDFium layer, reads every object of the first pages with
// all their properties, removes one object and regenerates the content, renders a thumbnail
// and a window of it at a scale, and saves the document and a copy of its first page: nothing
// may crash, hang or read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fpdf_on_mupdf/pdfium_api.h"

namespace {

// Bounds that keep one input's run short.
constexpr int kPagesRead = 2;
constexpr int kObjectsRead = 2000;
constexpr int kSegmentsRead = 2000;
constexpr int kThumbnailSide = 24;

int discard_block(FPDF_FILEWRITE*, const void*, unsigned long) { return 1; }

void read_object(FPDF_PAGEOBJECT object) {
    float l, b, r, t, width, phase, x, y;
    unsigned red, green, blue, alpha;
    FS_MATRIX matrix;
    FPDFPageObj_GetType(object);
    FPDFPageObj_GetBounds(object, &l, &b, &r, &t);
    FPDFPageObj_GetMatrix(object, &matrix);
    FPDFPageObj_GetFillColor(object, &red, &green, &blue, &alpha);
    FPDFPageObj_GetStrokeColor(object, &red, &green, &blue, &alpha);
    FPDFPageObj_GetStrokeWidth(object, &width);
    FPDFPageObj_GetLineCap(object);
    FPDFPageObj_GetLineJoin(object);
    FPDFPageObj_GetDashPhase(object, &phase);
    const int dashes = FPDFPageObj_GetDashCount(object);
    if (dashes > 0) {
        float* array = new float[static_cast<size_t>(dashes)];
        FPDFPageObj_GetDashArray(object, array, static_cast<size_t>(dashes));
        delete[] array;
    }
    int fill_mode;
    FPDF_BOOL stroke;
    FPDFPath_GetDrawMode(object, &fill_mode, &stroke);
    const int segments = FPDFPath_CountSegments(object);
    for (int i = 0; i < segments && i < kSegmentsRead; ++i) {
        FPDF_PATHSEGMENT segment = FPDFPath_GetPathSegment(object, i);
        FPDFPathSegment_GetPoint(segment, &x, &y);
        FPDFPathSegment_GetType(segment);
        FPDFPathSegment_GetClose(segment);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FPDF_InitLibrary();
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument64(data, size, nullptr);
    if (doc == nullptr) return 0;
    const int pages = FPDF_GetPageCount(doc);
    for (int index = 0; index < pages && index < kPagesRead; ++index) {
        FPDF_PAGE page = FPDF_LoadPage(doc, index);
        if (page == nullptr) continue;
        FPDF_GetPageWidthF(page);
        FPDF_GetPageHeightF(page);
        const int count = FPDFPage_CountObjects(page);
        for (int i = 0; i < count && i < kObjectsRead; ++i) read_object(FPDFPage_GetObject(page, i));
        if (count > 0) {
            FPDF_PAGEOBJECT first = FPDFPage_GetObject(page, count / 2);
            if (FPDFPage_RemoveObject(page, first)) FPDFPageObj_Destroy(first);
            if (count > 1) FPDFPageObj_Transform(FPDFPage_GetObject(page, 0), 1, 0, 0, 1, 5, 5);
            FPDFPage_GenerateContent(page);
        }
        FPDF_BITMAP bitmap = FPDFBitmap_CreateEx(kThumbnailSide, kThumbnailSide, FPDFBitmap_BGRA, nullptr, 0);
        FPDFBitmap_FillRect(bitmap, 0, 0, kThumbnailSide, kThumbnailSide, 0xFFFFFFFF);
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, kThumbnailSide, kThumbnailSide, index, FPDF_ANNOT);
        // A window of the page at a scale, on MuPDF's own pixel grid, as render_page draws it.
        const float side = std::max(FPDF_GetPageWidthF(page), FPDF_GetPageHeightF(page));
        if (side > 0)
            FPDF_RenderPageBitmapAtScale(bitmap, page, -kThumbnailSide / 2, 0, 2.0f * kThumbnailSide / side, index,
                                         FPDF_ANNOT, 1);
        FPDFBitmap_Destroy(bitmap);
        FPDF_ClosePage(page);
    }
    // The whole document (as edited above) and a copy of its first page are both written: the
    // writer walks everything the trailer reaches.
    FPDF_FILEWRITE writer{1, discard_block};
    FPDF_SaveAsCopy(doc, &writer, 0);
    FPDF_DOCUMENT copy = FPDF_CreateNewDocument();
    FPDF_ImportPages(copy, doc, "1", 0);
    FPDF_SaveAsCopy(copy, &writer, 0);
    FPDF_CloseDocument(copy);
    FPDF_CloseDocument(doc);
    return 0;
}
