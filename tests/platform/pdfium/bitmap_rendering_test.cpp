/*
 * Checks bitmap creation, rectangle fills and page rendering through the PDFium C API against
 * hand-worked strides and pixels. The rendering tests build one-page documents with the PdfiumTest
 * fixture and read single pixels back from the rendered buffers.
 */
#include <climits>

#include "tests/platform/pdfium/pdfium_test_support.h"

namespace CorTest {
namespace {

TEST(BitmapTest, CreationChoosesStrideAndRefusesWhatCannotBeAddressed) {
    // Rows round up to a multiple of 4 bytes: 10 BGR pixels need 30 bytes and get 32, and 10 gray
    // pixels get 12. Creation is refused for an empty or negative size, an unknown format, or a
    // byte count past the int range, such as 65536 × 65536 × 4 or INT_MAX × 4.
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
    // The colour reads as 0xAARRGGBB, so memory holds blue 0x33, green 0x22, red 0x11, alpha 0x80.
    // A rectangle running to INT_MAX still succeeds, clipped to the bottom-right 2 × 2 pixels.
    ASSERT_TRUE(FPDFBitmap_FillRect(bitmap.get(), 2, 2, INT_MAX, INT_MAX, 0x80112233));
    EXPECT_EQ(pixel_at(pixels, 4, 3, 3), std::vector<int>({0x33, 0x22, 0x11, 0x80}));
    EXPECT_EQ(pixel_at(pixels, 4, 1, 1), std::vector<int>({0, 0, 0, 0}));
    EXPECT_TRUE(FPDFBitmap_FillRect(bitmap.get(), -10, -10, 5, 5, 0xFFFFFFFF));  // nothing inside
}

using RenderingTest = PdfiumTest;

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
        // The row length comes from the page width after /Rotate, so the 90 and 270 cases index
        // 792-pixel rows. The second check takes a pixel far from the square, which must stay
        // opaque white.
        const int width = static_cast<int>(FPDF_GetPageWidthF(page.get()));
        const auto pixels = render_page(page.get());
        EXPECT_EQ(pixel_at(pixels, width, x, y), std::vector<int>({0, 0, 255, 255})) << entries;
        EXPECT_EQ(pixel_at(pixels, width, width / 2 + 60, 120), std::vector<int>({255, 255, 255, 255})) << entries;
    }
}

TEST_F(RenderingTest, TransparentBitmapsKeepStraightAlpha) {
    DocumentPtr doc = load(one_page_pdf("/GS1 gs 1 0 0 rg 0 0 612 792 re f", "/ExtGState << /GS1 << /ca 0.5 >> >>"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    BitmapPtr bitmap(FPDFBitmap_CreateEx(61, 79, FPDFBitmap_BGRA, nullptr, 0));  // transparent black
    FPDF_RenderPageBitmap(bitmap.get(), page.get(), 0, 0, 61, 79, 0, 0);
    // The 612 × 792 page drawn into 61 × 79 pixels is scaled by about a tenth. Pixel (30, 30) lies
    // inside the half-transparent fill, so alpha is near 128 while red stays near 255.
    const auto* pixel = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get())) + 4 * (30 * 61 + 30);
    EXPECT_NEAR(pixel[3], 128, 3);
    EXPECT_GE(pixel[2], 253);  // red at full strength, not premultiplied
    EXPECT_LE(pixel[0], 2);
}

}  // namespace
}  // namespace CorTest
