// A drawing is bounded by the size of what it draws: glyphs no page can show are drawn as
// nothing, and a drawing past its glyph work or its work stops with FPDF_ERR_FORMAT and says why.
#include <string>

#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

class DrawingBoundsTest : public PdfiumTest {};

// A page of a square, then `shown` in a Type 3 font whose glyph "a" fills its whole em.
std::string type3_page(const std::string& shown) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
    builder.add(3, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 4 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                   "/Widths [1000] >>");
    builder.add_stream(4, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 11 0 R >>");
    builder.add_stream(11, "", "0 0 1 rg 20 20 40 40 re f " + shown);
    return builder.build_classic("/Root 1 0 R");
}

std::string last_failure_reason() {
    std::string reason(FPDF_GetLastFailureReason(nullptr, 0), '\0');
    FPDF_GetLastFailureReason(reason.data(), static_cast<unsigned long>(reason.size()));
    reason.resize(reason.size() - 1);
    return reason;
}

TEST_F(DrawingBoundsTest, GlyphsWiderThanAnyPageAreDrawnAsNothing) {
    // 100 pixels per em sheared 300 times over: 30,000 pixels wide, where the largest page is
    // 14,400 at one pixel a unit. The glyph sheared 100 times (10,000 pixels) is drawn.
    DocumentPtr plain = load(type3_page(""));
    PagePtr plain_page(FPDF_LoadPage(plain.get(), 0));
    const std::vector<uint8_t> square = render_page(plain_page.get());
    for (const auto& [shear, drawn] : std::vector<std::pair<std::string, bool>>{{"-300", false}, {"-100", true}}) {
        SCOPED_TRACE(shear);
        DocumentPtr doc = load(type3_page("BT /F1 100 Tf 1 0 " + shear + " 1 150 150 Tm (aaaa) Tj ET"));
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        EXPECT_EQ(render_page(page.get()) == square, !drawn);
        EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_SUCCESS));
        EXPECT_EQ(last_failure_reason(), "");
    }
}

TEST_F(DrawingBoundsTest, ADrawingPastItsGlyphWorkStopsAndSaysWhy) {
    // Each glyph 200 x 10,000 pixels (under the largest page): 200 of them would render 400
    // million pixels, past 2^28 and 64 a pixel of a 200 x 200 page.
    std::string shown = "BT /F1 200 Tf 1 0 -50 1 150 150 Tm (" + std::string(200, 'a') + ") Tj ET";
    DocumentPtr doc = load(type3_page(shown));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    render_page(page.get());
    EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_FORMAT));
    EXPECT_EQ(last_failure_reason(),
              "the page's glyphs would take more rendering work than its size allows (rendering stopped)");
    // The next drawing starts with its own bound.
    DocumentPtr plain = load(type3_page("BT /F1 20 Tf 100 100 Td (aaaa) Tj ET"));
    PagePtr plain_page(FPDF_LoadPage(plain.get(), 0));
    render_page(plain_page.get());
    EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_SUCCESS));
    EXPECT_EQ(last_failure_reason(), "");
}

TEST_F(DrawingBoundsTest, APatternPastItsWorkStopsAndSaysWhy) {
    // A 10 x 10 cell repeated every thousandth of a unit: 200,000 x 200,000 tiles to paint on a
    // 200 x 200 page. Every fifth unit, the pattern is drawn.
    const auto pattern_page = [](const std::string& step) {
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 200 200] >>");
        builder.add_stream(3, "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep " +
                                  step + " /YStep " + step + " /Resources << >>",
                           "1 0 0 rg 0 0 2 2 re f");
        builder.add(10, "<< /Type /Page /Parent 2 0 R /Resources << /Pattern << /P 3 0 R >> >> /Contents 11 0 R >>");
        builder.add_stream(11, "", "/Pattern cs /P scn 0 0 200 200 re f");
        return builder.build_classic("/Root 1 0 R");
    };
    for (const auto& [step, reason] : std::vector<std::pair<std::string, std::string>>{
             {"0.001", "the page's drawing would take more work than its size allows (rendering stopped)"},
             {"5", ""}}) {
        SCOPED_TRACE(step);
        DocumentPtr doc = load(pattern_page(step));
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        render_page(page.get());
        EXPECT_EQ(FPDF_GetLastError(),
                  static_cast<unsigned long>(reason.empty() ? FPDF_ERR_SUCCESS : FPDF_ERR_FORMAT));
        EXPECT_EQ(last_failure_reason(), reason);
    }
}

}  // namespace
}  // namespace CorTest
