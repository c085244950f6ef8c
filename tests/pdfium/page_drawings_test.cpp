/*
 * Tests collect_page_drawings, which turns the path objects of a page into fill and stroke records
 * carrying colour, alpha, bounds with y flipped, path items and stroke style. drawings_of builds a
 * one-page 612 x 792 PDF around the given content and resources, loads page 0 and collects its
 * drawings. It closes page and document before returning, so each test checks plain values only.
 * Object 12, a Form drawing one square, is there for content that paints it through an /Fm
 * resource.
 */
#include "pdfium/page_drawings.h"

#include <gtest/gtest.h>

#include "pdfium/pdfium_init.h"
#include "tests/support/pdf_builder.h"

namespace CorExtract {
namespace {

std::vector<PdfiumDrawing> drawings_of(const std::string& content, const std::string& resources = "") {
    // Initialisation has to come before the first FPDF call below.
    ensure_pdfium_initialized(PdfiumFeature::drawings);
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    // The page's MediaBox is 792 high, and the expected rects flip y against that height.
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                        " >> /Contents 11 0 R >>");
    builder.add_stream(11, "", content);
    builder.add_stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 50 50 re f");
    const std::string pdf = builder.build_classic("/Root 1 0 R");
    FPDF_DOCUMENT doc = FPDF_LoadMemDocument(pdf.data(), static_cast<int>(pdf.size()), nullptr);
    FPDF_PAGE page = FPDF_LoadPage(doc, 0);
    std::vector<PdfiumDrawing> drawings = collect_page_drawings(page);
    FPDF_ClosePage(page);
    FPDF_CloseDocument(doc);
    return drawings;
}

TEST(PageDrawingsTest, FillAndStrokeRecords) {
    std::vector<PdfiumDrawing> drawings = drawings_of("1 0 0 rg 10 20 100 50 re f");
    ASSERT_EQ(drawings.size(), 1u);
    EXPECT_EQ(drawings[0].type, "fill");
    // Bounds 10 20 110 70 on a page 792 high, y flipped.
    EXPECT_EQ(drawings[0].rect, (std::array<float, 4>{10, 722, 110, 772}));
    EXPECT_EQ(drawings[0].fill.components, std::vector<float>({1, 0, 0}));
    EXPECT_EQ(drawings[0].fill.alpha, 1.0f);
    EXPECT_TRUE(drawings[0].stroke.components.empty());

    // B fills and strokes one path: it gives two records with the same rect, the fill first. The
    // 0.5 fill comes back as 128/255, so components are read as 8-bit values.
    drawings = drawings_of("0.5 0 0 rg 0 0 1 RG 2 w 10 20 100 50 re B");
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_EQ(drawings[0].type, "fill");
    EXPECT_EQ(drawings[1].type, "stroke");
    EXPECT_EQ(drawings[0].rect, drawings[1].rect);
    EXPECT_EQ(drawings[0].fill.components[0], 128.0f / 255.0f);
    EXPECT_EQ(drawings[1].stroke.components, std::vector<float>({0, 0, 1}));
    EXPECT_EQ(drawings[1].stroke_style.width, 2.0f);
    EXPECT_EQ(drawings[0].stroke_style.width, 1.0f);  // a fill record keeps the defaults

    // An invisible fill leaves only the stroke.
    drawings = drawings_of("/GS0 gs 0 0 10 10 re B", "/ExtGState << /GS0 << /ca 0 >> >>");
    // With /ca 0 the fill would be invisible, so its record is dropped rather than kept with alpha
    // 0.
    ASSERT_EQ(drawings.size(), 1u);
    EXPECT_EQ(drawings[0].type, "stroke");
}

TEST(PageDrawingsTest, PathItemsAndStrokeStyle) {
    // 1 J asks for round caps, 2 j for a bevel join, and [3 1] 2 d for the dash. No M operator
    // appears, so the miter limit stays at 10.
    const std::vector<PdfiumDrawing> drawings = drawings_of("1 J 2 j [3 1] 2 d 0 0 m 10 10 20 10 30 0 c h S");
    ASSERT_EQ(drawings.size(), 1u);
    const std::vector<PdfiumPathItem>& items = drawings[0].items;
    ASSERT_EQ(items.size(), 3u);
    // Kind 0 is the move, 3 the curve with three points, and 4 the close. A move fills only its
    // first pair, and y is flipped: 0 becomes 792 and 10 becomes 782.
    EXPECT_EQ(items[0].kind, 0);
    EXPECT_EQ(items[0].points, (std::array<float, 6>{0, 792, 0, 0, 0, 0}));
    EXPECT_EQ(items[1].kind, 3);
    EXPECT_EQ(items[1].points, (std::array<float, 6>{10, 782, 20, 782, 30, 792}));
    EXPECT_EQ(items[2].kind, 4);
    const PdfiumStrokeStyle& style = drawings[0].stroke_style;
    EXPECT_EQ(style.cap_start, 1);
    EXPECT_EQ(style.cap_end, 1);
    EXPECT_EQ(style.join, 2);
    EXPECT_EQ(style.dashes, std::vector<float>({3, 1}));
    EXPECT_EQ(style.dash_phase, 2.0f);
    EXPECT_EQ(style.miter_limit, 10.0f);
}

TEST(PageDrawingsTest, OnlyThePagesOwnPaths) {
    // Text, images and Forms are not paths; a Form's own paths are not entered.
    EXPECT_TRUE(drawings_of("BT /F1 12 Tf (x) Tj ET /Fm Do", "/XObject << /Fm 12 0 R >>").empty());
    // A path ended by n is neither filled nor stroked, so it gives no record. A null page gives an
    // empty list.
    EXPECT_TRUE(drawings_of("0 0 10 10 re n").empty());
    EXPECT_TRUE(collect_page_drawings(nullptr).empty());
}

}  // namespace
}  // namespace CorExtract
