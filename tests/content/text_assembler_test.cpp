#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "content/page_layout.h"
#include "content/utf8.h"

namespace {

using namespace CorExtract;

constexpr float kSize = 10;
constexpr float kAdvance = 0.5f;  // em: each glyph is 5 units wide at size 10

// One event of a text-showing sequence: a glyph, a continuation code point, or a BT.
struct Step {
    enum Kind { glyph, continuation, begin_text } kind = glyph;
    int32_t codepoint = 0;
    float x = 0, y = 0;
    int32_t direction = 0;
    float size = kSize;
    float angle_sin = 0;  // glyph rotated so that its baseline is (cos, sin)
    float advance = kAdvance;
    float baseline_scale = 1;  // 0: the glyph's baseline is zero (a horizontal scaling of 0)
};

Step glyph_at(char32_t codepoint, float x, float y = 0, int32_t direction = 0) {
    return {Step::glyph, static_cast<int32_t>(codepoint), x, y, direction};
}
// A glyph squeezed to no width: its baseline (the first row of its matrix) is zero.
Step squeezed_at(char32_t codepoint, float x, float y = 0) {
    Step step = glyph_at(codepoint, x, y);
    step.baseline_scale = 0;
    return step;
}
Step continuation(char32_t codepoint) { return {Step::continuation, static_cast<int32_t>(codepoint)}; }
Step begin_text() { return {Step::begin_text}; }

// Glyphs of a word set left to right from x, 5 units apart.
std::vector<Step> word_at(std::u32string_view text, float x, float y = 0) {
    std::vector<Step> steps;
    for (char32_t codepoint : text) {
        steps.push_back(glyph_at(codepoint, x, y));
        x += kSize * kAdvance;
    }
    return steps;
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void feed(CorTextAssembler& assembler, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (step.kind == Step::begin_text) {
            mark_text_object(assembler);
            continue;
        }
        const float cos = step.angle_sin == 0 ? 1.0f : 0.0f;
        const CorMatrix matrix{step.size * cos * step.baseline_scale, step.size * step.angle_sin * step.baseline_scale,
                               -step.size * step.angle_sin, step.size * cos, step.x, step.y};
        add_char(assembler, {.codepoint = step.codepoint,
                             .advance = step.advance,
                             .glyph_matrix = matrix,
                             .font = "F1",
                             .font_size = 12,
                             .color = 0x112233,
                             .ascender = 0.9f,
                             .descender = -0.25f,
                             .direction = step.direction,
                             .positioned = step.kind == Step::glyph});
    }
}

std::vector<CorTextBlock> assemble(const std::vector<Step>& steps) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    feed(assembler, steps);
    return finish_page_layout(assembler);
}

// Blocks separated by " // ", lines by " / "; an inserted space shows as "~" and a joined line
// ends in "+".
std::string describe(const std::vector<CorTextBlock>& blocks) {
    std::string out;
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) out += " // ";
        for (size_t l = 0; l < blocks[b].lines.size(); ++l) {
            if (l > 0) out += " / ";
            for (const CorTextChar& ch : blocks[b].lines[l].chars) {
                if (ch.synthetic) {
                    out += '~';
                } else {
                    append_codepoint_utf8(out, ch.codepoint);
                }
            }
            if (blocks[b].lines[l].joined) out += '+';
        }
    }
    return out;
}

std::vector<int32_t> bidi_values(const CorTextLine& line) {
    std::vector<int32_t> values;
    for (const CorTextChar& ch : line.chars) values.push_back(ch.bidi);
    return values;
}

struct PlacementCase {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
};

TEST(TextAssembler, PlacesCharactersIntoLinesAndBlocks) {
    const std::vector<PlacementCase> cases = {
        {"empty page", {}, ""},
        {"first character opens a block", {glyph_at('a', 0)}, "a"},
        {"code point -1 is ignored", {glyph_at(static_cast<char32_t>(-1), 0), glyph_at('a', 0)}, "a"},
        {"overprinted glyph is dropped", {glyph_at('a', 0), glyph_at('a', 0.3f)}, "a"},
        {"different glyph at the same origin stays", {glyph_at('a', 0), glyph_at('b', 0)}, "ab"},
        {"gap of 0.3 em inserts a space", join({word_at(U"ab", 0), word_at(U"cd", 13)}), "ab~cd"},
        {"no space after a space", join({word_at(U"a ", 0), word_at(U"c", 13)}), "a c"},
        {"no space after CJK", join({word_at(U"\u4E00", 0), word_at(U"c", 8)}), "\u4E00c"},
        {"space after general punctuation", join({word_at(U"\u2014", 0), word_at(U"c", 8)}), "\u2014~c"},
        {"overlap of 0.4 em stays without a space", {glyph_at('a', 0), glyph_at('b', 1)}, "ab"},
        {"gap of 1 em starts a line", join({word_at(U"a", 0), word_at(U"b", 15)}), "a / b"},
        {"line below after BT and indent starts a block", join({word_at(U"a", 0, 100), {begin_text()},
                                                               word_at(U"b", 10, 90)}), "a // b"},
        {"line below without BT is a line", join({word_at(U"a", 0, 100), word_at(U"b", 10, 90)}), "a / b"},
        {"line below after BT without indent is a line", join({word_at(U"a", 0, 100), {begin_text()},
                                                              word_at(U"b", 0.4f, 90)}), "a / b"},
        {"bulleted line keeps the next in its block", join({word_at(U"\u2022a", 0, 100), {begin_text()},
                                                           word_at(U"b", 10, 90)}), "\u2022a / b"},
        {"shift of 2 em starts a block", join({word_at(U"a", 0, 100), word_at(U"b", 0, 80)}), "a // b"},
        {"rotated text starts a block", {glyph_at('a', 0), {Step::glyph, 'b', 5, 0, 0, kSize, 1}}, "a // b"},
        {"degenerate glyph matrix starts a block", {glyph_at('a', 0), {Step::glyph, 'b', 5, 0, 0, 0}}, "a // b"},
        // A glyph with a zero baseline takes the direction of the line it continues.
        {"zero baseline ends the word", join({word_at(U"BUTTO", 0), {squeezed_at('N', 25)}}), "BUTTON"},
        {"zero baseline inside the word", join({word_at(U"BUT", 0), {squeezed_at('T', 15)}, word_at(U"ON", 15)}),
         "BUTTON"},
        {"zero baseline after a gap", join({word_at(U"a", 0), {squeezed_at('b', 8)}}), "a~b"},
        {"zero baseline on the next line", join({word_at(U"a", 0, 100), {squeezed_at('b', 0, 90)}}), "a / b"},
        {"zero baseline far away", join({word_at(U"a", 0, 100), {squeezed_at('b', 0, 10)}}), "a // b"},
        {"zero baseline opening the page", join({{squeezed_at('B', 0)}, word_at(U"UTTON", 0)}), "BUTTON"},
        // A line begun by a glyph with no extent has no direction to give: the squeezed glyph
        // after it takes the one square to its up vector, and its repeat over it is dropped.
        {"zero baseline after a glyph with no extent",
         {{Step::glyph, 'a', 0, 0, 0, 0}, squeezed_at('b', 9), squeezed_at('b', 9)}, "a // b"},
        // A squeezed space separates nothing, wherever it stands.
        {"squeezed space inside the word", join({word_at(U"BUTTO", 0), {squeezed_at(' ', 25)}, word_at(U"N", 25)}),
         "BUTTON"},
        {"squeezed space far away", join({word_at(U"BUTTO", 0, 100), {squeezed_at(' ', 0, 0)}, word_at(U"N", 25, 100)}),
         "BUTTON"},
        {"squeezed no-break space opening the page", join({{squeezed_at(U'\u00A0', 0)}, word_at(U"ab", 0)}), "ab"},
        {"hyphen at a line break joins", join({word_at(U"a-", 0, 100), word_at(U"b", 0, 90)}), "a-+ / b"},
        {"dash at a line break joins", join({word_at(U"a\u2014", 0, 100), word_at(U"b", 0, 90)}), "a\u2014+ / b"},
        // A word broken across a column or page region: the line is joined across the block break.
        {"hyphen before a block break joins", join({word_at(U"a-", 0, 100), word_at(U"b", 0, 50)}),
         "a-+ // b"},
        // Only a hyphen after a letter breaks a word: a dash alone on its line (a table cell
        // that means "none"), after a space or after a digit is text of its own.
        {"lone hyphen keeps its line", join({word_at(U"-", 0, 100), word_at(U"b", 0, 90)}), "- / b"},
        {"lone hyphen before a block break keeps its line", join({word_at(U"-", 0, 100), word_at(U"b", 0, 50)}),
         "- // b"},
        {"lone dashes keep their lines",
         join({word_at(U"\u2014", 0, 100), word_at(U"\u2015", 0, 90), word_at(U"\uFF0D", 0, 80),
               word_at(U"1", 0, 70)}),
         "\u2014 / \u2015 / \uFF0D / 1"},
        {"hyphen after a space keeps its line", join({word_at(U"a -", 0, 100), word_at(U"b", 0, 90)}), "a - / b"},
        {"hyphen after a digit keeps its line", join({word_at(U"1990-", 0, 100), word_at(U"2000", 0, 90)}),
         "1990- / 2000"},
        {"hyphen after a marked letter joins", join({word_at(U"e\u0301-", 0, 100), word_at(U"b", 0, 90)}),
         "e\u0301-+ / b"},
        {"hyphen after a synthetic space keeps its line",
         join({word_at(U"a", 0, 100), word_at(U"-", 8, 100), word_at(U"b", 0, 90)}), "a~- / b"},
        {"hyphen inside a line does not join", join({word_at(U"a-b", 0, 100), word_at(U"c", 0, 90)}), "a-b / c"},
        {"ligature text as continuation characters", {glyph_at('f', 0), continuation('f'), continuation('i')}, "ffi"},
        {"continuation without a line is placed", {continuation('x')}, "x"},
    };
    for (const PlacementCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(describe(assemble(test.steps)), test.expected);
    }
}

// A gap of 0.3 em after each character: a word boundary unless the character belongs to a
// script written without spaces between words.
TEST(TextAssembler, SyntheticSpacesFollowTheScriptOfTheLastCharacter) {
    const struct {
        const char* name;
        std::u32string before;
        bool space;
    } cases[] = {
        {"Latin", U"ab", true},
        {"Hangul", U"\uD55C\uAD6D", true},
        {"Hangul compatibility Jamo", U"\u314B", true},
        {"Vietnamese letters", U"s\u1EED", true},
        {"Greek extended", U"\u1F00", true},
        {"Latin ligature", U"\uFB01", true},
        {"Arabic presentation form", U"\uFEDF", true},
        {"Hebrew presentation form", U"\uFB2A", true},
        {"Devanagari", U"\u0915", true},
        {"Georgian", U"\u10D0", true},
        {"Ethiopic", U"\u1200", true},
        {"letterlike symbol", U"\u211D", true},
        {"arrow", U"\u21D2", true},
        {"mathematical operator", U"\u2208", true},
        {"space", U" ", false},
        {"Han", U"\u4E2D\u6587", false},
        {"Han extension B", U"\U00020000", false},
        {"CJK compatibility ideograph", U"\uF900", false},
        {"Hiragana", U"\u3072\u3089", false},
        {"Katakana", U"\u30AB\u30BF", false},
        {"Bopomofo", U"\u3105", false},
        {"ideographic full stop", U"\u3002", false},
        {"full-width Latin", U"\uFF21", false},
        {"half-width Katakana", U"\uFF76", false},
        {"Thai", U"\u0E01", false},
        {"Lao", U"\u0E81", false},
        {"Khmer", U"\u1780", false},
        {"Myanmar", U"\u1000", false},
        {"Tibetan", U"\u0F40", false},
        {"Yi", U"\uA000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float next = static_cast<float>(c.before.size()) * kSize * kAdvance + 3;
        const auto blocks = assemble(join({word_at(c.before, 0), word_at(U"x", next)}));
        ASSERT_EQ(blocks.size(), 1u);
        const auto& chars = blocks[0].lines.at(0).chars;
        ASSERT_EQ(chars.size(), c.before.size() + (c.space ? 2 : 1));
        EXPECT_EQ(chars[c.before.size()].synthetic, c.space ? 1 : 0);
    }
}

// Vocalised Arabic drawn in logical order: each letter left of the previous, its vowel mark
// drawn after it with no advance, over the letter. The marks open no word gap, the real gap
// between the two words still gives one space.
TEST(TextAssembler, CombiningMarksNeitherOpenNorCloseWordGaps) {
    auto letter = [](char32_t codepoint, float x) { return glyph_at(codepoint, x, 0, 1); };
    auto mark = [](char32_t codepoint, float x) {
        Step step = glyph_at(codepoint, x, 0, 1);
        step.advance = 0;
        return step;
    };
    const std::vector<Step> steps = {
        letter(U'\u0628', 100), mark(U'\u064E', 102),  // beh fatha
        letter(U'\u062A', 95),  mark(U'\u0650', 96),   // teh kasra
        letter(U'\u0643', 87),  mark(U'\u0650', 88),   // kaf kasra, after a word gap of 0.3 em
        letter(U'\u0645', 82),  mark(U'\u0652', 84.5f),  // meem sukun
    };
    const auto blocks = assemble(steps);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[0].lines.size(), 1u);
    std::u32string text;
    for (const CorTextChar& ch : blocks[0].lines[0].chars) text.push_back(static_cast<char32_t>(ch.codepoint));
    EXPECT_EQ(text, U"\u0628\u064E\u062A\u0650 \u0643\u0650\u0645\u0652");

    // Left to right: a Vietnamese word with a combining mark drawn back over its letter, then a
    // word gap. The gap is measured from the letter, not from the mark.
    const auto latin = assemble({glyph_at('a', 0), mark(U'\u0301', 1), glyph_at('b', 5), glyph_at('c', 13)});
    EXPECT_EQ(describe(latin), "a\u0301b~c");
}

TEST(TextAssembler, TextlessGlyphsExtendTheLineWithoutText) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    feed(assembler, word_at(U"f", 0));
    // The ligature's second glyph, 4 units wide, stands for no text; "x" follows it directly.
    add_textless_glyph(assembler, 0.4f, CorMatrix{kSize, 0, 0, kSize, 5, 0}, kSize);
    feed(assembler, word_at(U"x", 9));
    // Off the line it changes nothing: the next glyph is measured from "x" as before.
    add_textless_glyph(assembler, 0.4f, CorMatrix{kSize, 0, 0, kSize, 200, 200}, kSize);
    feed(assembler, word_at(U"y", 17));
    EXPECT_EQ(describe(finish_page_layout(assembler)), "fx~y");
    // Without a line there is nothing to extend.
    add_textless_glyph(assembler, 0.4f, CorMatrix{kSize, 0, 0, kSize, 5, 0}, kSize);
    EXPECT_TRUE(finish_page_layout(assembler).empty());
}

TEST(TextAssembler, SyntheticSpaceSpansTheGap) {
    const auto blocks = assemble(join({word_at(U"a", 0), word_at(U"b", 8)}));
    ASSERT_EQ(blocks.size(), 1u);
    const CorTextLine& line = blocks[0].lines[0];
    ASSERT_EQ(line.chars.size(), 3u);
    const CorTextChar& space = line.chars[1];
    EXPECT_EQ(space.codepoint, 32);
    EXPECT_EQ(space.synthetic, 1);
    EXPECT_FLOAT_EQ(space.origin.x, 5);
    EXPECT_FLOAT_EQ(space.quad.ul.x, 5);
    EXPECT_FLOAT_EQ(space.quad.ur.x, 8);
    EXPECT_FLOAT_EQ(space.quad.ul.y, 9);    // ascender 0.9 at size 10
    EXPECT_FLOAT_EQ(space.quad.ll.y, -2.5f);  // descender -0.25
    EXPECT_EQ(space.font.view(), "F1");
    EXPECT_EQ(line.chars[0].synthetic, 0);
    EXPECT_EQ(line.chars[2].synthetic, 0);
}

TEST(TextAssembler, ContinuationCharactersSitAtTheGlyphEnd) {
    const auto blocks = assemble({glyph_at('f', 20, 30), continuation('f'), continuation('i')});
    const CorTextLine& line = blocks.at(0).lines.at(0);
    ASSERT_EQ(line.chars.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        const CorTextChar& ch = line.chars[i];
        EXPECT_FLOAT_EQ(ch.origin.x, 25);
        EXPECT_FLOAT_EQ(ch.origin.y, 30);
        EXPECT_FLOAT_EQ(ch.quad.ul.x, 25);
        EXPECT_FLOAT_EQ(ch.quad.lr.y, 30);
        EXPECT_FLOAT_EQ(ch.ascender, 0.8f);
        EXPECT_FLOAT_EQ(ch.descender, -0.2f);
    }
}

TEST(TextAssembler, BoxesOfLinesAndBlocks) {
    const auto blocks = assemble(join({word_at(U"ab", 0, 100), word_at(U"c", 2, 90)}));
    ASSERT_EQ(blocks.size(), 1u);
    const CorRect& first = blocks[0].lines[0].bbox;
    EXPECT_FLOAT_EQ(first.x0, 0);
    EXPECT_FLOAT_EQ(first.x1, 10);
    EXPECT_FLOAT_EQ(first.y0, 97.5f);
    EXPECT_FLOAT_EQ(first.y1, 109);
    const CorRect& block = blocks[0].bbox;
    EXPECT_FLOAT_EQ(block.x0, 0);
    EXPECT_FLOAT_EQ(block.y0, 87.5f);
    EXPECT_FLOAT_EQ(block.x1, 10);
    EXPECT_FLOAT_EQ(block.y1, 109);
    EXPECT_FLOAT_EQ(blocks[0].lines[0].dir.x, 1);
    EXPECT_FLOAT_EQ(blocks[0].lines[0].dir.y, 0);
}

struct BidiCase {
    const char* name;
    std::vector<Step> steps;
    std::u32string expected;
    std::vector<int32_t> bidi;
};

TEST(TextAssembler, RightToLeftLinesComeOutInReadingOrder) {
    const std::vector<BidiCase> cases = {
        // Each glyph left of the previous one: shown in logical order.
        {"hebrew in logical order",
         {glyph_at(U'\u05D0', 20, 0, 1), glyph_at(U'\u05D1', 15, 0, 1), glyph_at(U'\u05D2', 10, 0, 1)},
         U"\u05D0\u05D1\u05D2", {1, 1, 1}},
        // Shown left to right (visual order) after Latin text; the bidi algorithm restores it.
        {"hebrew in visual order after latin",
         join({word_at(U"ab", 0), {glyph_at(U'\u05D2', 10, 0, 1), glyph_at(U'\u05D1', 15, 0, 1),
                                   glyph_at(U'\u05D0', 20, 0, 1)}}),
         U"ab\u05D0\u05D1\u05D2", {0, 0, 1, 1, 1}},
        // Arabic-Indic digits (class AN) alone: only the runs marked visual are reversed, the
        // first character of the run stays in front.
        {"arabic-indic digits in visual order",
         {glyph_at(U'\u0661', 0, 0, 1), glyph_at(U'\u0662', 5, 0, 1), glyph_at(U'\u0663', 10, 0, 1)},
         U"\u0661\u0663\u0662", {1, 3, 3}},
        {"left to right keeps its order", word_at(U"abc", 0), U"abc", {0, 0, 0}},
        // A space glyph drawn over the start of the letter before it belongs after that letter
        // in reading order: its centre, not its left edge, tells on which side it lies.
        {"space drawn overlapping its letter",
         {glyph_at(U'\u05E0', 105, 0, 1), glyph_at(U'\u05D4', 100, 0, 1),
          {Step::glyph, ' ', 100.5f, 0, 1, kSize, 0, 0.25f}, glyph_at(U'\u05D0', 90, 0, 1)},
         U"\u05E0\u05D4 \u05D0", {1, 1, 1, 1}},
        // A lam-alef ligature: one glyph whose text is two letters keeps them in their order.
        {"glyph with two letters of text",
         {glyph_at(U'\u0628', 100, 0, 1), glyph_at(U'\u0644', 95, 0, 1), continuation(U'\u0627'),
          {Step::glyph, ' ', 95.5f, 0, 1, kSize, 0, 0.25f}, glyph_at(U'\u062A', 85, 0, 1)},
         U"\u0628\u0644\u0627 \u062A", {1, 1, 1, 1, 1}},
        // The base direction is that of the first strong character drawn: a Hebrew sentence
        // drawn right to left, then a Latin word left of it, reads Hebrew first.
        {"hebrew sentence ending in a latin word",
         join({{glyph_at(U'\u05D0', 25, 0, 1), glyph_at(U'\u05D1', 20, 0, 1), glyph_at(U' ', 15, 0, 1)},
               word_at(U"ab", 5)}),
         U"\u05D0\u05D1 ab", {1, 1, 1, 2, 2}},
        // A label and a number in the next column: the gap where the direction changes is a word
        // gap, as it would be within one direction.
        {"hebrew label and a number far to its right",
         join({{glyph_at(U'\u05D0', 20, 0, 1), glyph_at(U'\u05D1', 15, 0, 1)}, word_at(U"12", 60)}),
         U"12 \u05D0\u05D1", {2, 2, 1, 1, 1}},
        {"number touching a hebrew word", join({{glyph_at(U'\u05D0', 20, 0, 1), glyph_at(U'\u05D1', 15, 0, 1)},
                                                word_at(U"12", 25)}),
         U"12\u05D0\u05D1", {2, 2, 1, 1}},
        // Extended Arabic-Indic digits (class EN) kerned after an Arabic decimal separator (class
        // AN): one number, whose parts get no space between them.
        {"number kerned after its decimal separator",
         join({{glyph_at(U'\u05D0', 60, 0, 1)}, word_at(U"m \u06F3", 20), {glyph_at(U'\u066B', 35, 0, 1)},
               word_at(U"\u06F6\u06F9", 42)}),
         U"\u05D0 m \u06F3\u066B\u06F6\u06F9", {1, 1, 2, 2, 2, 2, 2, 2}},
        // An Arabic word drawn in visual order but for its last letter, drawn on its own at the
        // word's left end: the letter touches the start of the run, so the word stays whole.
        {"arabic word in two pieces",
         {glyph_at(U'\u0627', 15, 0, 1), glyph_at(U'\u0644', 20, 0, 1), glyph_at(U'\u0627', 25, 0, 1),
          glyph_at(U'\u06A9', 30, 0, 1), begin_text(), glyph_at(U'\u06CC', 10, 0, 1)},
         U"\u06A9\u0627\u0644\u0627\u06CC", {1, 1, 1, 1, 1}},
    };
    for (const BidiCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto blocks = assemble(test.steps);
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].lines.size(), 1u);
        const CorTextLine& line = blocks[0].lines[0];
        std::u32string text;
        for (const CorTextChar& ch : line.chars) text.push_back(static_cast<char32_t>(ch.codepoint));
        EXPECT_EQ(text, test.expected);
        EXPECT_EQ(bidi_values(line), test.bidi);
    }
}

TEST(TextAssembler, BidiRunsOnSeveralThreadsAtOnce) {
    const std::vector<Step> steps = join({word_at(U"ab", 0), {glyph_at(U'\u05D2', 10, 0, 1),
                                                             glyph_at(U'\u05D1', 15, 0, 1)}});
    std::vector<std::u32string> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                const auto blocks = assemble(steps);
                std::u32string text;
                for (const CorTextChar& ch : blocks.at(0).lines.at(0).chars) text.push_back(static_cast<char32_t>(ch.codepoint));
                results[t] = text;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::u32string& text : results) EXPECT_EQ(text, U"ab\u05D1\u05D2");
}

TEST(TextAssembler, BeginPageAssemblyStartsAFreshPage) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    feed(assembler, word_at(U"a-", 0, 100));
    begin_page_assembly(assembler);
    // Nothing of the previous page survives: its block is gone and its hyphen joins nothing.
    feed(assembler, join({word_at(U"b", 0, 100), word_at(U"c", 10, 90)}));
    EXPECT_EQ(describe(finish_page_layout(assembler)), "b / c");
    EXPECT_TRUE(finish_page_layout(assembler).empty());

    // Turning hyphen joins off survives the reset.
    assembler.hyphen_join = false;
    begin_page_assembly(assembler);
    EXPECT_FALSE(assembler.hyphen_join);
    feed(assembler, join({word_at(U"a-", 0, 100), word_at(U"b", 0, 90)}));
    EXPECT_EQ(describe(finish_page_layout(assembler)), "a- / b");
}

TEST(TextAssembler, FontNamesAreSharedAndKept) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    const CorMatrix at0{10, 0, 0, 10, 0, 0};
    const CorMatrix at5{10, 0, 0, 10, 5, 0};
    const CorMatrix at10{10, 0, 0, 10, 10, 0};
    const std::string long_name = "AVeryLongFontResourceNameBeyondSmallStrings";
    add_char(assembler, {.codepoint = 'a', .advance = 0.5f, .glyph_matrix = at0, .font = long_name, .font_size = 10,
                         .ascender = 0.8f, .descender = -0.2f});
    add_char(assembler, {.codepoint = 'b', .advance = 0.5f, .glyph_matrix = at5, .font = "F2", .font_size = 10,
                         .ascender = 0.8f, .descender = -0.2f});
    add_char(assembler, {.codepoint = 'c', .advance = 0.5f, .glyph_matrix = at10, .font = long_name, .font_size = 10,
                         .ascender = 0.8f, .descender = -0.2f});
    const auto blocks = finish_page_layout(assembler);
    const auto& chars = blocks.at(0).lines.at(0).chars;
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(chars[0].font.view(), long_name);
    EXPECT_EQ(chars[1].font.view(), "F2");
    EXPECT_EQ(chars[0].font.text.get(), chars[2].font.text.get());
}

TEST(TextAssembler, HyphenSets) {
    for (int32_t codepoint : {0x2D, 0xAD, 0x2010, 0x2011, 0xFE63, 0xFF0D}) {
        EXPECT_TRUE(is_hyphen_codepoint(codepoint)) << codepoint;
        EXPECT_TRUE(is_droppable_hyphen(codepoint)) << codepoint;
    }
    for (int32_t codepoint : {0x2012, 0x2013, 0x2014, 0x2015, 0x2212}) {
        EXPECT_TRUE(is_hyphen_codepoint(codepoint)) << codepoint;
        EXPECT_FALSE(is_droppable_hyphen(codepoint)) << codepoint;
    }
    for (int32_t codepoint : {0x2C, 0x5F, 0x2016, 0x7E}) EXPECT_FALSE(is_hyphen_codepoint(codepoint)) << codepoint;
}

}  // namespace
