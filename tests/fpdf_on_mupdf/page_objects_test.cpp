#include <cmath>

#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

// Resources shared by the cases: an image, a Form holding a path of its own, an axial shading,
// an ExtGState with alphas, and a shading pattern.
const std::string kResources =
    "/XObject << /Im1 20 0 R /Fm1 21 0 R >> /Shading << /Sh1 22 0 R >> /ExtGState << /GS1 23 0 R >> "
    "/Pattern << /P1 24 0 R >>";
const std::map<int, std::string> kResourceObjects = {
    {20, "stream:/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8|"
         "\xFF\x00\x00"},
    {21, "stream:/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0]|0 0 5 5 re f"},
    {22, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] "
         "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"},
    {23, "<< /Type /ExtGState /ca 0.5 /CA 0.25 >>"},
    {24, "<< /PatternType 2 /Shading 22 0 R >>"},
};

class PageObjectsTest : public PdfiumTest {
protected:
    // Loads a page with `content` and keeps it for the test.
    FPDF_PAGE page_with(const std::string& content, const std::string& page_entries = "") {
        doc_ = load(one_page_pdf(content, kResources, page_entries, kResourceObjects));
        EXPECT_NE(doc_, nullptr);
        page_.reset(FPDF_LoadPage(doc_.get(), 0));
        EXPECT_NE(page_, nullptr);
        return page_.get();
    }
    FPDF_PAGEOBJECT only_object(const std::string& content) {
        FPDF_PAGE page = page_with(content);
        EXPECT_EQ(FPDFPage_CountObjects(page), 1) << content;
        return FPDFPage_GetObject(page, 0);
    }

private:
    DocumentPtr doc_;
    PagePtr page_;
};

std::vector<float> bounds_of(FPDF_PAGEOBJECT object) {
    float l = 0, b = 0, r = 0, t = 0;
    if (!FPDFPageObj_GetBounds(object, &l, &b, &r, &t)) return {};
    return {l, b, r, t};
}

void expect_near_all(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

TEST_F(PageObjectsTest, ObjectsComeInDrawingOrderWithTheirTypes) {
    FPDF_PAGE page = page_with(
        "10 20 100 50 re f BT /F1 12 Tf 72 700 Td (Hi) Tj ET q 50 0 0 40 100 200 cm /Im1 Do Q "
        "1 0 0 1 100 100 cm /Fm1 Do /Sh1 sh 0 0 m 5 5 l n BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI");
    const std::vector<int> expected = {FPDF_PAGEOBJ_PATH, FPDF_PAGEOBJ_TEXT, FPDF_PAGEOBJ_IMAGE, FPDF_PAGEOBJ_FORM,
                                       FPDF_PAGEOBJ_SHADING, FPDF_PAGEOBJ_IMAGE};
    ASSERT_EQ(FPDFPage_CountObjects(page), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(FPDFPageObj_GetType(FPDFPage_GetObject(page, static_cast<int>(i))), expected[i]) << i;
    EXPECT_EQ(FPDFPage_GetObject(page, static_cast<int>(expected.size())), nullptr);
    EXPECT_EQ(FPDFPage_GetObject(page, -1), nullptr);

    // The image: the unit square through its CTM. The Form: its BBox through /Matrix and CTM.
    expect_near_all(bounds_of(FPDFPage_GetObject(page, 2)), {100, 200, 150, 240}, 1e-3f);
    FS_MATRIX matrix{};
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(page, 2), &matrix));
    EXPECT_EQ(std::vector<float>({matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}),
              std::vector<float>({50, 0, 0, 40, 100, 200}));
    expect_near_all(bounds_of(FPDFPage_GetObject(page, 3)), {100, 100, 120, 120}, 1e-3f);
    // A shading without bounds of its own and without a clip covers the page.
    expect_near_all(bounds_of(FPDFPage_GetObject(page, 4)), {0, 0, 612, 792}, 1e-3f);
}

struct SegmentCase {
    std::string content;
    std::vector<std::vector<float>> segments;  // type, x, y, close
};

TEST_F(PageObjectsTest, PathSegmentsAsPdfiumGivesThem) {
    const std::vector<SegmentCase> cases = {
        {"10 20 m 30 40 l S", {{2, 10, 20, 0}, {0, 30, 40, 0}}},
        {"0 0 m 1 2 3 4 5 6 c h S", {{2, 0, 0, 0}, {1, 1, 2, 0}, {1, 3, 4, 0}, {1, 5, 6, 1}}},
        {"0 0 m 1 1 2 2 v S", {{2, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1, 0}, {1, 2, 2, 0}}},
        {"0 0 m 1 1 2 2 y S", {{2, 0, 0, 0}, {1, 1, 1, 0}, {1, 2, 2, 0}, {1, 2, 2, 0}}},
        {"10 20 100 50 re f", {{2, 10, 20, 0}, {0, 110, 20, 0}, {0, 110, 70, 0}, {0, 10, 70, 1}}},
        {"5 5 l S", {{2, 5, 5, 0}}},  // no current point: a line starts a subpath
        {"0 0 m 10 0 l 10 10 l s", {{2, 0, 0, 0}, {0, 10, 0, 0}, {0, 10, 10, 1}}},
    };
    for (const SegmentCase& c : cases) {
        FPDF_PAGEOBJECT path = only_object(c.content);
        ASSERT_EQ(FPDFPath_CountSegments(path), static_cast<int>(c.segments.size())) << c.content;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            FPDF_PATHSEGMENT segment = FPDFPath_GetPathSegment(path, static_cast<int>(i));
            float x = 0, y = 0;
            ASSERT_TRUE(FPDFPathSegment_GetPoint(segment, &x, &y));
            EXPECT_EQ(std::vector<float>({static_cast<float>(FPDFPathSegment_GetType(segment)), x, y,
                                          static_cast<float>(FPDFPathSegment_GetClose(segment))}),
                      c.segments[i])
                << c.content << " segment " << i;
        }
        EXPECT_EQ(FPDFPath_GetPathSegment(path, static_cast<int>(c.segments.size())), nullptr);
    }
}

TEST_F(PageObjectsTest, DrawModeAndPaintingOperators) {
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"f", FPDF_FILLMODE_WINDING, 0}, {"F", FPDF_FILLMODE_WINDING, 0}, {"f*", FPDF_FILLMODE_ALTERNATE, 0},
        {"S", FPDF_FILLMODE_NONE, 1},    {"B", FPDF_FILLMODE_WINDING, 1}, {"b*", FPDF_FILLMODE_ALTERNATE, 1},
    };
    for (const auto& [op, fill_mode, stroke] : cases) {
        FPDF_PAGEOBJECT path = only_object("0 0 10 10 re " + op);
        int mode = -1;
        FPDF_BOOL stroked = -1;
        ASSERT_TRUE(FPDFPath_GetDrawMode(path, &mode, &stroked));
        EXPECT_EQ(mode, fill_mode) << op;
        EXPECT_EQ(stroked, stroke) << op;
    }
    // A path ended with n, or a clip alone, paints nothing and is no object.
    EXPECT_EQ(FPDFPage_CountObjects(page_with("0 0 10 10 re n 0 0 5 5 re W n")), 0);
}

TEST_F(PageObjectsTest, BoundsMatrixAndStrokeStyle) {
    expect_near_all(bounds_of(only_object("10 20 100 50 re f")), {10, 20, 110, 70}, 0);
    expect_near_all(bounds_of(only_object("2 0 0 2 0 0 cm 10 20 100 50 re f")), {20, 40, 220, 140}, 0);
    // A stroke reaches half its width past the path.
    expect_near_all(bounds_of(only_object("4 w 10 20 100 50 re S")), {8, 18, 112, 72}, 0);

    FPDF_PAGEOBJECT path = only_object("1 0 0 1 5 6 cm 3 w 1 J 2 j [2 1] 0.5 d 0 0 m 10 0 l S");
    FS_MATRIX matrix{};
    ASSERT_TRUE(FPDFPageObj_GetMatrix(path, &matrix));
    EXPECT_EQ(std::vector<float>({matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f}),
              std::vector<float>({1, 0, 0, 1, 5, 6}));
    float width = 0, phase = 0;
    ASSERT_TRUE(FPDFPageObj_GetStrokeWidth(path, &width));
    EXPECT_EQ(width, 3);
    EXPECT_EQ(FPDFPageObj_GetLineCap(path), FPDF_LINECAP_ROUND);
    EXPECT_EQ(FPDFPageObj_GetLineJoin(path), FPDF_LINEJOIN_BEVEL);
    ASSERT_TRUE(FPDFPageObj_GetDashPhase(path, &phase));
    EXPECT_EQ(phase, 0.5f);
    ASSERT_EQ(FPDFPageObj_GetDashCount(path), 2);
    float dashes[2] = {};
    EXPECT_FALSE(FPDFPageObj_GetDashArray(path, dashes, 1));
    ASSERT_TRUE(FPDFPageObj_GetDashArray(path, dashes, 2));
    EXPECT_EQ(std::vector<float>(dashes, dashes + 2), std::vector<float>({2, 1}));
}

struct ColourCase {
    std::string content;
    bool fill_known;
    std::vector<unsigned> fill;
    bool stroke_known;
    std::vector<unsigned> stroke;
};

TEST_F(PageObjectsTest, ColoursAsRgbaWithGraphicsStateAlpha) {
    const std::vector<ColourCase> cases = {
        {"0 0 10 10 re B", true, {0, 0, 0, 255}, true, {0, 0, 0, 255}},
        {"1 0 0 rg 0 0 1 RG 0 0 10 10 re B", true, {255, 0, 0, 255}, true, {0, 0, 255, 255}},
        {"0.5 g 0 0 10 10 re f", true, {128, 128, 128, 255}, true, {0, 0, 0, 255}},
        {"/DeviceRGB cs 0 1 0 sc 0 0 10 10 re f", true, {0, 255, 0, 255}, true, {0, 0, 0, 255}},
        {"/GS1 gs 1 0 0 rg 0 0 10 10 re B", true, {255, 0, 0, 128}, true, {0, 0, 0, 64}},
        {"1 0 0 rg q 0 1 0 rg /GS1 gs Q 0 0 10 10 re f", true, {255, 0, 0, 255}, true, {0, 0, 0, 255}},
        {"/Pattern cs /P1 scn 0 0 10 10 re f", false, {}, true, {0, 0, 0, 255}},
    };
    for (const ColourCase& c : cases) {
        FPDF_PAGEOBJECT path = only_object(c.content);
        unsigned r = 0, g = 0, b = 0, a = 0;
        EXPECT_EQ(FPDFPageObj_GetFillColor(path, &r, &g, &b, &a) != 0, c.fill_known) << c.content;
        if (c.fill_known) {
            EXPECT_EQ(std::vector<unsigned>({r, g, b, a}), c.fill) << c.content;
        }
        EXPECT_EQ(FPDFPageObj_GetStrokeColor(path, &r, &g, &b, &a) != 0, c.stroke_known) << c.content;
        if (c.stroke_known) {
            EXPECT_EQ(std::vector<unsigned>({r, g, b, a}), c.stroke) << c.content;
        }
    }
    // CMYK goes through colour management: white stays white, full cyan has no red.
    unsigned r = 0, g = 0, b = 0, a = 0;
    ASSERT_TRUE(FPDFPageObj_GetFillColor(only_object("0 0 0 0 k 0 0 10 10 re f"), &r, &g, &b, &a));
    EXPECT_GE(std::min({r, g, b}), 250u);
    ASSERT_TRUE(FPDFPageObj_GetFillColor(only_object("1 0 0 0 k 0 0 10 10 re f"), &r, &g, &b, &a));
    EXPECT_LT(r, 80u);
    EXPECT_GT(b, 150u);
}

TEST_F(PageObjectsTest, TextObjectsPerShowingOperator) {
    FPDF_PAGE page = page_with("BT /F1 10 Tf 100 700 Td (AB) Tj (C) Tj 0 -20 Td [(D) -1000 (E)] TJ ET");
    ASSERT_EQ(FPDFPage_CountObjects(page), 3);
    FS_MATRIX first{}, second{}, third{};
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(page, 0), &first));
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(page, 1), &second));
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(page, 2), &third));
    EXPECT_EQ(std::vector<float>({first.e, first.f}), std::vector<float>({100, 700}));
    // Helvetica A and B are 667 units wide: the second string starts 13.34 points further.
    EXPECT_NEAR(second.e, 113.34f, 1e-3f);
    EXPECT_EQ(std::vector<float>({third.e, third.f}), std::vector<float>({100, 680}));
    const std::vector<float> bounds = bounds_of(FPDFPage_GetObject(page, 0));
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_NEAR(bounds[0], 100, 1.5f);
    EXPECT_NEAR(bounds[2], 113.34f, 1.5f);
    EXPECT_GE(bounds[1], 698.0f);
    EXPECT_LE(bounds[3], 710.0f);
    // The TJ adjustment of -1000 moves E a full em (10 points) further than D's width.
    const std::vector<float> tj_bounds = bounds_of(FPDFPage_GetObject(page, 2));
    ASSERT_EQ(tj_bounds.size(), 4u);
    EXPECT_GT(tj_bounds[2], 100 + 7.22f + 10 + 5);
}

TEST_F(PageObjectsTest, FormsAreOneObjectEach) {
    FPDF_PAGE page = page_with("/Fm1 Do /Fm1 Do");
    ASSERT_EQ(FPDFPage_CountObjects(page), 2);
    EXPECT_EQ(FPDFPageObj_GetType(FPDFPage_GetObject(page, 0)), FPDF_PAGEOBJ_FORM);
}

// Content that is deep, unbalanced, cut off, names what is missing or is not content at all: what
// can be read is read and drawn, the rest is dropped, as MuPDF's own renderer does. The page
// draws the 10-point square at its foot, or the two letters shown in a font that is missing
// (substituted, at the origin), or nothing at all.
enum class HostileInk { kNone, kSquare, kLettersAtOrigin };
struct HostileContentCase {
    std::string content;
    int objects;
    HostileInk ink;
};

TEST_F(PageObjectsTest, HostileContentIsReadWithoutHarm) {
    std::string deep(20000, 'q');
    for (size_t i = 1; i < deep.size(); i += 2) deep[i] = ' ';
    const std::vector<HostileContentCase> cases = {
        {deep + " 0 0 10 10 re f", 1, HostileInk::kSquare},
        {"Q Q Q 0 0 10 10 re f Q", 1, HostileInk::kSquare},
        {"0 0 m 1 2 3 c (unterminated", 0, HostileInk::kNone},
        {"BT /NoFont 12 Tf (x) Tj ET BT (y) Tj", 2, HostileInk::kLettersAtOrigin},
        // One path, drawn nowhere on the page; what the missing resources name is dropped.
        {"[1 2 3 4 5 6 7 8] 1e30 d 1e38 1e38 1e38 1e38 re S /Missing Do /Missing sh", 1, HostileInk::kNone},
        {std::string("\0\xff<<>>[]{}", 10), 0, HostileInk::kNone},
    };
    for (const HostileContentCase& c : cases) {
        SCOPED_TRACE(c.content.substr(c.content.size() > 40 ? c.content.size() - 40 : 0));
        FPDF_PAGE page = page_with(c.content);
        const int count = FPDFPage_CountObjects(page);
        EXPECT_EQ(count, c.objects);
        for (int i = 0; i < count; ++i) bounds_of(FPDFPage_GetObject(page, i));
        const std::vector<uint8_t> pixels = render_page(page);
        ASSERT_EQ(pixels.size(), 612u * 792u * 4u);
        // Dark pixels in all, and in the 10 x 10 corner at the page's foot and left.
        int inked = 0, in_corner = 0;
        for (int y = 0; y < 792; ++y) {
            for (int x = 0; x < 612; ++x) {
                const bool dark = pixel_at(pixels, 612, x, y)[0] < 128;
                inked += dark ? 1 : 0;
                in_corner += dark && x < 10 && y >= 782 ? 1 : 0;
            }
        }
        switch (c.ink) {
        case HostileInk::kNone: EXPECT_EQ(inked, 0); break;
        case HostileInk::kSquare: EXPECT_EQ(in_corner, 100); EXPECT_EQ(inked, 100); break;
        case HostileInk::kLettersAtOrigin: EXPECT_GT(in_corner, 5); EXPECT_LT(inked, 60); break;
        }
    }
}

TEST_F(PageObjectsTest, RemovedObjectsBelongToTheCaller) {
    FPDF_PAGE page = page_with("0 0 10 10 re f 20 20 10 10 re f");
    FPDF_PAGEOBJECT first = FPDFPage_GetObject(page, 0);
    EXPECT_FALSE(FPDFPage_RemoveObject(page, nullptr));
    ASSERT_TRUE(FPDFPage_RemoveObject(page, first));
    EXPECT_FALSE(FPDFPage_RemoveObject(page, first));
    EXPECT_EQ(FPDFPage_CountObjects(page), 1);
    // Destroying an object a page still owns does nothing; the removed one is the caller's.
    FPDFPageObj_Destroy(FPDFPage_GetObject(page, 0));
    EXPECT_EQ(FPDFPage_CountObjects(page), 1);
    FPDFPageObj_Destroy(first);
}

}  // namespace
}  // namespace CorTest
