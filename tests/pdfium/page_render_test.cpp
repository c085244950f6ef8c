/*
 * Tests render_page_to_bytes, which loads a PDF from a path or from bytes and draws one page at a
 * scale. It can draw through an optional clip window given in page points, and returns packed RGBA
 * rows from the top. The tests cover output sizes, pixel layout, failure messages and reading from
 * a file. They also check that a clipped rendering equals the same window cut from the whole page.
 * Several tests render one document repeatedly and compare against earlier results or against
 * renderings made in forked children. Anything the renderer keeps between calls must therefore
 * leave later pixels unchanged.
 */
#include "pdfium/page_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include "tests/support/pdf_builder.h"

namespace CorExtract {
namespace {

// Every page points at the same content stream 30. The kids are objects 10, 11 and so on, in page
// order.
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

// One render request and the image size expected back; a width of 0 means an empty image.
struct RenderCase {
    std::string media_box;
    float scale;
    std::vector<float> clip;  // empty: none
    int width;
    int height;
};

TEST(RenderPageTest, SizesAndClipWindows) {
    // Scale 2 on 612 x 792 gives 1224 x 1584, and 0.001 on 595 x 842 still gives 1 x 1. Clip
    // corners may come in either order, and the clip is cut to the page. So -20..10 gives 10 x 10
    // and a zero-width clip at x 300 gives one column. At x 700, beyond the page, it gives none,
    // and infinite corners give the whole page.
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
        // An empty path makes the call read the bytes in pdf; nullptr means no clip.
        ASSERT_TRUE(render_page_to_bytes("", pdf, 0, c.scale, c.clip.empty() ? nullptr : c.clip.data(), image, &error))
            << error;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // Rows are packed: the stride is four bytes a pixel with no padding.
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
    // Bytes come as R, G, B, A, and area nothing paints is opaque white.
    EXPECT_EQ(pixel(5, 5), std::vector<int>({255, 0, 0, 255}));
    EXPECT_EQ(pixel(5, 95), std::vector<int>({0, 0, 255, 255}));
    EXPECT_EQ(pixel(100, 50), std::vector<int>({255, 255, 255, 255}));
}

// One page of every kind of content the window drawing treats apart: cached glyphs, glyphs
// drawn as paths (large text), slanted and curved paths, round-capped strokes, an image and a
// shading, with a rotation or crop box from `entries`.
std::string mixed_page_pdf(const std::string& entries) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] " + entries +
                        " /Resources << /Font << /F1 20 0 R >> /Shading << /S1 21 0 R >> >> /Contents 30 0 R >>");
    builder.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add(21, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 0] /Extend [false false] "
                    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 1] /N 1 >> >>");
    // The shading is clipped to 150 x 60, the 4 x 3 inline image is hex-encoded and stretched to
    // 90 x 50 points, and the last stroke frames the page 5 points in.
    builder.add_stream(30, "",
                       "q 0 0 150 60 re W n /S1 sh Q "
                       "BT /F1 11 Tf 10 180 Td (Window edges cut through this line of text) Tj ET "
                       "BT /F1 180 Tf 0.2 g 140 20 Td (Wg) Tj ET "
                       "0 0 1 rg 20 20 m 280 170 l 40 150 l h f "
                       "1 0 0 RG 3 w 1 J 1 j 30 100 m 60 190 120 10 250 120 c S "
                       "q 90 0 0 50 180 130 cm BI /W 4 /H 3 /CS /RGB /BPC 8 /I true /F /AHx ID "
                       "ff0000 00ff00 0000ff ffff00 00ffff ff00ff 808080 102030 c0a070 00ff80 8000ff ff8000 > EI Q "
                       "0 0.5 0 RG 0.5 w 5 5 m 295 5 l 295 195 l S");
    return builder.build_classic("/Root 1 0 R");
}

TEST(RenderPageTest, ClippedRenderingsEqualTheWindowOfTheWholePage) {
    // A plain page, two rotations and a crop box with fractional edges. Scales such as 150/72 and
    // 1.37 put window edges between pixels.
    const std::vector<std::string> pages = {"", "/Rotate 90", "/Rotate 270", "/CropBox [20.5 10.25 280 190]"};
    // Among the clips are a tiny one of 0.4 x 0.1 points, one reaching far past the page and one
    // of zero size.
    const std::vector<std::vector<float>> clips = {
        {0, 0, 30, 30},            {33.3f, 47.7f, 150.25f, 120.6f}, {100.5f, 80.1f, 100.9f, 80.2f},
        {140, 5, 220, 60},         {10.1f, 150.7f, 290, 199.9f},    {200.2f, 20.3f, 260.7f, 180.1f},
        {-5, -5, 1e9f, 1e9f},      {150, 100, 150, 100},
    };
    for (const std::string& entries : pages) {
        const std::string pdf = mixed_page_pdf(entries);
        for (const float scale : {0.5f, 1.0f, 150.0f / 72.0f, 1.37f}) {
            RenderedImage whole;
            ASSERT_TRUE(render_page_to_bytes("", pdf, 0, scale, nullptr, whole, nullptr));
            for (const std::vector<float>& clip : clips) {
                RenderedImage window;
                ASSERT_TRUE(render_page_to_bytes("", pdf, 0, scale, clip.data(), window, nullptr));
                // The window's origin, as the rendering places it.
                const float x0 = std::clamp(std::min(clip[0], clip[2]), 0.0f, static_cast<float>(whole.width) / scale);
                const float y0 = std::clamp(std::min(clip[1], clip[3]), 0.0f, static_cast<float>(whole.height) / scale);
                // Multiplying in double keeps the floor from landing on the wrong side of a whole
                // pixel.
                const int left = static_cast<int>(std::floor(static_cast<double>(scale) * x0));
                const int top = static_cast<int>(std::floor(static_cast<double>(scale) * y0));
                // The window has to fit at that offset, or the row comparison below would read
                // past the whole rendering.
                ASSERT_LE(left + window.width, whole.width);
                ASSERT_LE(top + window.height, whole.height);
                bool same = true;
                for (int y = 0; y < window.height && same; ++y) {
                    // data() + offset: an empty window has no element to index.
                    const uint8_t* cut = whole.samples.data() + static_cast<size_t>(top + y) * whole.stride + 4 * left;
                    const uint8_t* row = window.samples.data() + static_cast<size_t>(y) * window.stride;
                    // Each window row is compared with the stride's worth of bytes taken from the
                    // whole page at the same offset.
                    same = std::equal(cut, cut + window.stride, row);
                }
                EXPECT_TRUE(same) << entries << " scale " << scale << " clip " << clip[0] << " " << clip[1] << " "
                                  << clip[2] << " " << clip[3];
            }
        }
    }
}

TEST(RenderPageTest, FailuresGiveTheirMessages) {
    const std::string pdf = page_pdf("0 0 612 792", "", 3);
    const float inf = std::numeric_limits<float>::infinity();
    // The document has 3 pages, so index 3 is the first out of range, and NaN fails the scale test
    // as not > 0. Scale 1e6 gives 612000000 pixels across, over the 65536 side limit. Scale 80
    // gives sides of 48960 and 63360, within that limit. Yet 48960 x 63360 x 4 is 12408422400
    // bytes, at least 2^31.
    const std::vector<std::tuple<std::string, std::string, int, float, std::string>> cases = {
        // path, data, page, scale, message
        {"", pdf, 0, 0, "scale must be > 0"},
        {"", pdf, 0, -1, "scale must be > 0"},
        {"", pdf, 0, std::nanf(""), "scale must be > 0"},
        {"", pdf, 3, 1, "page_index out of range"},
        {"", pdf, -1, 1, "page_index out of range"},
        {"/no/such/file.pdf", "", 0, 1,
         "FPDF_LoadDocument failed, error=2: the file cannot be opened: No such file or directory"},
        {"", "not a pdf", 0, 1, "FPDF_LoadDocument failed, error=3: the bytes are not a PDF"},
        // Bitmaps without bound are refused before any is made, with their size and why.
        {"", pdf, 0, inf, "FPDFBitmap_CreateEx failed: a bitmap of inf x inf pixels has a side longer than 65536 pixels"},
        {"", pdf, 0, 1e6f,
         "FPDFBitmap_CreateEx failed: a bitmap of 612000000 x 792000000 pixels has a side longer than 65536 pixels"},
        {"", pdf, 0, 80, "FPDFBitmap_CreateEx failed: a bitmap of 48960 x 63360 pixels has 2^31 bytes or more (4 a pixel)"},
    };
    for (const auto& [path, data, page, scale, message] : cases) {
        RenderedImage image;
        // Setting a stale width shows below that a failure clears the image instead of leaving it
        // as it was.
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
    // Empty data makes the call open the path. After the file is removed, the same call fails with
    // error 2.
    ASSERT_TRUE(render_page_to_bytes(path, {}, 0, 1, nullptr, image, nullptr));
    EXPECT_EQ(image.width, 50);
    std::remove(path.c_str());
    std::string error;
    EXPECT_FALSE(render_page_to_bytes(path, {}, 0, 1, nullptr, image, &error));
    EXPECT_EQ(error, "FPDF_LoadDocument failed, error=2: the file cannot be opened: No such file or directory");
}

// Drawing a page again (the same document reused from call to call) gives the pixels of the
// first drawing, whole and through windows, in any order: tiling patterns used twice (a tile
// drawn once and reused), a Type 3 glyph, a soft-masked group, text, a clip.
TEST(RenderPageTest, DrawingAgainGivesTheSamePixels) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 30 0 R /Resources << "
                    "/Pattern << /P1 31 0 R >> /Font << /F1 20 0 R /T3 22 0 R >> "
                    "/ExtGState << /G1 << /SMask << /S /Luminosity /G 32 0 R >> >> >> >> >>");
    builder.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add(22, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
                    "/CharProcs << /a 33 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                    "/Widths [10] /Resources << >> >>");
    // P1 tiles two squares, and the Type 3 glyph a is a square scaled by its 0.1 FontMatrix. The
    // red square is soft-masked by the grey Form 32, and the Clip text is cut to a 60-point
    // square.
    builder.add_stream(30, "",
                       "/Pattern cs /P1 scn 10 10 120 80 re f 160 100 120 80 re f "
                       "BT /T3 30 Tf 0 0 1 rg 150 20 Td (aaa) Tj ET "
                       "q /G1 gs 1 0 0 rg 40 110 100 70 re f Q "
                       "q 200 20 60 60 re W n BT /F1 40 Tf 190 30 Td (Clip) Tj ET Q");
    builder.add_stream(31, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 "
                           "/Resources << >>",
                       "1 0 0 rg 0 0 6 6 re f 0 0 1 rg 6 6 6 6 re f 0 g 0 0 m 12 12 l S");
    builder.add_stream(32, "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency /CS "
                           "/DeviceGray >>",
                       "0.5 g 40 110 50 70 re f 1 g 90 110 50 70 re f");
    builder.add_stream(33, "", "10 0 0 0 10 10 d1 0 0 10 10 re f");
    const std::string pdf = builder.build_classic("/Root 1 0 R");
    // The first window covers the whole page; the second has fractional corners.
    const std::vector<std::vector<float>> clips = {{0, 0, 300, 200}, {100.5f, 60.2f, 200.7f, 150.1f}, {5, 5, 40, 30}};
    for (const float scale : {1.0f, 150.0f / 72.0f}) {
        std::vector<std::vector<uint8_t>> first;
        for (int round = 0; round < 3; ++round) {
            for (size_t i = 0; i < clips.size(); ++i) {
                // The first round draws the windows before the page, the later ones after it.
                const size_t at = round == 0 ? clips.size() - 1 - i : i;
                RenderedImage image;
                ASSERT_TRUE(render_page_to_bytes("", pdf, 0, scale, clips[at].data(), image, nullptr));
                if (round == 0) {
                    first.resize(clips.size());
                    // Each round-0 rendering becomes the reference that later rounds must match
                    // for its clip.
                    first[at] = image.samples;
                } else {
                    EXPECT_EQ(image.samples, first[at]) << "scale " << scale << " round " << round << " clip " << at;
                }
            }
        }
        // The pattern reached the second square too.
        RenderedImage whole;
        ASSERT_TRUE(render_page_to_bytes("", pdf, 0, scale, nullptr, whole, nullptr));
        // Row 60 from the top is page y 140 at scale 1, inside the second square (page y
        // 100..180). x from 170 to 270 stays inside its 160..280 span.
        const auto y = static_cast<size_t>(60 * scale);
        int coloured = 0;
        for (auto x = static_cast<size_t>(170 * scale); x < static_cast<size_t>(270 * scale); ++x) {
            const uint8_t* pixel = &whole.samples[y * whole.stride + 4 * x];
            // Red and blue tile pixels have B unlike R, while white, grey and black do not. So
            // over 20 such pixels means the tile was drawn there.
            coloured += pixel[0] != pixel[2] ? 1 : 0;
        }
        EXPECT_GT(coloured, 20) << scale;
    }
}

// A page filling a rectangle with a 12-point tiling pattern, object 31, whose cell draws `cell`.
std::string pattern_page_pdf(const std::string& cell, const std::string& area = "20 20 260 160",
                             const std::string& cell_resources = "") {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Pattern << /P1 31 0 R >> "
                    ">> /Contents 30 0 R >>");
    // Font 20 is not in the page resources; a cell reaches it only when cell_resources names it.
    builder.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add_stream(30, "", "/Pattern cs /P1 scn " + area + " re f");
    builder.add_stream(31, "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 12 12] /XStep 12 /YStep 12 "
                           "/Resources << " + cell_resources + " >>",
                       cell);
    return builder.build_classic("/Root 1 0 R");
}

// A 400 x 300 image in a two-colourant DeviceN space, drawn 75 points wide: MuPDF decodes it at a
// quarter of its width for scale 1, at half of it for scale 1.5.
std::string devicen_image_pdf() {
    // A fixed seed gives the same samples in every process, which the comparison with forked
    // renderings relies on.
    std::minstd_rand noise(7);
    std::string samples;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 400; ++x) {
            // Two bytes a pixel, one per colourant: a horizontal and a vertical ramp, each with
            // noise XORed in.
            samples += static_cast<char>((x * 255 / 400) ^ static_cast<int>(noise() % 64));
            samples += static_cast<char>((y * 255 / 300) ^ static_cast<int>(noise() % 64));
        }
    }
    // compressBound leaves room for the worst case, and the string is shrunk to the size compress
    // reports.
    uLongf packed_size = compressBound(samples.size());
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(samples.data()),
             samples.size());
    packed.resize(packed_size);
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Im1 31 0 R >> "
                    ">> /Contents 30 0 R >>");
    builder.add_stream(30, "", "q 75 0 0 56 40 40 cm /Im1 Do Q");
    builder.add_stream(31, "/Type /XObject /Subtype /Image /Width 400 /Height 300 /BitsPerComponent 8 "
                           "/ColorSpace [/DeviceN [/Cyan /Spot1] /DeviceCMYK 32 0 R] /Filter /FlateDecode",
                       packed);
    // The tint transform maps inputs (c, s) to CMYK (0, c, 0, 0.7 s).
    builder.add_stream(32, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                       "{ 0.7 mul exch 0 exch 0 4 -1 roll }");
    return builder.build_classic("/Root 1 0 R");
}

// The PDF is held by pointer, so the strings it names must outlive every call made with it.
struct RenderCall {
    const std::string* pdf;
    float scale;
    std::vector<float> clip;  // empty: the whole page
};

// A failed render is reported through EXPECT, and its empty samples are still returned for the
// comparison to fail.
std::vector<uint8_t> render_call(const RenderCall& call) {
    RenderedImage image;
    EXPECT_TRUE(render_page_to_bytes("", *call.pdf, 0, call.scale, call.clip.empty() ? nullptr : call.clip.data(),
                                     image, nullptr));
    return image.samples;
}

// Each call rendered alone, in a child process forked for it (before the caller renders
// anything, the process is as a fresh one).
std::vector<std::vector<uint8_t>> render_each_alone(const std::vector<RenderCall>& calls) {
    std::vector<std::vector<uint8_t>> renderings;
    for (const RenderCall& call : calls) {
        int channel[2];
        // If pipe fails, the empty result makes the caller's size check fail.
        if (pipe(channel) != 0) return {};
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const std::vector<uint8_t> samples = render_call(call);
            for (size_t done = 0; done < samples.size();) {
                const ssize_t written = write(channel[1], samples.data() + done, samples.size() - done);
                // The child leaves through _exit, so no atexit handlers or static destructors run
                // in it. A failed write gives status 1.
                if (written <= 0) _exit(1);
                done += static_cast<size_t>(written);
            }
            _exit(0);
        }
        // The parent closes its write end, so read sees end of file once the child has exited.
        close(channel[1]);
        std::vector<uint8_t> samples;
        uint8_t block[65536];
        for (ssize_t got; (got = read(channel[0], block, sizeof block)) > 0;) samples.insert(samples.end(), block, block + got);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // A child that failed or crashed fails the test; its samples may then be short.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        renderings.push_back(std::move(samples));
    }
    return renderings;
}

// Pattern tiles, decoded images and display lists kept from one rendering to the next change no
// later rendering: a window a pattern fill crosses, then the page; a pattern whose cell lies
// outside the window; an image drawn larger, then smaller; two files whose patterns have the same
// object number.
TEST(RenderPageTest, EarlierRenderingsChangeNoLaterOne) {
    const std::string checker = pattern_page_pdf("1 0 0 rg 0 0 6 6 re f 0 0 1 rg 6 6 6 6 re f 0 g 0 0 m 12 12 l S");
    const std::string other = pattern_page_pdf("0 1 0 rg 0 0 12 12 re f 1 1 0 rg 3 3 6 6 re f");
    const std::string glyphs =
        pattern_page_pdf("BT /F1 11 Tf 1 2 Td (g) Tj ET", "120 60 60 60", "/Font << /F1 20 0 R >>");
    const std::string devicen = devicen_image_pdf();
    const std::vector<float> window{100, 50, 200, 150};
    // Each pattern file is drawn through the window before its whole page, and the DeviceN image
    // at 1.5 before 1.0. checker and other both keep their pattern at object 31. Each later call
    // thus finds whatever the earlier ones left behind.
    const std::vector<RenderCall> calls = {
        {&checker, 1.0f, window}, {&checker, 1.0f, {}},  {&glyphs, 1.0f, window}, {&glyphs, 1.0f, {}},
        {&devicen, 1.5f, {}},     {&devicen, 1.0f, {}},  {&other, 1.0f, {}},      {&checker, 2.0f, {}},
        {&other, 2.0f, window},
    };
    const std::vector<std::vector<uint8_t>> alone = render_each_alone(calls);
    ASSERT_EQ(alone.size(), calls.size());
    // Renderings in this process, after the calls before them, must equal the fresh ones byte for
    // byte.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_TRUE(render_call(calls[i]) == alone[i]) << "call " << i;
    // The windows are the pixels cut from their pages.
    for (const size_t at : {size_t{0}, size_t{2}}) {
        const std::vector<uint8_t>& page = alone[at + 1];
        size_t dark = 0;
        for (int y = 0; y < 100; ++y) {
            // A 300-point page at scale 1 has 1200-byte rows. The window 100,50..200,150 starts at
            // row 50, byte 400, and spans 400 bytes.
            const uint8_t* cut = &page[static_cast<size_t>(y + 50) * 1200 + 400];
            EXPECT_TRUE(std::equal(cut, cut + 400, &alone[at][static_cast<size_t>(y) * 400])) << at << " row " << y;
            // Counting pixels whose red byte is below 128 shows the window holds drawing and is
            // not blank.
            for (int x = 0; x < 100; ++x) dark += cut[4 * x] < 128 ? 1 : 0;
        }
        EXPECT_GT(dark, 100u) << at;
    }
}

// A page whose display list would pass its bound (a few hundred thousand strokes) is not kept
// whole in memory while a window of it is drawn: its windows, drawn once and again, are still
// the pixels cut from the whole page.
TEST(RenderPageTest, WindowsOfAPageTooLargeToRecordAreCutFromThePage) {
    std::string content = "0 0 1 RG 0.5 w ";
    // The 400000 one-point diagonal strokes cycle over the 300 x 200 grid, wrapping every 60000.
    // So each cell gets about 6.7 strokes.
    for (int i = 0; i < 400000; ++i) {
        const int x = i % 300, y = (i / 300) % 200;
        content += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 1) + " " +
                   std::to_string(y + 1) + " l S ";
    }
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 30 0 R >>");
    builder.add_stream(30, "", content);
    const std::string pdf = builder.build_classic("/Root 1 0 R");
    const float window[4] = {100, 50, 200, 150};
    RenderedImage whole;
    // The whole page is drawn first, then the window twice, so the second window follows an
    // earlier drawing of itself.
    ASSERT_TRUE(render_page_to_bytes("", pdf, 0, 1.0f, nullptr, whole, nullptr));
    for (int round = 0; round < 2; ++round) {
        RenderedImage cut;
        ASSERT_TRUE(render_page_to_bytes("", pdf, 0, 1.0f, window, cut, nullptr));
        ASSERT_EQ(cut.width, 100);
        ASSERT_EQ(cut.height, 100);
        // Window row y is page row y+50 from pixel 100, 400 bytes wide.
        for (int y = 0; y < 100; ++y)
            ASSERT_EQ(0, std::memcmp(&cut.samples[static_cast<size_t>(y) * cut.stride],
                                     &whole.samples[static_cast<size_t>(y + 50) * whole.stride + 4 * 100], 400))
                << "round " << round << " row " << y;
    }
}

}  // namespace
}  // namespace CorExtract
