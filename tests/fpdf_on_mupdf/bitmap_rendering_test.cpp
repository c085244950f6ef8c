#include <climits>

#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

TEST(BitmapTest, CreationChoosesStrideAndRefusesWhatCannotBeAddressed) {
    const std::vector<std::tuple<int, int, int, int>> cases = {
        // width, height, format, stride (0: refused)
        {10, 10, FPDFBitmap_BGRA, 40}, {10, 10, FPDFBitmap_BGR, 32}, {10, 1, FPDFBitmap_Gray, 12},
        {1, 1, FPDFBitmap_BGRx, 4},    {0, 10, FPDFBitmap_BGRA, 0},  {10, -1, FPDFBitmap_BGRA, 0},
        {10, 10, 9, 0},                {65536, 65536, FPDFBitmap_BGRA, 0}, {INT_MAX, 1, FPDFBitmap_BGRA, 0},
    };
    for (const auto& [width, height, format, stride] : cases) {
        BitmapPtr bitmap(FPDFBitmap_CreateEx(width, height, format, nullptr, 0));
        EXPECT_EQ(bitmap != nullptr ? FPDFBitmap_GetStride(bitmap.get()) : 0, stride) << width << "x" << height;
        if (bitmap != nullptr) {
            EXPECT_EQ(FPDFBitmap_GetFormat(bitmap.get()), format);
        }
    }
}

TEST(BitmapTest, FillRectWritesBgraAndClipsToTheBitmap) {
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    BitmapPtr bitmap(FPDFBitmap_CreateEx(4, 4, FPDFBitmap_BGRA, pixels.data(), 16));
    ASSERT_EQ(FPDFBitmap_GetBuffer(bitmap.get()), pixels.data());
    ASSERT_TRUE(FPDFBitmap_FillRect(bitmap.get(), 2, 2, INT_MAX, INT_MAX, 0x80112233));
    EXPECT_EQ(pixel_at(pixels, 4, 3, 3), std::vector<int>({0x33, 0x22, 0x11, 0x80}));
    EXPECT_EQ(pixel_at(pixels, 4, 1, 1), std::vector<int>({0, 0, 0, 0}));
    EXPECT_TRUE(FPDFBitmap_FillRect(bitmap.get(), -10, -10, 5, 5, 0xFFFFFFFF));  // nothing inside
}

TEST(BitmapTest, FillRectPaintsEveryFormatAndLeavesTheRestAlone) {
    // A window of a padded 5x3 bitmap: the bytes around it and the row padding stay zero.
    const std::vector<std::tuple<int, FPDF_DWORD, std::vector<int>>> cases = {
        // format, colour, the bytes of a painted pixel
        {FPDFBitmap_BGRA, 0x80112233, {0x33, 0x22, 0x11, 0x80}},
        {FPDFBitmap_BGRA, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {FPDFBitmap_BGRA_Premul, 0x80FF0000, {0, 0, 0x80, 0x80}},
        {FPDFBitmap_BGRx, 0x10203040, {0x40, 0x30, 0x20, 0xFF}},
        {FPDFBitmap_BGR, 0xFF010203, {0x03, 0x02, 0x01}},
        {FPDFBitmap_BGR, 0xFF070707, {0x07, 0x07, 0x07}},
        {FPDFBitmap_Gray, 0xFFFF0000, {76}},
    };
    for (const auto& [format, color, painted] : cases) {
        const int pixel_bytes = static_cast<int>(painted.size());
        const int stride = 5 * pixel_bytes + 3;
        std::vector<uint8_t> pixels(static_cast<size_t>(stride) * 3, 0);
        BitmapPtr bitmap(FPDFBitmap_CreateEx(5, 3, format, pixels.data(), stride));
        ASSERT_TRUE(FPDFBitmap_FillRect(bitmap.get(), 1, 1, 3, 5, color));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const bool inside = x >= 1 && x < 4 && y >= 1;
                for (int b = 0; b < pixel_bytes; ++b)
                    EXPECT_EQ(pixels[static_cast<size_t>(y * stride + x * pixel_bytes + b)], inside ? painted[b] : 0)
                        << format << " " << x << "," << y;
            }
            for (int b = 5 * pixel_bytes; b < stride; ++b) EXPECT_EQ(pixels[static_cast<size_t>(y * stride + b)], 0);
        }
    }
}

using RenderingTest = PdfiumTest;

TEST_F(RenderingTest, ReversedByteOrderGivesRgba) {
    DocumentPtr doc = load(one_page_pdf("1 0.5 0 rg 0 0 612 792 re f"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    std::vector<std::vector<uint8_t>> drawn;
    for (const int flags : {0, FPDF_REVERSE_BYTE_ORDER}) {
        BitmapPtr bitmap(FPDFBitmap_CreateEx(20, 30, FPDFBitmap_BGRA, nullptr, 0));
        FPDFBitmap_FillRect(bitmap.get(), 0, 0, 20, 30, 0xFFFFFFFF);
        FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, 20, 30, 0, flags);
        const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
        drawn.emplace_back(buffer, buffer + 20 * 30 * 4);
    }
    EXPECT_EQ(std::vector<int>(drawn[0].begin(), drawn[0].begin() + 4), std::vector<int>({0, 127, 255, 255}));
    for (size_t i = 0; i < drawn[0].size(); i += 4) {
        ASSERT_EQ(drawn[0][i], drawn[1][i + 2]) << i;
        ASSERT_EQ(drawn[0][i + 1], drawn[1][i + 1]) << i;
        ASSERT_EQ(drawn[0][i + 2], drawn[1][i]) << i;
        ASSERT_EQ(drawn[0][i + 3], drawn[1][i + 3]) << i;
    }
}

TEST_F(RenderingTest, PagesRenderWithRotationAndCropBox) {
    // A red square at the PDF origin (bottom left of the unrotated page).
    const std::string content = "1 0 0 rg 0 0 100 100 re f";
    const std::vector<std::tuple<std::string, int, int>> cases = {
        // page entries, a pixel expected red (x, y from the top left)
        {"", 50, 792 - 50},
        {"/Rotate 90", 50, 50},             // turned clockwise: bottom left goes top left
        {"/Rotate 180", 612 - 50, 50},
        {"/Rotate 270", 792 - 50, 612 - 50},
        {"/CropBox [50 50 300 300]", 25, 250 - 25},
    };
    for (const auto& [entries, x, y] : cases) {
        DocumentPtr doc = load(one_page_pdf(content, "", entries));
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        const int width = static_cast<int>(FPDF_GetPageWidthF(page.get()));
        const auto pixels = render_page(page.get());
        EXPECT_EQ(pixel_at(pixels, width, x, y), std::vector<int>({0, 0, 255, 255})) << entries;
        EXPECT_EQ(pixel_at(pixels, width, width / 2 + 60, 120), std::vector<int>({255, 255, 255, 255})) << entries;
    }
}

TEST_F(RenderingTest, AtAScaleThePageIsDrawnOnMuPdfsPixelGridNotStretched) {
    // A page 100.5 points wide whose last 1.5 points are black. Stretched onto 100 pixels, the
    // band begins inside pixel 98; drawn at scale 1 it covers pixels 99 and 100 (half) exactly.
    DocumentPtr doc = load(one_page_pdf("0 0 0 rg 99 0 1.5 50 re f", "", "/MediaBox [0 0 100.5 50]"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    const std::vector<int> black{0, 0, 0, 255}, white{255, 255, 255, 255};
    EXPECT_NE(pixel_at(render_page(page.get(), 100, 50), 100, 98, 25), white);
    struct Case {
        int width, height, start_x, start_y;  // the bitmap and where it stands over the page
        float scale;
        int rotate, x, y;  // the pixel (x, y) of the bitmap looked at
        std::vector<int> colour;
        int tolerance = 2;
    };
    const std::vector<Case> cases = {
        {100, 50, 0, 0, 1.0f, 0, 99, 25, black},  {100, 50, 0, 0, 1.0f, 0, 98, 25, white},
        {101, 50, 0, 0, 1.0f, 0, 100, 25, {128, 128, 128, 255}, 16},  // half covered
        {20, 10, -90, -20, 1.0f, 0, 9, 5, black},  {20, 10, -90, -20, 1.0f, 0, 8, 5, white},  // a window
        {100, 201, 0, 0, 2.0f, 1, 50, 199, black}, {100, 201, 0, 0, 2.0f, 1, 50, 197, white},  // turned
    };
    for (const auto& [width, height, start_x, start_y, scale, rotate, x, y, colour, tolerance] : cases) {
        BitmapPtr bitmap(FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, nullptr, 0));
        FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFF);
        EXPECT_TRUE(FPDF_RenderPageBitmapAtScale(bitmap.get(), page.get(), start_x, start_y, scale, rotate, 0, 0));
        const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
        const std::vector<uint8_t> pixels(buffer, buffer + static_cast<size_t>(width) * height * 4);
        const std::vector<int> got = pixel_at(pixels, width, x, y);
        for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], colour[c], tolerance) << width << " " << x << "," << y;
    }
}

TEST_F(RenderingTest, TransparentBitmapsKeepStraightAlpha) {
    DocumentPtr doc = load(one_page_pdf("/GS1 gs 1 0 0 rg 0 0 612 792 re f", "/ExtGState << /GS1 << /ca 0.5 >> >>"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    BitmapPtr bitmap(FPDFBitmap_CreateEx(61, 79, FPDFBitmap_BGRA, nullptr, 0));  // transparent black
    FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, 61, 79, 0, 0);
    const auto* pixel = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get())) + 4 * (30 * 61 + 30);
    EXPECT_NEAR(pixel[3], 128, 3);
    EXPECT_GE(pixel[2], 253);  // red at full strength, not premultiplied
    EXPECT_LE(pixel[0], 2);
}

TEST_F(RenderingTest, DrawingAgainAfterAnEditShowsTheEdit) {
    // Red, green and blue squares; the green one is removed after the page was drawn (whole and
    // through an offset window), on the same page handle.
    const std::string squares = "1 0 0 rg 10 10 50 50 re f 0 1 0 rg 110 10 50 50 re f 0 0 1 rg 210 10 50 50 re f";
    DocumentPtr doc = load(one_page_pdf(squares));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    const auto window = [&] {
        BitmapPtr bitmap(FPDFBitmap_CreateEx(100, 60, FPDFBitmap_BGRA, nullptr, 0));
        FPDFBitmap_FillRect(bitmap.get(), 0, 0, 100, 60, 0xFFFFFFFF);
        FPDF_RenderPageBitmap(bitmap.get(), page.get(), -90, -720, 612, 792, 0, FPDF_ANNOT);
        const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
        return std::vector<uint8_t>(buffer, buffer + 100 * 60 * 4);
    };
    const std::vector<int> green{0, 255, 0, 255}, white{255, 255, 255, 255};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(pixel_at(render_page(page.get()), 612, 135, 792 - 35), green);
        EXPECT_EQ(pixel_at(window(), 100, 45, 37), green);
    }
    FPDF_PAGEOBJECT removed = FPDFPage_GetObject(page.get(), 1);
    ASSERT_TRUE(FPDFPage_RemoveObject(page.get(), removed));
    FPDFPageObj_Destroy(removed);
    ASSERT_TRUE(FPDFPage_GenerateContent(page.get()));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(pixel_at(render_page(page.get()), 612, 135, 792 - 35), white);
        EXPECT_EQ(pixel_at(window(), 100, 45, 37), white);
        EXPECT_EQ(pixel_at(render_page(page.get()), 612, 35, 792 - 35), std::vector<int>({0, 0, 255, 255}));
    }
}

TEST_F(RenderingTest, PagesWithLinksDrawnAgainAfterPagesAreInsertedAreTheRightPages) {
    // Three pages, each filled with its own colour and linking to the next; drawn once, then a
    // copy of the last page is inserted at the front and every page is drawn again.
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>");
    const char* colours[] = {"1 0 0", "0 1 0", "0 0 1"};
    for (int i = 0; i < 3; ++i) {
        builder.add(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " +
                                std::to_string(20 + i) + " 0 R /Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] "
                                "/Dest [" + std::to_string(10 + (i + 1) % 3) + " 0 R /Fit] >>] >>");
        builder.add_stream(20 + i, "", std::string(colours[i]) + " rg 0 0 100 100 re f");
    }
    DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
    // At another size after the insertion, so that the pages are read again rather than replayed.
    const auto colour_of_page = [&](int index, int size) {
        PagePtr page(FPDF_LoadPage(doc.get(), index));
        return pixel_at(render_page(page.get(), size, size), size, size / 2, size / 2);
    };
    const std::vector<int> red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255};
    EXPECT_EQ(colour_of_page(1, 100), green);
    EXPECT_EQ(colour_of_page(2, 100), blue);
    ASSERT_TRUE(FPDF_ImportPages(doc.get(), doc.get(), "3", 0));
    const std::vector<std::vector<int>> expected = {blue, red, green, blue};
    for (int index = 0; index < 4; ++index) EXPECT_EQ(colour_of_page(index, 50), expected[index]) << index;
}

// A page with more links than the page tree has pages is drawn with the tree mapped: every
// page object MuPDF looks up meanwhile (the page's own, a link's page number) is borrowed, not
// kept for ever (the sanitizer build finds the reference left behind when the edited document
// closes), and every page draws.
TEST_F(RenderingTest, PagesDrawnWithTheTreeMappedLeaveNoReferenceBehind) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>");
    const char* colours[] = {"1 0 0", "0 1 0", "0 0 1"};
    for (int i = 0; i < 3; ++i) {
        std::string links;
        for (int link = 0; link < 80; ++link) {
            // Links by page object and by page number, to every page.
            const std::string target = link % 2 == 0 ? std::to_string(10 + link % 3) + " 0 R" : std::to_string(link % 3);
            links += "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + target + " /Fit] >> ";
        }
        builder.add(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " +
                                std::to_string(20 + i) + " 0 R /Annots [" + links + "] >>");
        builder.add_stream(20 + i, "", std::string(colours[i]) + " rg 0 0 100 100 re f");
    }
    DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
    const std::vector<std::vector<int>> expected = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}};
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index < 3; ++index) {
            PagePtr page(FPDF_LoadPage(doc.get(), index));
            ASSERT_TRUE(page);
            EXPECT_EQ(pixel_at(render_page(page.get()), 100, 50, 50), expected[static_cast<size_t>(index)]) << index;
        }
    }
    // Saved: an edited document is dropped when it closes, not kept for reuse.
    EXPECT_FALSE(save_document(doc.get()).empty());
}

// A page with many links in a tree one branch of which is a chain of 60,000 /Pages nodes: the tree
// is not mapped (MuPDF maps it by recursing once per level, each level checking every one above
// it for a cycle), and the page is drawn.
TEST_F(RenderingTest, ADeepPageTreeIsNotMappedAndThePageIsDrawn) {
    constexpr int kChain = 60000;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 100 0 R] /Count 1 >>");
    std::string links;
    for (int link = 0; link < 80; ++link) links += "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [10 0 R /Fit] >> ";
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 20 0 R /Annots [" + links + "] >>");
    builder.add_stream(20, "", "1 0 0 rg 0 0 100 100 re f");
    for (int level = 0; level < kChain; ++level) {
        const std::string kids = level + 1 < kChain ? std::to_string(101 + level) + " 0 R" : "";
        builder.add(100 + level, "<< /Type /Pages /Kids [" + kids + "] >>");
    }
    DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
    for (int round = 0; round < 2; ++round) {
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        ASSERT_TRUE(page);
        EXPECT_EQ(pixel_at(render_page(page.get()), 100, 50, 50), (std::vector<int>{0, 0, 255, 255}));
    }
}

// Glyphs drawn again after MuPDF's own glyph cache was emptied come from the library's cache: at
// their subpixel positions, with the pixels of the first drawing; a second document using the
// same built-in font, and the first one reopened after it was closed, draw the same pixels too.
TEST_F(RenderingTest, GlyphsDrawnAgainKeepTheirPixelsAndPositions) {
    std::string lines;
    for (int i = 0; i < 12; ++i)
        lines += "BT /F1 " + std::to_string(9 + i) + ".3 Tf " + std::to_string(20 + i) + ".37 " +
                 std::to_string(760 - 60 * i) + ".61 Td (Sphinx of black quartz, judge my vow 0123456789) Tj ET ";
    // Over a megabyte of glyphs: every printable character at 80 sizes.
    std::string churn;
    for (int size = 30; size < 110; ++size)
        churn += "BT /F1 " + std::to_string(size) + " Tf 10 400 Td (!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                 "[]^_`abcdefghijklmnopqrstuvwxyz{|}~) Tj ET ";
    const std::string text_pdf = one_page_pdf(lines);
    DocumentPtr doc = load(text_pdf);
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    const std::vector<uint8_t> first = render_page(page.get(), 1224, 1584);
    {
        DocumentPtr other = load(one_page_pdf(churn));
        PagePtr other_page(FPDF_LoadPage(other.get(), 0));
        render_page(other_page.get());
        EXPECT_EQ(render_page(page.get(), 1224, 1584), first);
        DocumentPtr same_text = load(text_pdf + " ");
        PagePtr same_page(FPDF_LoadPage(same_text.get(), 0));
        EXPECT_EQ(render_page(same_page.get(), 1224, 1584), first);
    }
    page.reset();
    doc.reset();
    DocumentPtr reopened = load(text_pdf + "  ");
    PagePtr reopened_page(FPDF_LoadPage(reopened.get(), 0));
    EXPECT_EQ(render_page(reopened_page.get(), 1224, 1584), first);
}

// Glyphs under a matrix stretched far in one direction and squeezed in the other keep a small
// size while its entries pass 2^15: the glyph cache's key must hold them as they are. An em dash
// (code 0320, drawn from 0.24 to 0.313 em above its baseline) stretched 40000 times upwards from
// y = -9500 draws a bar 1.6 points wide from y = 100 to the top of the page (device rows 0 to
// 691); the same dash stretched downwards from y = 10292 draws one from y = 692 to the foot of
// the page (rows 100 to 791). Keys that lost those entries would give the second dash the pixels
// of the first one.
TEST_F(RenderingTest, GlyphsUnderExtremeMatricesDraw) {
    DocumentPtr doc = load(one_page_pdf("BT /F1 1 Tf 1.6 0 0 40000 100 -9500 Tm (\\320) Tj ET "
                                        "BT /F1 1 Tf 1.6 0 0 -40000 200 10292 Tm (\\320) Tj ET "
                                        "BT /F1 1 Tf 60000 0 0 0.000002 10 400 Tm (AAA) Tj ET "
                                        "BT /F1 1 Tf 0.000002 0 0 -60000 300 400 Tm (B) Tj ET BT /F1 24 Tf 72 72 Td (ok) Tj ET"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    const auto inked_rows = [](const std::vector<uint8_t>& pixels, int x, int from, int to) {
        int inked = 0;
        for (int y = from; y < to; ++y) inked += pixel_at(pixels, 612, x, y)[0] < 128 ? 1 : 0;
        return inked;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::vector<uint8_t> pixels = render_page(page.get());
        // The upward bar: inked above row 692 (with a margin of 5 rows at its ends), blank below.
        EXPECT_EQ(inked_rows(pixels, 100, 5, 687), 682);
        EXPECT_EQ(inked_rows(pixels, 100, 697, 792), 0);
        // The downward bar: inked below row 100, blank above.
        EXPECT_EQ(inked_rows(pixels, 200, 105, 787), 682);
        EXPECT_EQ(inked_rows(pixels, 200, 0, 95), 0);
        int inked = 0;
        for (int y = 700; y < 722; ++y)
            for (int x = 72; x < 100; ++x) inked += pixel_at(pixels, 612, x, y)[0] < 128 ? 1 : 0;
        EXPECT_GT(inked, 20);
    }
}

}  // namespace
}  // namespace CorTest
