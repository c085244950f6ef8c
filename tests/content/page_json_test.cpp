/*
 * Checks the page JSON tree and text writers on small hand-built layouts, and the plain-text
 * layout on the same blocks. make_line, make_block and letter_page build a layout from scratch:
 * glyphs 5 units wide on one baseline, a block box that encloses its lines, and a Letter page
 * whose MediaBox and CropBox agree. Each test reads back the tree from build_page_json, parses the
 * text from page_json_text, or compares layout_plain_text with an expected string. Key order is
 * checked as the iteration order of the library's objects, which keep their keys sorted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/page_json.h"
#include "content/plain_text_layout.h"
#include "content/utf8.h"

namespace {

using namespace CorExtract;
using nlohmann::json;

// A line of 10-point glyphs, 5 units apart from x at baseline y, in font F1.
CorTextLine make_line(std::u32string_view text, float x = 0, float y = 700, bool joined = false,
                      std::string_view font = "F1") {
    CorTextLine line;
    // Horizontal, left to right; TreeKeysAndValues expects this back as dir [1.0, 0.0].
    line.dir = {1, 0};
    line.joined = joined;
    const CorFontName name = make_font_name(font);
    for (char32_t codepoint : text) {
        CorTextChar ch;
        ch.codepoint = static_cast<int32_t>(codepoint);
        ch.font = name;
        ch.size = 10;
        ch.color = 0x336699;
        ch.origin = {x, y};
        // Corners run top-left, top-right, bottom-left, bottom-right: 8 above the baseline and 2
        // below, 5 wide, so each glyph box is 5 by 10.
        ch.quad = {{x, y + 8}, {x + 5, y + 8}, {x, y - 2}, {x + 5, y - 2}};
        line.chars.push_back(ch);
        // Advance by exactly the glyph width, so glyphs touch and x ends at the right edge of the
        // last glyph.
        x += 5;
    }
    // The box runs from the first origin to the final x: "ab" at x 10, y 700 gives {10, 698, 20,
    // 708}. Empty text leaves the default box.
    if (!line.chars.empty()) line.bbox = {line.chars.front().origin.x, y - 2, x, y + 8};
    return line;
}

CorTextBlock make_block(std::vector<CorTextLine> lines) {
    CorTextBlock block;
    block.lines = std::move(lines);
    if (!block.lines.empty()) {
        // Start from the first line's box rather than from zeros, so a block away from the origin
        // is not stretched out to it.
        block.bbox = block.lines.front().bbox;
        for (const CorTextLine& line : block.lines) {
            block.bbox.x0 = std::min(block.bbox.x0, line.bbox.x0);
            block.bbox.y0 = std::min(block.bbox.y0, line.bbox.y0);
            block.bbox.x1 = std::max(block.bbox.x1, line.bbox.x1);
            block.bbox.y1 = std::max(block.bbox.y1, line.bbox.y1);
        }
    }
    return block;
}

CorPageLayout letter_page(std::vector<CorTextBlock> blocks) {
    CorPageLayout layout;
    layout.blocks = std::move(blocks);
    // Both boxes get the Letter size, so with no rotation the page reports 612 by 792 and y is
    // flipped against 792.
    const float letter[4] = {0, 0, 612, 792};
    for (int i = 0; i < 4; ++i) layout.boxes.media_box[i] = layout.boxes.crop_box[i] = letter[i];
    return layout;
}

// nlohmann::json stores object keys in a sorted map, so this lists them alphabetically, and the
// key tests expect that order.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// A default layout reports 595 by 842, and whole numbers are written with a trailing .0, as the
// library's dump writes them.
TEST(PageJson, EmptyPageText) {
    EXPECT_EQ(page_json_text(CorPageLayout{}, 0, false, false),
              R"({"blocks":[],"height":842.0,"page_num":0,"width":595.0})");
}

struct PageSizeCase {
    const char* name;
    float media[4];
    float crop[4];
    int32_t rotate;
    double width;
    double height;
};

TEST(PageJson, PageSizeFromTheVisibleBox) {
    // The visible box is the CropBox within the MediaBox, as pdfinfo gives the page size. Boxes
    // come here with their corners in order, as read_page_boxes puts them.
    const std::vector<PageSizeCase> cases = {
        {"A4", {0, 0, 595, 842}, {0, 0, 595, 842}, 0, 595, 842},
        {"A4 turned a quarter", {0, 0, 595, 842}, {0, 0, 595, 842}, 90, 842, 595},
        {"crop box larger than media box", {0, 0, 100, 100}, {-50, -50, 250, 150}, 0, 100, 100},
        {"crop box reaching past two edges", {0, 0, 612, 792}, {-20, -40, 700, 850}, 90, 792, 612},
        {"crop box beside the media box", {0, 0, 100, 100}, {200, 0, 300, 100}, 0, 0, 100},
        {"crop box wholly outside", {0, 0, 612, 792}, {700, 800, 900, 1000}, 0, 0, 0},
    };
    // The size is the overlap of the two boxes, swapped by a quarter turn: crop {-20,-40,700,850}
    // within media {0,0,612,792} leaves 612 by 792, and rotate 90 gives 792 by 612. A crop box
    // beside the media box overlaps only in y, giving width 0 and height 100.
    for (const PageSizeCase& test : cases) {
        SCOPED_TRACE(test.name);
        CorPageLayout layout;
        for (int i = 0; i < 4; ++i) {
            layout.boxes.media_box[i] = test.media[i];
            layout.boxes.crop_box[i] = test.crop[i];
        }
        layout.boxes.rotate = test.rotate;
        // Page number 3 checks that page_num is taken from the argument and not from the layout.
        const json page = build_page_json(layout, 3, false, false);
        EXPECT_EQ(page["page_num"], 3);
        EXPECT_NEAR(page["width"].get<double>(), test.width, 1e-3);
        EXPECT_NEAR(page["height"].get<double>(), test.height, 1e-3);
        // The text writer gives the same size.
        const json written = json::parse(page_json_text(layout, 3, false, false));
        EXPECT_NEAR(written["width"].get<double>(), test.width, 1e-3);
        EXPECT_NEAR(written["height"].get<double>(), test.height, 1e-3);
    }
}

TEST(PageJson, TreeKeysAndValues) {
    CorPageLayout layout = letter_page({make_block({make_line(U"ab", 10, 700)})});
    // Bold on both characters shows as flags 16 on the span and on each char; the bidi level is
    // set on char 1 only.
    layout.blocks[0].lines[0].chars[1].bidi = 3;
    layout.blocks[0].lines[0].chars[0].bold = 1;
    layout.blocks[0].lines[0].chars[1].bold = 1;

    // Characters on, reading-order sort off.
    const json page = build_page_json(layout, 0, true, false);
    EXPECT_EQ(keys_of(page), (std::vector<std::string>{"blocks", "height", "page_num", "width"}));
    const json& block = page["blocks"].at(0);
    EXPECT_EQ(keys_of(block), (std::vector<std::string>{"bbox", "lines", "type"}));
    EXPECT_EQ(block["type"], 0);
    const json& line = block["lines"].at(0);
    EXPECT_EQ(keys_of(line), (std::vector<std::string>{"bbox", "dir", "spans", "wmode"}));
    EXPECT_EQ(line["dir"], json::array({1.0, 0.0}));
    // y is flipped against the page height of 792: line box y 698..708 becomes 84..94, and
    // baseline 700 becomes origin y 92, as the span and char origins show below.
    EXPECT_EQ(line["bbox"], json::array({10.0, 84.0, 20.0, 94.0}));
    const json& span = line["spans"].at(0);
    EXPECT_EQ(keys_of(span), (std::vector<std::string>{"ascender", "bbox", "chars", "color", "descender", "flags",
                                                       "font", "origin", "size", "text"}));
    EXPECT_EQ(span["text"], "ab");
    EXPECT_EQ(span["font"], "F1");
    EXPECT_EQ(span["origin"], json::array({10.0, 92.0}));
    // The colour has to be stored as an unsigned number, not only be equal in value.
    EXPECT_EQ(span["color"], 0x336699u);
    EXPECT_TRUE(span["color"].is_number_unsigned());
    EXPECT_EQ(span["flags"], 16);
    EXPECT_EQ(span["size"], 10.0);
    // Expected as the float 0.8 widened to double, not the double 0.8, so the tree must carry the
    // float's exact value.
    EXPECT_EQ(span["ascender"], static_cast<double>(0.8f));
    const json& ch = span["chars"].at(1);
    EXPECT_EQ(keys_of(ch), (std::vector<std::string>{"bbox", "bidi", "c", "flags", "origin", "u", "wmode"}));
    EXPECT_EQ(ch["c"], "b");
    // u is the integer code point, compared here with the char literal 'b'.
    EXPECT_EQ(ch["u"], 'b');
    EXPECT_EQ(ch["bidi"], 3);
    EXPECT_EQ(ch["flags"], 16);
    EXPECT_EQ(ch["origin"], json::array({15.0, 92.0}));
    EXPECT_EQ(ch["bbox"], json::array({15.0, 84.0, 20.0, 94.0}));

    const std::string with_chars = page.dump();
    // Sorted keys put "chars" right after the span's bbox; without characters the key after bbox
    // is "color".
    EXPECT_NE(with_chars.find(R"("bbox":[10.0,84.0,20.0,94.0],"chars":[{)"), std::string::npos);
    const std::string without_chars = build_page_json(layout, 0, false, false).dump();
    EXPECT_EQ(without_chars.find("\"chars\""), std::string::npos);
    EXPECT_NE(without_chars.find(R"("bbox":[10.0,84.0,20.0,94.0],"color":)"), std::string::npos);
}

struct TextSafetyCase {
    const char* name;
    std::string font;
    int32_t codepoint;
    std::string font_json;  // the "font" value after parsing the dump back
    std::string c;
    std::string text;
};

TEST(PageJson, EveryStringSerialisesAsUtf8) {
    // The bytes the writer puts in place of any text that is not valid UTF-8 or not a Unicode
    // scalar value.
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<TextSafetyCase> cases = {
        {"plain", "F1", 'x', "F1", "x", "x"},
        {"font name with a lone Latin-1 byte", "Caf\xE9", 'x', "Caf" + r, "x", "x"},
        {"font name cut inside a sequence", "F\xE2\x82", 'x', "F" + r, "x", "x"},
        {"surrogate code point", "F1", 0xD800, "F1", r, r},
        {"code point above Unicode", "F1", 0x110000, "F1", r, r},
        {"negative code point", "F1", -5, "F1", r, r},
        {"line separator", "F1", 0x2028, "F1", "\xE2\x80\xA8", "\n"},
    };
    for (const TextSafetyCase& test : cases) {
        SCOPED_TRACE(test.name);
        CorPageLayout layout = letter_page({make_block({make_line(U"?", 0, 700, false, test.font)})});
        // make_line builds a valid char first; the code point is then overwritten so invalid
        // values reach the writer as they are.
        layout.blocks[0].lines[0].chars[0].codepoint = test.codepoint;
        std::string text;
        // Writing must not throw on bad input, and json::parse below must accept what it wrote.
        ASSERT_NO_THROW(text = page_json_text(layout, 0, true, false));
        const json page = json::parse(text);
        const json& span = page["blocks"][0]["lines"][0]["spans"][0];
        EXPECT_EQ(span["font"], test.font_json);
        EXPECT_EQ(span["text"], test.text);
        EXPECT_EQ(span["chars"][0]["c"], test.c);
        // u keeps the raw code point even when it is negative, a surrogate or past Unicode; only c
        // and text are replaced. A line separator stays as it is in c but becomes a line feed in
        // text.
        EXPECT_EQ(span["chars"][0]["u"], test.codepoint);
    }
}

TEST(PageJson, SortPutsBlocksInReadingOrder) {
    // Layout order: the lower block first.
    const CorPageLayout layout =
        letter_page({make_block({make_line(U"low", 0, 100)}), make_block({make_line(U"high", 0, 700)})});
    // Text of the first span of the first block, with the reading-order sort on or off.
    const auto first_text = [&](bool sort) {
        return build_page_json(layout, 0, false, sort)["blocks"][0]["lines"][0]["spans"][0]["text"];
    };
    EXPECT_EQ(first_text(false), "low");
    // The sort puts the block at y 700, near the top of the page, ahead of the one at y 100.
    EXPECT_EQ(first_text(true), "high");
}

struct PlainTextCase {
    const char* name;
    std::vector<CorTextBlock> blocks;
    std::string expected;
};

TEST(PlainTextLayout, LinesAndBlocks) {
    // joined marks a line whose break continues onto the next line of the same block.
    const bool joined = true;
    const std::vector<PlainTextCase> cases = {
        {"page without blocks", {}, ""},
        {"two blocks of two lines",
         {make_block({make_line(U"l1"), make_line(U"l2")}), make_block({make_line(U"l3"), make_line(U"l4")})},
         "l1\nl2\n\nl3\nl4"},
        {"joined line drops its hyphen", {make_block({make_line(U"con-", 0, 700, joined), make_line(U"tent")})},
         "content"},
        {"joined line drops a hyphen U+2010", {make_block({make_line(U"con\u2010", 0, 700, joined), make_line(U"tent")})},
         "content"},
        {"joined line drops a soft hyphen", {make_block({make_line(U"con\u00AD", 0, 700, joined), make_line(U"tent")})},
         "content"},
        {"joined line keeps a dash", {make_block({make_line(U"yes\u2014", 0, 700, joined), make_line(U"no")})},
         "yes\u2014no"},
        {"joined line keeps a minus sign", {make_block({make_line(U"5 \u2212", 0, 700, joined), make_line(U"3")})},
         "5 \u22123"},
        {"hyphen not at the end stays", {make_block({make_line(U"a-b", 0, 700, joined), make_line(U"c")})}, "a-bc"},
        {"unjoined line keeps its hyphen", {make_block({make_line(U"con-"), make_line(U"tent")})}, "con-\ntent"},
        // A joined mark on a block's last line joins nothing: the hyphen and the break stay.
        {"no join across blocks", {make_block({make_line(U"con-", 0, 700, joined)}), make_block({make_line(U"tent")})},
         "con-\n\ntent"},
        {"line separator becomes a line feed", {make_block({make_line(U"a\u2028b")})}, "a\nb"},
    };
    // Lines of a block are joined by one line feed and blocks by a blank line; a joined line adds
    // no separator and drops a trailing hyphen, U+2010 or soft hyphen, but keeps a dash or a minus
    // sign.
    for (const PlainTextCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(layout_plain_text(letter_page(test.blocks)), test.expected);
    }

    CorPageLayout invalid = letter_page({make_block({make_line(U"a?b")})});
    // A lone low surrogate between a and b comes out as the substituted bytes.
    invalid.blocks[0].lines[0].chars[1].codepoint = 0xDC00;
    EXPECT_EQ(layout_plain_text(invalid), "a\xEF\xBF\xBD" "b");
}

}  // namespace
