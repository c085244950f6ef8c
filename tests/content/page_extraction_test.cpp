/*
 * Tests extract_page_layout end to end on small documents built with PdfBuilder. It covers page
 * index checks, page boxes, clipping to the MediaBox, fallback pages without a catalog, Form
 * XObjects and their resources, recursion and work limits, Type3, composite and ToUnicode fonts,
 * ActualText, right-to-left order, and concurrent extraction from one document. Most checks go
 * through chars_of, which flattens blocks and lines and drops synthetic characters, or through
 * layout_plain_text on the whole layout. Positions are worked from kHalfEmFont, whose every glyph
 * is 500/1000 em wide, so at size 10 each character advances 5 units.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_layout.h"
#include "content/plain_text_layout.h"
#include "core/document_open.h"
#include "fonts/builtin_cmaps.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// Serialises the builder with build_classic and the given trailer, then opens the bytes; an empty
// trailer leaves out /Root, as the fallback test needs.
std::shared_ptr<CorPdfDocument> open_built(const PdfBuilder& builder, std::string_view trailer = "/Root 1 0 R") {
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic(trailer)));
}

// A one-page document: catalog 1, pages 2, page 3, content 4; `resources` and `page_entries`
// go into the page dictionary, further objects are added by the caller.
PdfBuilder one_page(std::string_view content, std::string_view resources = "",
                    std::string_view page_entries = "/MediaBox [0 0 612 792]") {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Resources is always written as a dictionary, even when empty, and the default page_entries
    // give the page a 612 by 792 MediaBox.
    builder.add(3, "<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " /Resources << " +
                       std::string(resources) + " >> /Contents 4 0 R >>");
    builder.add_stream(4, "", content);
    return builder;
}

// A simple font whose codes map to ASCII through WinAnsiEncoding, every glyph half an em wide.
constexpr const char* kHalfEmFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
    "/Widths [" /* 95 widths */
    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
    "500 500 500 500 500 500 500 500 500 500 500 500 500 500] >>";

// Synthetic characters are skipped, so counts and indexes in the tests refer only to glyphs the
// content actually shows.
std::vector<CorTextChar> chars_of(const CorPageLayout& layout) {
    std::vector<CorTextChar> out;
    for (const CorTextBlock& block : layout.blocks) {
        for (const CorTextLine& line : block.lines) {
            for (const CorTextChar& c : line.chars) {
                if (!c.synthetic) out.push_back(c);
            }
        }
    }
    return out;
}

std::string page_text(const std::shared_ptr<CorPdfDocument>& document, int32_t page) {
    return layout_plain_text(extract_page_layout(document, page));
}

// Compares all four coordinates of both boxes exactly, then the rotation.
void expect_boxes(const CorPageBoxes& boxes, std::array<float, 4> media, std::array<float, 4> crop, int32_t rotate) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(boxes.media_box[i], media[i]) << i;
        EXPECT_FLOAT_EQ(boxes.crop_box[i], crop[i]) << i;
    }
    EXPECT_EQ(boxes.rotate, rotate);
}

TEST(PageExtractionTest, RejectsPageIndexesOutOfRange) {
    auto document = open_built(CorTest::make_simple_document(1));
    // Index 1 is one past the only page, so it must throw like -1 and 1000, and each throw must
    // carry this exact message.
    for (int32_t index : {-1, 1, 1000}) {
        try {
            extract_page_layout(document, index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "page_index out of range");
        }
    }
    // A null document throws too, and the last line shows the failed calls leave the document
    // usable for page 0.
    EXPECT_THROW(extract_page_layout(nullptr, 0), std::runtime_error);
    EXPECT_EQ(page_text(document, 0), "Page 1");
}

TEST(PageExtractionTest, ExtractsEachPageWithItsFontData) {
    auto document = open_built(CorTest::make_simple_document(3));
    EXPECT_EQ(page_text(document, 0), "Page 1");
    EXPECT_EQ(page_text(document, 2), "Page 3");
    // Page 2 of the simple document has six shown characters. The second sits one P advance to the
    // right, 0.667 * 12 = 8.004 units past x = 72, within the 0.05 tolerance.
    const auto chars = chars_of(extract_page_layout(document, 1));
    ASSERT_EQ(chars.size(), 6u);
    EXPECT_FLOAT_EQ(chars[0].origin.x, 72);
    EXPECT_FLOAT_EQ(chars[0].origin.y, 720);
    EXPECT_FLOAT_EQ(chars[0].size, 12);
    EXPECT_EQ(chars[0].font.view(), "F1");
    EXPECT_NEAR(chars[1].origin.x, 72 + 0.667 * 12, 0.05);  // Helvetica's P is 667 units wide
    EXPECT_EQ(chars[0].serif, 0);
}

TEST(PageExtractionTest, LayoutHoldsThePageBoxes) {
    struct Case {
        const char* name;
        const char* page_entries;
        std::array<float, 4> media, crop;
        int32_t rotate;
    };
    // Without a CropBox, the crop box reported equals the MediaBox; /Rotate comes back as written.
    const Case cases[] = {
        {"MediaBox only", "/MediaBox [0 0 612 792]", {0, 0, 612, 792}, {0, 0, 612, 792}, 0},
        {"CropBox inside", "/MediaBox [0 0 612 792] /CropBox [10 10 600 780]", {0, 0, 612, 792}, {10, 10, 600, 780}, 0},
        {"rotated", "/MediaBox [0 0 612 792] /Rotate 90", {0, 0, 612, 792}, {0, 0, 612, 792}, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder = one_page("BT /F1 10 Tf 100 100 Td (Ab) Tj ET", "/Font << /F1 5 0 R >>", c.page_entries);
        builder.add(5, kHalfEmFont);
        const CorPageLayout layout = extract_page_layout(open_built(builder), 0);
        expect_boxes(layout.boxes, c.media, c.crop, c.rotate);
        // Characters stay in PDF user space whatever the rotation.
        const auto chars = chars_of(layout);
        ASSERT_EQ(chars.size(), 2u);
        EXPECT_FLOAT_EQ(chars[0].origin.x, 100);
        // The second glyph is 500/1000 em * 10 = 5 units after the first at 100.
        EXPECT_FLOAT_EQ(chars[1].origin.x, 105);
        EXPECT_FLOAT_EQ(chars[1].origin.y, 100);
    }
}

TEST(PageExtractionTest, EmptyOrMissingContentGivesNoBlocks) {
    PdfBuilder empty = one_page("");
    // An empty content stream still yields the MediaBox as both boxes, since no CropBox or
    // rotation is given.
    const CorPageLayout layout = extract_page_layout(open_built(empty), 0);
    EXPECT_TRUE(layout.blocks.empty());
    expect_boxes(layout.boxes, {0, 0, 612, 792}, {0, 0, 612, 792}, 0);

    // Here /Contents names object 9, which does not exist, and the page has no MediaBox; the
    // result must still be an empty layout, not an error.
    PdfBuilder missing;
    missing.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    missing.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    missing.add(3, "<< /Type /Page /Parent 2 0 R /Contents 9 0 R >>");
    EXPECT_TRUE(extract_page_layout(open_built(missing), 0).blocks.empty());
}

TEST(PageExtractionTest, TheMediaBoxClipsText) {
    // Td is relative to the line start: Left starts at -100 and ends at -80, In starts at 100, and
    // Right starts at 800, so only In lies inside 0 to 612.
    PdfBuilder builder = one_page("BT /F1 10 Tf -100 100 Td (Left) Tj 200 0 Td (In) Tj 700 0 Td (Right) Tj ET",
                                  "/Font << /F1 5 0 R >>");
    builder.add(5, kHalfEmFont);
    EXPECT_EQ(page_text(open_built(builder), 0), "In");
}

TEST(PageExtractionTest, FallbackPagesUseTheDefaultBoxes) {
    // No catalog: the pages are the streams that look like text content.
    PdfBuilder builder;
    builder.add_stream(1, "", "BT /F1 12 Tf 72 720 Td (Hi) Tj 600 0 Td (X) Tj ET");
    auto document = open_built(builder, "");
    ASSERT_EQ(count_pages(*document), 1);
    const CorPageLayout layout = extract_page_layout(document, 0);
    // A fallback page has no page dictionary, so both boxes are 595 by 842 and the rotation is 0.
    expect_boxes(layout.boxes, {0, 0, 595, 842}, {0, 0, 595, 842}, 0);
    const auto chars = chars_of(layout);
    ASSERT_EQ(chars.size(), 2u);  // the X at x = 672 is outside the default MediaBox
    EXPECT_EQ(chars[0].codepoint, 'H');  // no resources: the stand-in for a missing font reads it
    EXPECT_FLOAT_EQ(chars[0].origin.x, 72);
}

TEST(PageExtractionTest, FormXObjectsWithTheirOwnResourcesAndNesting) {
    PdfBuilder builder =
        one_page("q 1 0 0 1 100 500 cm /Fm Do Q /Img Do BT /F1 10 Tf 100 100 Td (Page) Tj ET",
                 "/Font << /F1 5 0 R >> /XObject << /Fm 6 0 R /Img 8 0 R >>");
    builder.add(5, kHalfEmFont);
    // The page's cm moves the Form to 100, 500 and its /Matrix adds 50 upward, so its text at 0 0
    // lands at 100, 550. Inner's -100 offset puts its text at 100, 450.
    builder.add_stream(6,
                       "/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Matrix [1 0 0 1 0 50] "
                       "/Resources << /Font << /F9 5 0 R >> /XObject << /Inner 7 0 R >> >>",
                       "BT /F9 10 Tf 0 0 Td (Form) Tj ET /Inner Do");
    // No resources of its own: it inherits its parent's font F9.
    builder.add_stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 500 500]", "BT /F9 10 Tf 0 -100 Td (Inner) Tj ET");
    // An image XObject is drawn through the same Do operator but adds no text.
    builder.add_stream(8, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "\xFF");
    const auto layout = extract_page_layout(open_built(builder), 0);
    // The three texts come out as separate blocks: the Form's, then Inner's, then the page's own.
    EXPECT_EQ(layout_plain_text(layout), "Form\n\nInner\n\nPage");
    const auto chars = chars_of(layout);
    ASSERT_FALSE(chars.empty());
    EXPECT_FLOAT_EQ(chars[0].origin.x, 100);
    EXPECT_FLOAT_EQ(chars[0].origin.y, 550);
    // The character carries the resource name the Form used, F9, not a name from the page's
    // resources.
    EXPECT_EQ(chars[0].font.view(), "F9");
}

TEST(PageExtractionTest, AFormDrawnInsideItselfStopsThereAsReadersStop) {
    // The page draws A, B and S; A and B draw each other and S draws itself. Readers draw each
    // Form once on a path and stop at the repeat: "a b" for A, "b a" for B, "s" for S.
    PdfBuilder builder = one_page("q 1 0 0 1 0 600 cm /A Do Q q 1 0 0 1 0 400 cm /B Do Q q 1 0 0 1 0 200 cm /S Do Q",
                                  "/Font << /F1 5 0 R >> /XObject << /A 6 0 R /B 7 0 R /S 8 0 R >>");
    builder.add(5, kHalfEmFont);
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> ";
    builder.add_stream(6, form + "/XObject << /B 7 0 R >> >>", "BT /F1 10 Tf 100 100 Td (a) Tj ET /B Do");
    builder.add_stream(7, form + "/XObject << /A 6 0 R >> >>", "BT /F1 10 Tf 150 100 Td (b) Tj ET /A Do");
    builder.add_stream(8, form + "/XObject << /S 8 0 R >> >>", "BT /F1 10 Tf 100 100 Td (s) Tj ET /S Do");
    // Each top-level Do gives its own block. On A's path a is drawn before b, on B's path b comes
    // before a, and S shows s once.
    EXPECT_EQ(page_text(open_built(builder), 0), "a\nb\n\nb\na\n\ns");
}

TEST(PageExtractionTest, FormsDrawnTwicePerLevelAreBounded) {
    // Form k draws Form k - 1 twice; the page draws the top one, so the leaf sits at the
    // deepest level that is interpreted. Without a bound: 2^31 runs of the leaf.
    constexpr int kLevels = 31;
    PdfBuilder builder = one_page("/X Do BT /F1 10 Tf 300 300 Td (End) Tj ET",
                                  "/Font << /F1 5 0 R >> /XObject << /X " + std::to_string(100 + kLevels) + " 0 R >>");
    builder.add(5, kHalfEmFont);
    builder.add_stream(100, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 5 0 R >> >>",
                       "BT /F1 10 Tf 100 100 Td (A) Tj ET");
    // Objects 101 to 131 each name the previous one as /X and draw it twice. Object 131 is what
    // the page's /X names, and 100 is the leaf with the single A.
    for (int level = 1; level <= kLevels; ++level) {
        builder.add_stream(100 + level,
                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 5 0 R >> "
                           "/XObject << /X " + std::to_string(100 + level - 1) + " 0 R >> >>",
                           "/X Do /X Do");
    }
    // A smaller allowance than a page's default keeps the test quick; the bound works the same.
    const auto chars = chars_of(extract_page_layout(open_built(builder), 0, kMaxPageWork / 32));
    // Every run of the leaf draws the same glyph at the same place, so one character remains;
    // the work allowance ends the page before the Forms or the page's own text are done.
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].codepoint, 'A');
}

TEST(PageExtractionTest, Type3FontsUseTheirWidthsAndEncoding) {
    PdfBuilder builder = one_page("BT /T3 10 Tf 100 100 Td (ABA) Tj ET", "/Font << /T3 5 0 R >>");
    builder.add(5,
                "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                "/CharProcs 6 0 R /Encoding << /Type /Encoding /Differences [65 /A /B] >> /FirstChar 65 "
                "/LastChar 66 /Widths [500 250] /Resources << >> >>");
    builder.add(6, "<< /A 7 0 R /B 8 0 R >>");
    builder.add_stream(7, "", "500 0 0 0 500 700 d1 0 0 500 700 re f");
    builder.add_stream(8, "", "250 0 0 0 250 700 d1 0 0 250 700 re f");
    // With FontMatrix 0.001 and widths 500 and 250 at size 10, A advances 5 units and B 2.5, so
    // the origins are 100, 105 and 107.5.
    const auto layout = extract_page_layout(open_built(builder), 0);
    EXPECT_EQ(layout_plain_text(layout), "ABA");
    const auto chars = chars_of(layout);
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_FLOAT_EQ(chars[1].origin.x, 105);
    EXPECT_FLOAT_EQ(chars[2].origin.x, 107.5f);
}

// The CID of a character in the Adobe-Japan1 collection, found through the built-in map.
int32_t japan1_cid_of(int32_t codepoint) {
    // Scans the collection's Unicode map for a CID whose text is exactly this one codepoint. It
    // returns -1 when there is none, which the caller's ASSERT_GT rejects along with CID 0.
    for (const auto& [cid, text] : get_collection_unicode_cmap("Adobe-Japan1")) {
        if (text.size() == 1 && text[0] == codepoint) return cid;
    }
    return -1;
}

TEST(PageExtractionTest, CompositeFontsMapCidsThroughTheirCollection) {
    const int32_t nichi = japan1_cid_of(0x65E5);
    const int32_t hon = japan1_cid_of(0x672C);
    ASSERT_GT(nichi, 0);
    ASSERT_GT(hon, 0);
    char hex[16];
    // Identity-H makes each two-byte code its CID, so the string shows the two CIDs in turn, four
    // hex digits each.
    std::snprintf(hex, sizeof hex, "<%04X%04X>", nichi, hon);
    PdfBuilder builder = one_page(std::string("BT /C0 10 Tf 100 100 Td ") + hex + " Tj ET", "/Font << /C0 5 0 R >>");
    builder.add(5,
                "<< /Type /Font /Subtype /Type0 /BaseFont /TestMincho-Regular /Encoding /Identity-H "
                "/DescendantFonts [6 0 R] >>");
    builder.add(6,
                "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TestMincho-Regular /CIDSystemInfo << /Registry "
                "(Adobe) /Ordering (Japan1) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 >>");
    builder.add(7,
                "<< /Type /FontDescriptor /FontName /TestMincho-Regular /Flags 4 /FontBBox [0 -120 1000 880] "
                "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>");
    const auto layout = extract_page_layout(open_built(builder), 0);
    EXPECT_EQ(layout_plain_text(layout), "\xE6\x97\xA5\xE6\x9C\xAC");  // 日本
    const auto chars = chars_of(layout);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_FLOAT_EQ(chars[1].origin.x, 110);  // /DW 1000: one em per glyph
    // Ascent 880 in the descriptor, in thousandths of an em, gives an ascender of 0.88.
    EXPECT_NEAR(chars[0].ascender, 0.88, 1e-5);
}

TEST(PageExtractionTest, ActualTextReplacesTheShownGlyphs) {
    PdfBuilder builder = one_page(
        "BT /F1 10 Tf 100 100 Td /Span << /ActualText (Hello) >> BDC (H3ll0) Tj EMC ( world) Tj ET",
        "/Font << /F1 5 0 R >>");
    builder.add(5, kHalfEmFont);
    // The span's five glyphs, H3ll0, give way to the ActualText. The text ( world) after EMC is
    // read from its own glyphs, leading space included.
    EXPECT_EQ(page_text(open_built(builder), 0), "Hello world");
}

TEST(PageExtractionTest, RightToLeftLinesComeOutInReadingOrder) {
    // Hebrew shalom drawn left to right in visual order (final mem first), as producers do.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Test def "
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "4 beginbfchar <61> <05E9> <62> <05DC> <63> <05D5> <64> <05DD> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Codes a to d map to shin, lamed, vav and final mem. The content shows dcba, so the glyphs
    // run from final mem to shin, left to right, and the expected text is their reverse.
    PdfBuilder builder = one_page("BT /F1 10 Tf 100 100 Td (dcba) Tj ET", "/Font << /F1 5 0 R >>");
    builder.add(5,
                "<< /Type /Font /Subtype /Type1 /BaseFont /Plain /FirstChar 97 /LastChar 100 "
                "/Widths [500 500 500 500] /ToUnicode 6 0 R >>");
    builder.add_stream(6, "", cmap);
    EXPECT_EQ(page_text(open_built(builder), 0), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // shin lamed vav final-mem
}

TEST(PageExtractionTest, PagesExtractedConcurrentlyMatchPagesExtractedOneByOne) {
    constexpr int kPages = 12;
    auto build = [] {
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int i = 0; i < kPages; ++i) kids += std::to_string(10 + 3 * i) + " 0 R ";
        // Pages are objects 10, 13, 16 and so on, each followed by its content stream at page + 1.
        builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                           " /MediaBox [0 0 612 792] >>");
        builder.add(3, kHalfEmFont);
        builder.add(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
        // The Form's F3 is a font no page lists itself.
        builder.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic >>");
        builder.add_stream(5,
                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F2 4 0 R "
                           "/F3 6 0 R >> >>",
                           "BT /F2 9 Tf 50 50 Td (Shared form) Tj /F3 9 Tf 0 -20 Td (Italic) Tj ET");
        for (int i = 0; i < kPages; ++i) {
            const int page = 10 + 3 * i;
            // Odd pages bind F1 to the half-em font, object 3, and also list F2. Even pages bind
            // F1 to Helvetica-Bold, object 4, and list no F2, so the same name means different
            // fonts from page to page.
            const char* fonts = i % 2 ? "/F1 3 0 R /F2 4 0 R" : "/F1 4 0 R";
            builder.add(page, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + std::string(fonts) +
                                  " >> /XObject << /Fm 5 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
            // The extra text at 72, 600 is drawn on every page whose index is not a multiple of 3,
            // using F2, which even pages such as 2 and 4 do not list.
            builder.add_stream(page + 1, "",
                               "BT /F1 11 Tf 72 700 Td (Page " + std::to_string(i) + " text) Tj ET /Fm Do " +
                                   (i % 3 ? "BT /F2 8 Tf 72 600 Td (more) Tj ET" : ""));
        }
        return open_built(builder);
    };

    // The reference results come from a document of their own, so the shared document below starts
    // with no page extracted yet.
    auto sequential_document = build();
    std::vector<CorPageLayout> expected;
    for (int i = 0; i < kPages; ++i) expected.push_back(extract_page_layout(sequential_document, i));

    auto shared_document = build();
    // results is sized before the threads start, so each worker writes only its own slot and the
    // vector never grows during the run.
    std::vector<CorPageLayout> results(kPages);
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            // The atomic counter hands each page index to exactly one worker; a worker stops at
            // the first index at or past kPages.
            for (int i = next++; i < kPages; i = next++) results[i] = extract_page_layout(shared_document, i);
        });
    }
    for (std::thread& worker : workers) worker.join();

    for (int i = 0; i < kPages; ++i) {
        SCOPED_TRACE(i);
        const auto want = chars_of(expected[i]);
        const auto got = chars_of(results[i]);
        ASSERT_EQ(got.size(), want.size());
        // Coordinates are compared exactly: the same inputs must give the same floats whichever
        // thread extracted the page.
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].codepoint, want[k].codepoint);
            EXPECT_EQ(got[k].origin.x, want[k].origin.x);
            EXPECT_EQ(got[k].origin.y, want[k].origin.y);
            EXPECT_EQ(got[k].quad.ur.x, want[k].quad.ur.x);
            EXPECT_EQ(got[k].bold, want[k].bold);
            EXPECT_EQ(got[k].font.view(), want[k].font.view());
        }
        EXPECT_EQ(layout_plain_text(results[i]), layout_plain_text(expected[i]));
    }
}

}  // namespace
