// Shaping and line layout of inserted text, bidi order, and the page view matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/insert_text/insert_fonts.h"
#include "edit/insert_text/insert_layout.h"
#include "tests/edit/insert_test_fonts.h"

using namespace CorExtract;

namespace {

CorTestFonts::LoadedFont& dejavu() { return CorTestFonts::dejavu_sans(); }

float advance_of(const std::string& text, float size) {
    float total = 0;
    for (const auto& line : layout_text_lines(text, dejavu().font.hb_font, size, 1e9f)) total += line.width;
    return total;
}

std::vector<uint32_t> glyph_ids(const CorLayoutLine& line) {
    std::vector<uint32_t> ids;
    for (const auto& glyph : line.glyphs) ids.push_back(glyph.glyph_id);
    return ids;
}

CorLayoutGlyph glyph(uint32_t id, int32_t level) {
    CorLayoutGlyph g;
    g.glyph_id = id;
    g.x_advance = 1;
    g.level = level;
    return g;
}

}  // namespace

TEST(InsertLayout, LineFeedsAndWrapping) {
    if (!dejavu().ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    hb_font_t* font = dejavu().font.hb_font;
    EXPECT_TRUE(layout_text_lines("", font, 12, 1e9f).empty());
    auto lines = layout_text_lines("\n", font, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].glyphs.empty());
    lines = layout_text_lines("a\n\nb\n", font, 12, 1e9f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1].glyphs.empty());
    // A text with a zero byte and no right-to-left character is shaped up to that byte.
    EXPECT_EQ(layout_text_lines(std::string("ab\0cd", 5), font, 12, 1e9f).at(0).glyphs.size(), 2u);

    const float aaa_space = advance_of("aaa ", 12);
    lines = layout_text_lines("aaa bbb", font, 12, aaa_space + 0.5f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 4u);  // the space stays at the end of the first line
    EXPECT_FLOAT_EQ(lines[0].width, aaa_space);
    EXPECT_EQ(lines[1].glyphs.size(), 3u);
    EXPECT_NEAR(lines[1].width, advance_of("bbb", 12), 1e-3);

    // A space that does not fit ends the line and starts the next.
    const float aaa = advance_of("aaa", 12);
    lines = layout_text_lines("aaa b", font, 12, aaa + 0.1f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_EQ(lines[1].glyphs.size(), 2u);

    // A word without spaces breaks before the first glyph that does not fit; a glyph wider
    // than the width stands alone.
    lines = layout_text_lines("abcdef", font, 12, advance_of("abc", 12) + 0.1f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_EQ(layout_text_lines("WW", font, 12, 1.0f).size(), 2u);
    // Size scales advances linearly.
    EXPECT_NEAR(advance_of("Hello", 24), 2 * advance_of("Hello", 12), 1e-3);
}

TEST(InsertLayout, RightToLeftRunsInVisualOrder) {
    if (!dejavu().ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    hb_font_t* font = dejavu().font.hb_font;
    FT_Face face = dejavu().font.face;
    // Hebrew alef, bet, gimel, then " ab": the Hebrew run comes first logically and is drawn
    // right to left, so its glyphs are gimel, bet, alef from left to right.
    const auto lines = layout_text_lines("\xD7\x90\xD7\x91\xD7\x92 ab", font, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    const auto ids = glyph_ids(lines[0]);
    ASSERT_EQ(ids.size(), 6u);
    const uint32_t alef = FT_Get_Char_Index(face, 0x5D0);
    const uint32_t gimel = FT_Get_Char_Index(face, 0x5D2);
    const uint32_t a = FT_Get_Char_Index(face, 'a');
    // Base direction from the first strong character (right to left): the Latin run stands at
    // the left, the Hebrew run at the right, gimel first.
    EXPECT_EQ(ids[0], a);
    EXPECT_EQ(ids[3], gimel);
    EXPECT_EQ(ids[5], alef);
}

// Each glyph says which characters it draws: Latin text keeps a glyph per letter (the font's fi
// and ffi ligatures are left out), an Arabic lam-alef is one glyph for two characters, a letter
// with a combining accent that the font composes is one glyph for both, and clusters count code
// points, whatever the path the text took.
TEST(InsertLayout, ClustersOfTheCharactersEachGlyphDraws) {
    if (!dejavu().ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    hb_font_t* font = dejavu().font.hb_font;
    FT_Face face = dejavu().font.face;
    const auto clusters = [](const CorLayoutLine& line) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& glyph : line.glyphs) out.emplace_back(glyph.cluster, glyph.cluster_length);
        return out;
    };
    using Clusters = std::vector<std::pair<uint32_t, uint32_t>>;
    // "office": six glyphs, the nominal ones (the font has an ffi ligature, U+FB03).
    ASSERT_NE(FT_Get_Char_Index(face, 0xFB03), 0u);
    auto lines = layout_text_lines("office", font, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(glyph_ids(lines[0]), (std::vector<uint32_t>{FT_Get_Char_Index(face, 'o'), FT_Get_Char_Index(face, 'f'),
                                                           FT_Get_Char_Index(face, 'f'), FT_Get_Char_Index(face, 'i'),
                                                           FT_Get_Char_Index(face, 'c'), FT_Get_Char_Index(face, 'e')}));
    EXPECT_EQ(clusters(lines[0]), (Clusters{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
    // Code points, not bytes: "é" (two bytes) then "x"; "e" and U+0301, composed into one glyph.
    EXPECT_EQ(clusters(layout_text_lines("\xC3\xA9x", font, 12, 1e9f).at(0)), (Clusters{{0, 1}, {1, 1}}));
    lines = layout_text_lines("e\xCC\x81x", font, 12, 1e9f);
    EXPECT_EQ(glyph_ids(lines.at(0)), (std::vector<uint32_t>{FT_Get_Char_Index(face, 0xE9), FT_Get_Char_Index(face, 'x')}));
    EXPECT_EQ(clusters(lines.at(0)), (Clusters{{0, 2}, {2, 1}}));
    // Arabic lam, alef, then a space and beh: lam-alef is one glyph for code points 0 and 1, drawn
    // right of the space, with beh at the left (visual order).
    lines = layout_text_lines("\xD9\x84\xD8\xA7 \xD8\xA8", font, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(clusters(lines[0]), (Clusters{{3, 1}, {2, 1}, {0, 2}}));
    EXPECT_TRUE(lines[0].glyphs[2].right_to_left);
    EXPECT_FALSE(layout_text_lines("ab", font, 12, 1e9f).at(0).glyphs[0].right_to_left);
}

// Text drawn with two fonts: each run is shaped with its own font at its own units per em, the
// glyphs carry their font, wrapping and bidi order work across the runs.
TEST(InsertLayout, RunsOfSeveralFonts) {
    CorTestFonts::LoadedFont& cjk = CorTestFonts::droid_fallback();
    if (!dejavu().ok || !cjk.ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    const std::vector<hb_font_t*> fonts = {dejavu().font.hb_font, cjk.font.hb_font};
    const uint32_t zhong = 0x4E2D, wen = 0x6587, alef = 0x5D0, bet = 0x5D1;
    const auto id_in = [](CorTestFonts::LoadedFont& font, uint32_t point) { return FT_Get_Char_Index(font.font.face, point); };
    const auto pairs = [](const CorLayoutLine& line) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& glyph : line.glyphs) out.emplace_back(glyph.font, glyph.glyph_id);
        return out;
    };
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

    // "ab " in the first font, then two ideographs in the second: the advances of each part.
    auto lines = layout_mixed_font_lines({'a', 'b', ' ', zhong, wen}, {0, 0, 0, 1, 1}, fonts, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(pairs(lines[0]), (Pairs{{0, id_in(dejavu(), 'a')}, {0, id_in(dejavu(), 'b')}, {0, id_in(dejavu(), ' ')},
                                      {1, id_in(cjk, zhong)}, {1, id_in(cjk, wen)}}));
    const float cjk_advance = lines[0].glyphs[3].x_advance;
    EXPECT_NEAR(cjk_advance, 12.0f, 0.5f);  // an ideograph is one em wide
    EXPECT_NEAR(lines[0].width, advance_of("ab ", 12) + 2 * cjk_advance, 1e-3);

    // Wrapping at the space between the runs; a line feed ends a line whatever its font.
    lines = layout_mixed_font_lines({'a', 'b', ' ', zhong, wen, '\n', 'a'}, {0, 0, 0, 1, 1, 1, 0}, fonts, 12,
                                    advance_of("ab ", 12) + cjk_advance);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].glyphs.size(), 3u);
    EXPECT_EQ(pairs(lines[1]), (Pairs{{1, id_in(cjk, zhong)}, {1, id_in(cjk, wen)}}));
    EXPECT_EQ(pairs(lines[2]), (Pairs{{0, id_in(dejavu(), 'a')}}));

    // Hebrew then ideographs: the Hebrew run is drawn at the right, right to left.
    lines = layout_mixed_font_lines({alef, bet, ' ', zhong}, {0, 0, 0, 1}, fonts, 12, 1e9f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(pairs(lines[0]), (Pairs{{1, id_in(cjk, zhong)}, {0, id_in(dejavu(), ' ')}, {0, id_in(dejavu(), bet)},
                                      {0, id_in(dejavu(), alef)}}));

    // Lists that do not fit each other lay out nothing.
    EXPECT_TRUE(layout_mixed_font_lines({'a', 'b'}, {0}, fonts, 12, 1e9f).empty());
    EXPECT_TRUE(layout_mixed_font_lines({'a'}, {2}, fonts, 12, 1e9f).empty());
}

TEST(InsertLayout, BuildLineReversesRunsByLevel) {
    // Levels 0 1 1 2 2 1 0: level-2 runs are turned back into reading order inside the reversed
    // level-1 run.
    const std::vector<CorLayoutGlyph> logical = {glyph(1, 0), glyph(2, 1), glyph(3, 1), glyph(4, 2),
                                                 glyph(5, 2), glyph(6, 1), glyph(7, 0)};
    const CorLayoutLine line = build_layout_line(logical, 7);
    EXPECT_EQ(glyph_ids(line), (std::vector<uint32_t>{1, 6, 4, 5, 3, 2, 7}));
    EXPECT_FLOAT_EQ(line.width, 7);
}

TEST(InsertLayout, PageMatrices) {
    auto boxes_with = [](int rotate) {
        CorPageBoxes boxes;
        const float crop[4] = {10, 20, 110, 220};
        std::copy(crop, crop + 4, boxes.crop_box);
        boxes.rotate = rotate;
        return boxes;
    };
    auto near = [](const CorMatrix& m, std::vector<float> want) {
        const float got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        for (int i = 0; i < 6; ++i) {
            if (std::fabs(got[i] - want[i]) > 1e-4f) return false;
        }
        return true;
    };
    const CorMatrix m0 = compute_insert_page_matrix(boxes_with(0));
    EXPECT_TRUE(near(m0, {1, 0, 0, -1, -10, 220}));
    EXPECT_TRUE(near(invert_matrix(m0), {1, 0, 0, -1, 10, 220}));
    // Rotations that round to the same quarter turn give the same matrix.
    const struct {
        int rotate;
        int same_as;
    } rounding[] = {{-90, 270}, {44, 0}, {45, 90}, {330, 0}, {720, 0}, {-2147483647 - 1, 270}};
    for (const auto& r : rounding) {
        const CorMatrix a = compute_insert_page_matrix(boxes_with(r.rotate));
        const CorMatrix b = compute_insert_page_matrix(boxes_with(r.same_as));
        EXPECT_TRUE(near(a, {b.a, b.b, b.c, b.d, b.e, b.f})) << r.rotate;
    }
    // /Rotate 90: the displayed page is 200 wide and 100 tall; the CropBox's top left corner
    // (10, 220) is shown at the top right.
    const CorMatrix m90 = compute_insert_page_matrix(boxes_with(90));
    EXPECT_NEAR(m90.a * 10 + m90.c * 220 + m90.e, 200, 1e-3);
    EXPECT_NEAR(m90.b * 10 + m90.d * 220 + m90.f, 0, 1e-3);
    // A CropBox reaching past the MediaBox: the page shown is the MediaBox, its top left (0, 792).
    CorPageBoxes beyond;
    const float letter[4] = {0, 0, 612, 792};
    const float crop[4] = {-20, -40, 700, 850};
    std::copy(letter, letter + 4, beyond.media_box);
    std::copy(crop, crop + 4, beyond.crop_box);
    EXPECT_TRUE(near(compute_insert_page_matrix(beyond), {1, 0, 0, -1, 0, 792}));
    CorMatrix singular;
    singular.a = 1;
    singular.b = 2;
    singular.c = 2;
    singular.d = 4;
    EXPECT_TRUE(near(invert_matrix(singular), {1, 0, 0, 1, 0, 0}));
}
