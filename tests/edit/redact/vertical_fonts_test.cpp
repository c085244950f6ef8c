// Vertical fonts: which fonts write vertically, their /DW2 and /W2 metrics, and the redaction of
// their glyphs, which the content walk places, tested and carried down the y axis.
#include "edit/redact/vertical_fonts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "content/content_walk.h"
#include "edit/redact/glyph_redaction.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

TEST(VerticalFonts, WhichFontsAndTheirMetrics) {
    PdfBuilder builder = CorTest::make_simple_document(1);
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [30 0 R] /Encoding ";
    builder.add(20, type0 + "/Identity-V >>");
    builder.add(21, type0 + "/UniJIS-UCS2-H >>");
    builder.add(22, type0 + "/V >>");
    builder.add(23, type0 + "24 0 R >>");
    builder.add_stream(24, "/Type /CMap", "/CMapName /Custom def /WMode 1 def begincmap endcmap");
    builder.add(25, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The program's /WMode is read as a token: not inside a longer name, a comment or a string.
    builder.add(26, type0 + "27 0 R >>");
    builder.add_stream(27, "/Type /CMap", "% /WMode 1\n/WModeX 1 def (/WMode 1) pop /WMode 0 def begincmap endcmap");
    builder.add(30, "<< /Type /Font /Subtype /CIDFontType0 /DW2 [900 -1100] /W2 [10 [-500 100 800 -600 200 700] "
                    "20 29 -2000 300 600] >>");
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    const CorVerticalFontsByName fonts = load_vertical_fonts(
        *document,
        read_resource_objects(
            *document, "<< /Font << /IdV 20 0 R /H 21 0 R /V 22 0 R /Embedded 23 0 R /Latin 25 0 R /Tokens 26 0 R >> >>")
            ->fonts);
    EXPECT_EQ(fonts.size(), 3u);
    for (const char* name : {"IdV", "V", "Embedded"}) EXPECT_TRUE(fonts.contains(name)) << name;

    // /W2 is read for every vertical font and looked up by CID (the redaction walk gives the CID
    // of each code, see CorWidthMap::glyph_key); /DW2 applies to the CIDs it leaves out.
    struct Case {
        const char* font;
        uint32_t cid;
        float advance, origin_x, origin_y;
    };
    const Case cases[] = {{"IdV", 10, -0.5f, 0.1f, 0.8f},  {"IdV", 11, -0.6f, 0.2f, 0.7f},
                          {"IdV", 12, -1.1f, 0.25f, 0.9f}, {"IdV", 25, -2.0f, 0.3f, 0.6f},
                          {"IdV", 30, -1.1f, 0.25f, 0.9f}, {"Embedded", 10, -0.5f, 0.1f, 0.8f},
                          {"Embedded", 12, -1.1f, 0.25f, 0.9f}};
    for (const Case& test : cases) {
        float advance = 0, origin_x = 0, origin_y = 0;
        vertical_glyph_metrics(*fonts.at(test.font), test.cid, 0.5f, advance, origin_x, origin_y);
        EXPECT_FLOAT_EQ(advance, test.advance) << test.font << " " << test.cid;
        EXPECT_FLOAT_EQ(origin_x, test.origin_x) << test.font << " " << test.cid;
        EXPECT_FLOAT_EQ(origin_y, test.origin_y) << test.font << " " << test.cid;
    }
}

TEST(VerticalFonts, AW2EntryThatFitsNoFormLosesOnlyItself) {
    // Strings stand among the entries: the entries after each still give their CIDs' metrics.
    PdfBuilder builder = CorTest::make_simple_document(1);
    builder.add(20, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [30 0 R] /Encoding /Identity-V >>");
    builder.add(30, "<< /Type /Font /Subtype /CIDFontType0 /DW2 [900 -1100] /W2 [(bad) 10 [-500 100 800] "
                    "20 29 -2000 300 600 (x) 40 41 -300 0 0] >>");
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    const CorVerticalFontsByName fonts =
        load_vertical_fonts(*document, read_resource_objects(*document, "<< /Font << /V 20 0 R >> >>")->fonts);
    ASSERT_TRUE(fonts.contains("V"));
    float advance = 0, origin_x = 0, origin_y = 0;
    vertical_glyph_metrics(*fonts.at("V"), 10, 0.5f, advance, origin_x, origin_y);
    EXPECT_FLOAT_EQ(advance, -0.5f);
    vertical_glyph_metrics(*fonts.at("V"), 25, 0.5f, advance, origin_x, origin_y);
    EXPECT_FLOAT_EQ(advance, -2.0f);
    EXPECT_FLOAT_EQ(origin_y, 0.6f);
    vertical_glyph_metrics(*fonts.at("V"), 41, 0.5f, advance, origin_x, origin_y);
    EXPECT_FLOAT_EQ(advance, -0.3f);
    vertical_glyph_metrics(*fonts.at("V"), 37, 0.5f, advance, origin_x, origin_y);
    EXPECT_FLOAT_EQ(advance, -1.1f);  // no entry: /DW2
}

TEST(VerticalFonts, GlyphWalkMovesDownAndCarriesThePenOverWhatGoes) {
    // Font V: two bytes per code, 1 em wide, ascent 0.8, descent -0.2, advancing 1 em down with
    // its vertical origin 0.88 em above the baseline. At size 10 with a character spacing of 2
    // from (100, 500), glyph i hangs from y = 500 - 8 i: it is drawn over x 95 to 105 and
    // y 489.2 - 8 i to 499.2 - 8 i, pdftotext boxes it at the pen (x 100 to 110, y 500 - 8 i
    // to 510 - 8 i), and extraction reports it at x 100 + 12 i to 110 + 12 i, y 498 to 508,
    // where nothing of it is drawn. Tested boxes lose a tenth on each side.
    CorFontMaps maps;
    maps.widths["V"] = std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 1.0f}});
    maps.code_bytes["V"] = 2;
    maps.font_metrics["V"] = CorFontVerticalMetrics{};
    const CorVerticalFontsByName vertical{{"V", std::make_shared<const CorVerticalFont>()}};
    const std::vector<uint8_t> text{0, 'A', 0, 'B', 0, 'C'};
    struct Case {
        const char* name;
        CorRect rect;
        std::vector<CorTjElement> expected;
    };
    const Case cases[] = {
        {"as drawn", {99, 485, 100, 486}, {{kTjString, {0, 'A'}, 0}, {kTjNumber, {}, 800}, {kTjString, {0, 'C'}, 0}}},
        // B's box at the pen drawn in by a tenth of an em; its middle alone takes nothing.
        {"at the pen", {101, 493, 109, 501}, {{kTjString, {0, 'A'}, 0}, {kTjNumber, {}, 800}, {kTjString, {0, 'C'}, 0}}},
        {"middle of the box at the pen", {104, 496, 106, 498}, {{kTjString, text, 0}}},
        // A box of the column to the right, reaching 4 pt into B's side short of its axis (x 100).
        {"beside the column", {103, 485, 108, 486}, {{kTjString, text, 0}}},
        // A column's box to the right runs down across extraction's line, over B's middle there.
        {"down across the line", {115, 470, 117, 505}, {{kTjString, text, 0}}},
        {"neither", {140, 472, 141, 473}, {{kTjString, text, 0}}},
        // Where extraction reports B, on the line beside the column's top: nothing is drawn there.
        {"only where extracted", {115, 503, 117, 504}, {{kTjString, text, 0}}},
    };
    for (const Case& test : cases) {
        CorGraphicsState state;
        state.font = select_font(maps, &vertical, "V");
        state.text.font_name = "V";
        state.text.font_size = 10;
        state.text.char_spacing = 2;  // moves the pen 2 up per glyph
        state.text.tm = state.text.tlm = CorMatrix{1, 0, 0, 1, 100, 500};
        CorGlyphSelection selection;
        selection.rects = {&test.rect, 1};
        CorPageWork work;
        const std::vector<CorTjElement> elements = redact_glyphs(text, state, work, selection);
        ASSERT_EQ(elements.size(), test.expected.size()) << test.name;
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].kind, test.expected[i].kind) << test.name << " " << i;
            EXPECT_EQ(elements[i].bytes, test.expected[i].bytes) << test.name << " " << i;
            EXPECT_FLOAT_EQ(elements[i].number, test.expected[i].number) << test.name << " " << i;
        }
        // The pen went down 3 x (10 - 2).
        EXPECT_FLOAT_EQ(state.text.tm.f, 476) << test.name;
        EXPECT_FLOAT_EQ(state.text.tm.e, 100) << test.name;
    }
}

}  // namespace
