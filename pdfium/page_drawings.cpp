/*
 * Reads the path objects of a PDFium page into drawing records whose y axis runs down from the
 * page top, each y becoming page height minus y. collect_page_drawings walks the page's objects
 * and takes the bounds, segments and matrix of each path. It then emits a fill record and a stroke
 * record as the path's draw mode and colours allow. read_path_items turns segments into items
 * coded 0 move, 1 line, 3 curve and 4 close, and read_stroke_style adds line settings to stroke
 * records only.
 */
#include "pdfium/page_drawings.h"

#include <utility>

namespace CorExtract {
namespace {

std::vector<PdfiumPathItem> read_path_items(FPDF_PAGEOBJECT object, float page_height) {
    std::vector<PdfiumPathItem> items;
    const int segments = FPDFPath_CountSegments(object);
    std::array<float, 6> pending{};
    int pending_points = 0;
    for (int j = 0; j < segments; ++j) {
        FPDF_PATHSEGMENT segment = FPDFPath_GetPathSegment(object, j);
        if (segment == nullptr) continue;
        float x = 0;
        float y = 0;
        if (!FPDFPathSegment_GetPoint(segment, &x, &y)) continue;
        const float flipped_y = page_height - y;
        switch (FPDFPathSegment_GetType(segment)) {
            case FPDF_SEGMENT_MOVETO:
                items.push_back({0, {x, flipped_y, 0, 0, 0, 0}});
                // A move or line drops any curve points still waiting, so a broken curve yields no
                // item.
                pending_points = 0;
                break;
            case FPDF_SEGMENT_LINETO:
                items.push_back({1, {x, flipped_y, 0, 0, 0, 0}});
                pending_points = 0;
                break;
            case FPDF_SEGMENT_BEZIERTO:
                // PDFium gives a curve as three points in a row: two controls, then the end.
                pending[static_cast<size_t>(2 * pending_points)] = x;
                pending[static_cast<size_t>(2 * pending_points + 1)] = flipped_y;
                // At page height 100, controls (1,2) and (3,4) with end (5,6) give item 3 with
                // {1,98,3,96,5,94}.
                if (++pending_points == 3) {
                    items.push_back({3, pending});
                    pending_points = 0;
                }
                break;
            default:
                pending_points = 0;
                break;
        }
        // The close item follows the segment's own item.
        if (FPDFPathSegment_GetClose(segment)) {
            items.push_back({4, {}});
            pending_points = 0;
        }
    }
    return items;
}

}  // namespace

// Each 0 to 255 channel is divided by 255: (255, 128, 0, 255) gives components 1, about 0.502 and
// 0, with alpha 1.
PdfiumDrawingColor make_drawing_color(unsigned r, unsigned g, unsigned b, unsigned a) {
    PdfiumDrawingColor color;
    color.components = {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                        static_cast<float>(b) / 255.0f};
    color.alpha = static_cast<float>(a) / 255.0f;
    return color;
}

PdfiumStrokeStyle read_stroke_style(FPDF_PAGEOBJECT page_object) {
    PdfiumStrokeStyle style;
    float width = 0;
    if (FPDFPageObj_GetStrokeWidth(page_object, &width)) style.width = width;
    const int cap = FPDFPageObj_GetLineCap(page_object);
    // Any cap other than 1 or 2 becomes 0, and the same cap is used at the start, at the dashes
    // and at the end.
    style.cap_start = style.cap_dash = style.cap_end = (cap == 1 || cap == 2) ? cap : 0;
    const int join = FPDFPageObj_GetLineJoin(page_object);
    style.join = (join == 1 || join == 2) ? join : 0;
    float phase = 0;
    if (FPDFPageObj_GetDashPhase(page_object, &phase)) style.dash_phase = phase;
    const int dash_count = FPDFPageObj_GetDashCount(page_object);
    if (dash_count > 0) {
        style.dashes.assign(static_cast<size_t>(dash_count), 0.0f);
        // A failed read leaves no dashes rather than a row of zeros.
        if (!FPDFPageObj_GetDashArray(page_object, style.dashes.data(), style.dashes.size())) style.dashes.clear();
    }
    return style;
}

std::vector<PdfiumDrawing> collect_page_drawings(FPDF_PAGE page) {
    std::vector<PdfiumDrawing> drawings;
    if (page == nullptr) return drawings;
    const float page_height = FPDF_GetPageHeightF(page);
    const int count = FPDFPage_CountObjects(page);
    // max keeps a negative count from turning into a huge size.
    drawings.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page, i);
        if (object == nullptr || FPDFPageObj_GetType(object) != FPDF_PAGEOBJ_PATH) continue;
        float left = 0, bottom = 0, right = 0, top = 0;
        if (!FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top)) continue;

        PdfiumDrawing base;
        float y0 = page_height - top;
        float y1 = page_height - bottom;
        // At height 792, top 700 and bottom 600 give y0 92 and y1 192; the swap orders them if the
        // bounds come reversed.
        if (y0 > y1) std::swap(y0, y1);
        base.rect = {left, y0, right, y1};
        base.items = read_path_items(object, page_height);
        FS_MATRIX matrix{};
        if (FPDFPageObj_GetMatrix(object, &matrix)) base.matrix = {matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};

        int fill_mode = 0;
        FPDF_BOOL stroked = 0;
        FPDFPath_GetDrawMode(object, &fill_mode, &stroked);
        unsigned fr = 0, fg = 0, fb = 0, fa = 0;
        unsigned sr = 0, sg = 0, sb = 0, sa = 0;
        const bool has_fill = FPDFPageObj_GetFillColor(object, &fr, &fg, &fb, &fa);
        const bool has_stroke = FPDFPageObj_GetStrokeColor(object, &sr, &sg, &sb, &sa);

        // A zero fill mode, an unstroked path or a zero alpha adds no record for that part.
        const bool add_fill = fill_mode != 0 && has_fill && fa != 0;
        const bool add_stroke = stroked != 0 && has_stroke && sa != 0;
        if (add_fill) {
            // This copies base while a stroke record still needs it and moves it otherwise; the
            // stroke record moves it last.
            PdfiumDrawing drawing = add_stroke ? base : std::move(base);
            drawing.type = "fill";
            drawing.fill = make_drawing_color(fr, fg, fb, fa);
            drawings.push_back(std::move(drawing));
        }
        if (add_stroke) {
            PdfiumDrawing drawing = std::move(base);
            drawing.type = "stroke";
            drawing.stroke = make_drawing_color(sr, sg, sb, sa);
            drawing.stroke_style = read_stroke_style(object);
            drawings.push_back(std::move(drawing));
        }
    }
    return drawings;
}

}  // namespace CorExtract
