// A page's vector drawings as PDFium sees them: each path object filled or stroked with a
// visible colour becomes a "fill" and/or a "stroke" record. Coordinates are top-left page
// points: x as PDFium gives it, y flipped against the page height (no rotation applied).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorExtract {

struct PdfiumPathItem {
    int32_t kind = 0;  // 0 move, 1 line, 3 curve, 4 close
    std::array<float, 6> points{};  // move and line use the first pair; a curve its three points
};

struct PdfiumDrawingColor {
    std::vector<float> components;  // r, g, b in 0..1; empty for no colour
    float alpha = 1.0f;
};

struct PdfiumStrokeStyle {
    float width = 1.0f;
    int32_t cap_start = 0;
    int32_t cap_dash = 0;
    int32_t cap_end = 0;
    int32_t join = 0;
    float miter_limit = 10.0f;
    float dash_phase = 0;
    std::vector<float> dashes;
};

struct PdfiumDrawing {
    std::string type;  // "fill" or "stroke"
    std::vector<PdfiumPathItem> items;
    std::array<float, 6> matrix{1, 0, 0, 1, 0, 0};
    PdfiumDrawingColor fill;
    PdfiumDrawingColor stroke;
    PdfiumStrokeStyle stroke_style;
    std::array<float, 4> rect{};  // x0, y0, x1, y1 with y0 <= y1
};

// The drawings of an open page (none for a null page).
std::vector<PdfiumDrawing> collect_page_drawings(FPDF_PAGE page);
PdfiumStrokeStyle read_stroke_style(FPDF_PAGEOBJECT page_object);
PdfiumDrawingColor make_drawing_color(unsigned r, unsigned g, unsigned b, unsigned a);

}  // namespace CorExtract
