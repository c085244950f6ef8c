#include "pdfium/page_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "tests/support/pdf_builder.h"

namespace CorExtract {
namespace {

std::string page_pdf(const std::string& media_box, const std::string& content, int pages = 1) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int i = 0; i < pages; ++i)
        builder.add(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box + "] /Contents 30 0 R >>");
    builder.add_stream(30, "", content);
    return builder.build_classic("/Root 1 0 R");
}

struct RenderCase {
    std::string media_box;
    float scale;
    std::vector<float> clip;  // empty: none
    int width;
    int height;
};

TEST(RenderPageTest, SizesAndClipWindows) {
    const std::vector<RenderCase> cases = {
        {"0 0 612 792", 1, {}, 612, 792},
        {"0 0 612 792", 2, {}, 1224, 1584},
        {"0 0 595 842", 0.001f, {}, 1, 1},
        {"0 0 612 792", 2, {0, 0, 100, 50}, 200, 100},
        {"0 0 612 792", 2, {100, 50, 0, 0}, 200, 100},
        {"0 0 612 792", 1, {-20, -20, 10, 10}, 10, 10},
        {"0 0 612 792", 1, {300, 10, 300, 20}, 1, 10},
        {"0 0 612 792", 1, {700, 10, 700, 20}, 0, 10},
        {"0 0 612 792", 1, {0, 0, 1e30f, std::numeric_limits<float>::infinity()}, 612, 792},
    };
    for (const RenderCase& c : cases) {
        const std::string pdf = page_pdf(c.media_box, "");
        RenderedImage image;
        std::string error;
        ASSERT_TRUE(render_page_to_bytes("", pdf, 0, c.scale, c.clip.empty() ? nullptr : c.clip.data(), image, &error))
            << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.stride, c.width * 4);
        EXPECT_EQ(image.channels, 4);
        EXPECT_EQ(image.samples.size(), static_cast<size_t>(c.width) * c.height * 4);
    }
}

TEST(RenderPageTest, SamplesAreRgbaFromTheTopWithWhiteBackground) {
    // Red at the top left of the page, blue at the bottom left.
    const std::string pdf = page_pdf("0 0 200 100", "1 0 0 rg 0 90 10 10 re f 0 0 1 rg 0 0 10 10 re f");
    RenderedImage image;
    ASSERT_TRUE(render_page_to_bytes("", pdf, 0, 1, nullptr, image, nullptr));
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &image.samples[static_cast<size_t>(y) * image.stride + 4 * x];
        return std::vector<int>({p[0], p[1], p[2], p[3]});
    };
    EXPECT_EQ(pixel(5, 5), std::vector<int>({255, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 95), std::vector<int>({0, 0, 255, 255}));
    EXPECT_EQ(pixel(100, 50), std::vector<int>({255, 255, 255, 255}));
}

TEST(RenderPageTest, FailuresGiveTheirMessages) {
    const std::string pdf = page_pdf("0 0 612 792", "", 3);
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::tuple<std::string, std::string, int, float, std::string>> cases = {
        // path, data, page, scale, message
        {"", pdf, 0, 0, "scale must be > 0"},
        {"", pdf, 0, -1, "scale must be > 0"},
        {"", pdf, 0, std::nanf(""), "scale must be > 0"},
        {"", pdf, 3, 1, "page_index out of range"},
        {"", pdf, -1, 1, "page_index out of range"},
        {"/no/such/file.pdf", "", 0, 1, "FPDF_LoadDocument failed, error=2"},
        {"", "not a pdf", 0, 1, "FPDF_LoadDocument failed, error=3"},
        // Bitmaps without bound are refused before any is made.
        {"", pdf, 0, inf, "FPDFBitmap_CreateEx failed"},
        {"", pdf, 0, 1e6f, "FPDFBitmap_CreateEx failed"},
        {"", pdf, 0, 100, "FPDFBitmap_CreateEx failed"},
    };
    for (const auto& [path, data, page, scale, message] : cases) {
        RenderedImage image;
        image.width = 5;
        std::string error;
        EXPECT_FALSE(render_page_to_bytes(path, data, page, scale, nullptr, image, &error)) << message;
        EXPECT_EQ(error, message);
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.samples.empty());
    }
}

TEST(RenderPageTest, ReadsTheFileWhenThereAreNoBytes) {
    const std::string path = testing::TempDir() + "render_page_test.pdf";
    std::ofstream(path, std::ios::binary) << page_pdf("0 0 50 60", "");
    RenderedImage image;
    ASSERT_TRUE(render_page_to_bytes(path, {}, 0, 1, nullptr, image, nullptr));
    EXPECT_EQ(image.width, 50);
    std::remove(path.c_str());
    std::string error;
    EXPECT_FALSE(render_page_to_bytes(path, {}, 0, 1, nullptr, image, &error));
    EXPECT_EQ(error, "FPDF_LoadDocument failed, error=2");
}

}  // namespace
}  // namespace CorExtract
