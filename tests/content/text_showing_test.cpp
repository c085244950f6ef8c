/*
 * Runs strings through show_text_string into a fresh assembler and checks what it does: how it
 * advances the text matrix, where it places glyphs, how it splits codes, how it repairs ToUnicode
 * values, how it skips glyphs for the clip, how it substitutes ActualText, how it tracks direction
 * and colour, and how it stops when the work budget runs out. ShowFixture connects a graphics
 * state, a marked-content stack, an assembler and a work budget, and it reads back every
 * non-synthetic character in block, line and character order. The fixture's to_unicode map is
 * attached to the font in its constructor, so tests edit that map in place and never reattach it.
 * widths and codespaces are copied first and then pointed at by the state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "content/graphics_state.h"
#include "content/page_layout.h"
#include "content/text_showing.h"

namespace {

using namespace CorExtract;

// Fonts in these tests have this ascender; the assembler gives continuation characters 0.8, so
// the ascender of an emitted character tells whether it was positioned.
constexpr float kFontAscender = 0.9f;

// One emitted character reduced to what the tests compare. positioned is derived from the
// ascender, so it separates a glyph's first character from the continuation characters after it.
struct Emitted {
    int32_t codepoint = 0;
    bool positioned = false;
    bool operator==(const Emitted&) const = default;
};

// gtest prints failing Emitted values through this overload, showing the code point in hex.
std::ostream& operator<<(std::ostream& out, const Emitted& e) {
    return out << std::hex << "U+" << e.codepoint << (e.positioned ? " positioned" : " continuation");
}

// One string shown into a fresh assembler with a font of size 10 whose codes map to themselves.
struct ShowFixture {
    CorToUnicodeMap to_unicode;
    CorWidthMap widths;
    CorCodeSpaceRanges codespaces;
    CorGraphicsState state;
    CorMarkedContentStack marked;
    CorTextAssembler assembler;
    // Page work budget that show_text_string draws on for each glyph and code point. It stays at
    // its default here except in the work test.
    CorPageWork work;

    // Only codes 32 to 126 get identity entries. Tests that use other codes, such as the 0x80+
    // codes in the direction test, add their own. The assembler must be started before anything is
    // shown.
    ShowFixture() {
        for (int32_t code = 32; code < 127; ++code) to_unicode.set(code, {code});
        state.text.font_size = 10;
        state.font.selected = true;
        state.font.to_unicode = &to_unicode;
        state.font.ascender = kFontAscender;
        begin_page_assembly(assembler);
    }

    // The string's bytes are passed unchanged as an unsigned byte span, so embedded zero bytes
    // count as part of the string.
    void show(std::string_view bytes) {
        show_text_string(state, marked, assembler,
                         {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, work);
    }

    // Characters in the order the assembler received them (synthetic spaces left out).
    std::vector<CorTextChar> chars() const {
        std::vector<CorTextChar> out;
        for (const CorTextBlock& block : assembler.blocks) {
            for (const CorTextLine& line : block.lines) {
                for (const CorTextChar& c : line.chars) {
                    // Synthetic characters are the assembler's inserted spaces. Dropping them
                    // makes the results depend only on the glyphs shown.
                    if (!c.synthetic) out.push_back(c);
                }
            }
        }
        return out;
    }

    std::vector<Emitted> emitted() const {
        std::vector<Emitted> out;
        // Exact float equality is intended: only characters that took the font's ascender count as
        // positioned.
        for (const CorTextChar& c : chars()) out.push_back({c.codepoint, c.ascender == kFontAscender});
        return out;
    }

    std::vector<int32_t> codepoints() const {
        std::vector<int32_t> out;
        for (const CorTextChar& c : chars()) out.push_back(c.codepoint);
        return out;
    }
};

TEST(TextShowingTest, AdvancesTheTextMatrixByWidthSpacingAndScaling) {
    struct Case {
        const char* name;
        int32_t code_bytes;
        CorWidthMap widths;
        bool with_widths;
        float char_spacing, word_spacing, scaling;
        std::string bytes;
        float expected_x;
    };
    // Worked cases at font size 10. For "AA", each advance is 0.5*10 + 1 = 6, giving 12. A space
    // with no width is 0.33*10 + Tw 2 = 5.3. With the default entry of 0.6 it is 6 + 2 = 8. Code
    // 32 read as two or three bytes gets 3.3 with no Tw. At scaling 50, 0.5*10*0.5 = 2.5. The
    // fallback width is 0.55, giving 5.5.
    const Case cases[] = {
        {"width 0.5, size 10, Tc 1", 1, {{65, 0.5f}}, true, 1, 0, 100, "AA", 12},
        {"space without width entry is 0.33 plus Tw", 1, {}, false, 0, 2, 100, " ", 5.3f},
        {"space width from the font's default", 1, {{-1, 0.6f}}, true, 0, 2, 100, " ", 8},
        {"code 32 of three bytes gets no word spacing", 3, {}, false, 0, 2, 100, std::string("\0\0 ", 3), 3.3f},
        {"code 32 of two bytes gets no word spacing", 2, {}, false, 0, 2, 100, std::string("\0 ", 2), 3.3f},
        {"horizontal scaling 50", 1, {{65, 0.5f}}, true, 0, 0, 50, "A", 2.5f},
        {"no width map: default width", 1, {}, false, 0, 0, 100, "B", 5.5f},
        {"width map without the code or a default: default width", 1, {{65, 0.5f}}, true, 0, 0, 100, "B", 5.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        f.widths = c.widths;
        // Without this line the font has no width map at all, which differs from having a map that
        // lacks the code.
        if (c.with_widths) f.state.font.widths = &f.widths;
        f.state.font.code_bytes = c.code_bytes;
        f.state.text.char_spacing = c.char_spacing;
        f.state.text.word_spacing = c.word_spacing;
        f.state.text.horizontal_scaling = c.scaling;
        f.show(c.bytes);
        EXPECT_NEAR(f.state.text.tm.e, c.expected_x, 1e-4);
        // Horizontal text only moves along x, so the vertical translation must stay zero.
        EXPECT_FLOAT_EQ(f.state.text.tm.f, 0);
    }
}

TEST(TextShowingTest, PlacesGlyphsThroughTextMatrixRiseAndCtm) {
    ShowFixture f;
    f.widths = {{65, 0.5f}};
    f.state.font.widths = &f.widths;
    f.state.text.rise = 3;
    f.state.text.tm = {1, 0, 0, 1, 100, 700};
    f.state.ctm = {2, 0, 0, 2, 10, 20};
    f.show("AA");
    const auto chars = f.chars();
    ASSERT_EQ(chars.size(), 2u);
    // The x origin is (100 + 0)*2 + 10: the text matrix translation, then the CTM's scale and
    // offset.
    EXPECT_FLOAT_EQ(chars[0].origin.x, 210);
    EXPECT_FLOAT_EQ(chars[0].origin.y, 1426);  // (700 + 3) * 2 + 20
    EXPECT_FLOAT_EQ(chars[1].origin.x, 220);   // one advance of 5, doubled by the CTM
    // The size is the font size times the CTM scale, 10*2.
    EXPECT_FLOAT_EQ(chars[0].size, 20);
}

TEST(TextShowingTest, SplitsCodesByCodespaceRangesOrByteCount) {
    struct Case {
        const char* name;
        int32_t code_bytes;
        CorCodeSpaceRanges ranges;
        std::string bytes;
        std::vector<int32_t> expected;
    };
    // In the first case "\0A" and "\0B" fill two-byte codes and the odd 'C' is read alone. In the
    // mixed case 0x81 0x40 falls in the two-byte range and 'A' in the one-byte range. With
    // code_bytes 9, the four available bytes form one code.
    const Case cases[] = {
        {"identity two-byte range, odd trailing byte", 2, {{2, 0x0000, 0xFFFF}}, std::string("\0A\0BC", 5),
         {0x41, 0x42, 0x43}},
        {"mixed one- and two-byte ranges", 2, {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}}, "\x81\x40\x41", {0x8140, 0x41}},
        {"bytes in no range fall back to one byte", 2, {{2, 0x8140, 0x9FFC}}, "AB", {0x41, 0x42}},
        {"two bytes per code without ranges", 2, {}, std::string("\0A\0B", 4), {0x41, 0x42}},
        {"more bytes per code than a code can hold", 9, {}, std::string("\0\0\0A", 4), {0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        f.to_unicode.set(0x8140, {0x4E00});
        f.state.font.code_bytes = c.code_bytes;
        f.codespaces = c.ranges;
        f.state.font.codespaces = &f.codespaces;
        f.show(c.bytes);
        std::vector<int32_t> expected = c.expected;
        // 0x8140 is mapped to U+4E00 by the fixture's entry, so the expected text uses the mapped
        // value.
        for (int32_t& code : expected) {
            if (code == 0x8140) code = 0x4E00;
        }
        EXPECT_EQ(f.codepoints(), expected);
    }
}

TEST(TextShowingTest, FixesUpToUnicodeEntries) {
    struct Case {
        const char* name;
        std::vector<int32_t> entry;
        bool present;
        std::vector<Emitted> expected;
    };
    const Case cases[] = {
        {"line feed reads as a space", {0x0A}, true, {{0x20, true}}},
        {"C1 value from Windows-1252", {0x92}, true, {{0x2019, true}}},
        {"unassigned C1 value stays", {0x81}, true, {{0x81, true}}},
        {"control character", {0x01}, true, {{0xFFFD, true}}},
        {"control character after a letter spoils the entry", {0x41, 0x07}, true, {{0xFFFD, true}}},
        {"surrogate dropped", {0x41, 0xD800}, true, {{0x41, true}}},
        {"nothing valid left", {0x110000, -5}, true, {{0xFFFD, true}}},
        {"empty entry: the code has no text", {}, true, {}},
        {"code without entry", {}, false, {{0xFFFD, true}}},
        {"ligature: one glyph, then continuation characters", {0x66, 0x66, 0x6C}, true,
         {{0x66, true}, {0x66, false}, {0x6C, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        // The identity entry for 'Z' is removed first, so the "code without entry" case really has
        // no mapping.
        f.to_unicode.erase(0x5A);
        if (c.present) f.to_unicode.set(0x5A, c.entry);
        f.show("Z");
        EXPECT_EQ(f.emitted(), c.expected);
    }
}

TEST(TextShowingTest, LigatureContinuationsSitAtTheGlyphsEnd) {
    ShowFixture f;
    f.to_unicode.set(0x5A, {0x66, 0x66, 0x6C});
    f.widths = {{0x5A, 0.8f}};
    f.state.font.widths = &f.widths;
    f.show("Z");
    const auto chars = f.chars();
    ASSERT_EQ(chars.size(), 3u);
    // The glyph is 0.8*10 = 8 wide. Both continuation characters sit at its end, x = 8, not at its
    // start.
    EXPECT_FLOAT_EQ(chars[0].origin.x, 0);
    EXPECT_FLOAT_EQ(chars[1].origin.x, 8);
    EXPECT_FLOAT_EQ(chars[2].origin.x, 8);
}

// A ligature drawn as two glyphs whose second glyph maps to no text ("<>" in its ToUnicode
// CMap): the text is the first glyph's alone, and the second glyph's width opens no word gap.
TEST(TextShowingTest, GlyphsWithoutTextAddNothingAndOpenNoGap) {
    for (const bool with_actual_text : {false, true}) {
        SCOPED_TRACE(with_actual_text ? "under ActualText" : "plain");
        ShowFixture f;
        f.to_unicode.set('L', {'f', 'i'});
        f.to_unicode.set('M', {});
        f.widths = {{'L', 0.5f}, {'M', 0.4f}, {'x', 0.5f}};
        f.state.font.widths = &f.widths;
        if (with_actual_text) f.marked.push_back(make_actual_text_entry({'a', 'f', 'i', 'x'}));
        f.show("aLMx");
        std::vector<int32_t> all;
        // Reads the first line's characters directly, synthetic ones included, so an inserted
        // space or a line break would make the comparison fail.
        for (const CorTextChar& c : f.assembler.blocks.at(0).lines.at(0).chars) all.push_back(c.codepoint);
        EXPECT_EQ(all, (std::vector<int32_t>{'a', 'f', 'i', 'x'}));
    }
}

TEST(TextShowingTest, GlyphsOutsideTheClipAreSkippedButStillAdvance) {
    ShowFixture f;
    f.widths = {{-1, 0.5f}};
    f.state.font.widths = &f.widths;
    f.state.has_clip = true;
    f.state.clip = {6, -100, 100, 100};
    f.show("AB");
    const auto chars = f.chars();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].codepoint, 'B');
    // A spans x 0 to 5, which is not inside the clip starting at 6. B spans 5 to 10, so only B is
    // emitted, at origin 5. The text matrix still advances past both glyphs.
    EXPECT_FLOAT_EQ(chars[0].origin.x, 5);
    EXPECT_FLOAT_EQ(f.state.text.tm.e, 10);
}

TEST(TextShowingTest, GlyphsWithoutAFinitePositionAreNotEmitted) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An infinite scale, a NaN translation and an all-NaN matrix each leave the glyph position
    // non-finite.
    const CorMatrix ctms[] = {{inf, 0, 0, 1, 0, 0}, {1, 0, 0, 1, nan, 0}, {nan, nan, nan, nan, nan, nan}};
    for (const CorMatrix& ctm : ctms) {
        ShowFixture f;
        f.state.ctm = ctm;
        f.show("AB");
        EXPECT_TRUE(f.chars().empty());
        std::vector<int32_t> run{0x41};
        // The run is cleared even when nothing can be emitted, so callers never see stale values.
        emit_codepoint_run(f.state, f.assembler, run);
        EXPECT_TRUE(f.chars().empty());
        EXPECT_TRUE(run.empty());
    }
}

TEST(TextShowingTest, GlyphOutsideClipTestsTheWholeGlyphBox) {
    struct Case {
        const char* name;
        CorMatrix matrix;
        float advance;
        float ascender, descender;
        bool outside;
    };
    const CorRect clip{0, 0, 100, 100};
    // The box runs from the origin over advance*scale along x and from descender to ascender along
    // y. With scale 10, advance 0.5 and a -0.2/0.8 band, origin (-5,50) spans x -5 to 0, which
    // only touches the clip and counts as outside. Origin (50,-7) with a NaN ascender takes 0.8,
    // so its top reaches 1, which is inside. The quarter turn maps (x,y) to (-10y+e, 10x+f): at
    // (1,50) the box spans x -7 to 3 and so reaches into the clip.
    const Case cases[] = {
        {"inside", {10, 0, 0, 10, 50, 50}, 0.5f, 0.8f, -0.2f, false},
        {"wholly left", {10, 0, 0, 10, -20, 50}, 0.5f, 0.8f, -0.2f, true},
        {"right edge touches the clip's left edge", {10, 0, 0, 10, -5, 50}, 0.5f, 0.8f, -0.2f, true},
        {"overlaps the left edge", {10, 0, 0, 10, -4, 50}, 0.5f, 0.8f, -0.2f, false},
        {"descender reaches into the clip", {10, 0, 0, 10, 50, 101}, 0.5f, 0.8f, -0.2f, false},
        {"above the clip", {10, 0, 0, 10, 50, 103}, 0.5f, 0.8f, -0.2f, true},
        {"unusable descender counts as 0.2", {10, 0, 0, 10, 50, 101}, 0.5f, 0.8f, 0.0f, false},
        {"unusable ascender counts as 0.8", {10, 0, 0, 10, 50, -7}, 0.5f, std::nanf(""), -0.2f, false},
        {"below by more than the ascender", {10, 0, 0, 10, 50, -9}, 0.5f, 0.8f, -0.2f, true},
        {"degenerate matrix counts as inside", {0, 0, 0, 0, -500, -500}, 0.5f, 0.8f, -0.2f, false},
        {"rotated a quarter turn, above", {0, 10, -10, 0, 50, 101}, 0.5f, 0.8f, -0.2f, true},
        {"rotated a quarter turn, reaching left into the clip", {0, 10, -10, 0, 1, 50}, 0.5f, 0.8f, -0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clip is {0,0,100,100}, and only the matrix and the metrics vary between cases.
        EXPECT_EQ(glyph_outside_clip(c.matrix, c.advance, c.ascender, c.descender, clip), c.outside);
    }
}

// The code points of each shown string, one glyph per character of the text.
struct ActualTextCase {
    const char* name;
    std::u32string actual_text;
    std::vector<std::string> strings;  // shown one after the other
    std::vector<Emitted> expected;
    // The values still held in the entry after all strings are shown, written in reading order.
    std::u32string left_in_entry;
};

TEST(TextShowingTest, ReplacesGlyphTextWithActualText) {
    // In "aXYb" over glyphs "ab", the glyph a takes 'a' and b takes 'b'. The unmatched X and Y
    // come out as continuation characters after the first glyph.
    const ActualTextCase cases[] = {
        // The ActualText stands for every glyph it covers: glyphs past its values give no text.
        {"prefix and suffix, middle glyphs past the values give none", U"ab", {"axyb"}, {{'a', true}, {'b', true}},
         U""},
        {"ligature glyph takes the first value, the rest waits", U"fi", {"L"}, {{'f', true}}, U"i"},
        {"no prefix or suffix: glyphs take values in order", U"xyz", {"pq"}, {{'x', true}, {'y', true}}, U"z"},
        {"values spread over several strings", U"xyz", {"p", "q", "r"}, {{'x', true}, {'y', true}, {'z', true}}, U""},
        {"all glyphs agree", U"abc", {"abc"}, {{'a', true}, {'b', true}, {'c', true}}, U""},
        {"more glyphs than values", U"xy", {"pqr"}, {{'x', true}, {'y', true}}, U""},
        {"values used up by an earlier string", U"xy", {"pq", "rs"}, {{'x', true}, {'y', true}}, U""},
        {"shorter text than glyphs, spread over strings", U"XY", {"Def", "ining the"}, {{'X', true}, {'Y', true}},
         U""},
        {"values no glyph took go to the end of the middle", U"aXYb", {"ab"},
         {{'a', true}, {'X', false}, {'Y', false}, {'b', true}}, U""},
        {"only a suffix", U"Xb", {"ab"}, {{'X', true}, {'b', true}}, U""},
    };
    for (const ActualTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFixture f;
        f.to_unicode.set('L', {'f', 'i'});
        f.marked.push_back(make_actual_text_entry(std::vector<int32_t>(c.actual_text.begin(), c.actual_text.end())));
        for (const std::string& s : c.strings) f.show(s);
        EXPECT_EQ(f.emitted(), c.expected);
        const std::vector<int32_t> left = f.marked.back().values;
        // The entry stores its remaining values reversed and uses them from the back, so the
        // expected remainder is reversed before comparing.
        std::vector<int32_t> expected_left(c.left_in_entry.rbegin(), c.left_in_entry.rend());
        EXPECT_EQ(left, expected_left);
        EXPECT_TRUE(f.marked.back().has_actual_text);
    }
}

TEST(TextShowingTest, ActualTextUsesTheTopmostEntryThatCarriesOne) {
    ShowFixture f;
    f.marked.push_back(make_actual_text_entry({'x'}));
    // The entry pushed with no values is passed over, so the glyph takes 'x' from the entry below
    // it.
    f.marked.push_back(make_actual_text_entry({}));
    f.show("p");
    EXPECT_EQ(f.emitted(), (std::vector<Emitted>{{'x', true}}));
    EXPECT_TRUE(f.marked[0].values.empty());
    // Used up, the entry still stands for the glyphs its sequence shows.
    f.show("q");
    EXPECT_EQ(f.emitted(), (std::vector<Emitted>{{'x', true}}));
    EXPECT_EQ(find_active_actual_text(f.marked), &f.marked[0]);
}

TEST(TextShowingTest, FlushingAnEntryEmitsItsRestInReadingOrderAtTheTextPosition) {
    ShowFixture f;
    f.state.text.tm = {1, 0, 0, 1, 30, 40};
    // 0x110000 lies past the Unicode range and is left out of the emitted text.
    CorMarkedContentEntry entry = make_actual_text_entry({'a', 'b', 0x110000, 'c'});
    flush_actual_text_entry(f.state, f.assembler, entry);
    EXPECT_TRUE(entry.values.empty());
    EXPECT_TRUE(entry.has_actual_text);
    const auto chars = f.chars();
    ASSERT_EQ(chars.size(), 3u);
    EXPECT_EQ(f.codepoints(), (std::vector<int32_t>{'a', 'b', 'c'}));
    EXPECT_FLOAT_EQ(chars[0].origin.x, 30);
    // With the identity CTM, the flushed text starts at the text matrix translation, (30, 40).
    EXPECT_FLOAT_EQ(chars[0].origin.y, 40);
}

TEST(TextShowingTest, CodepointRunOutsideTheClipIsDropped) {
    ShowFixture f;
    f.state.has_clip = true;
    f.state.clip = {100, 100, 200, 200};
    // The text position is the origin, which lies outside the clip, so the whole run is dropped
    // and cleared.
    std::vector<int32_t> run{'a', 'b'};
    emit_codepoint_run(f.state, f.assembler, run);
    EXPECT_TRUE(run.empty());
    EXPECT_TRUE(f.chars().empty());
}

TEST(TextShowingTest, DirectionFollowsTheBidiClassAndCarriesOverNeutrals) {
    struct Step {
        int32_t codepoint;
        int32_t direction_after;
    };
    // Hebrew alef, space, comma, Latin A, Hebrew bet, European digit, Arabic-Indic digit.
    const Step steps[] = {{0x05D0, 1}, {0x20, 1}, {0x2C, 1}, {0x41, 0}, {0x05D1, 1},
                          {0x31, 0},   {0x0661, 1}, {0x2E, 1}};
    ShowFixture f;
    // Each step's code point is reached through its own code 0x80+i, so each single-byte string
    // shows exactly one character.
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(steps)); ++code) {
        f.to_unicode.set(0x80 + code, {steps[code].codepoint});
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        f.show(std::string(1, static_cast<char>(0x80 + i)));
        EXPECT_EQ(f.state.direction, steps[i].direction_after);
    }
}

TEST(TextShowingTest, StrokingRenderModesTakeTheStrokeColour) {
    // Pairs of render mode and expected colour. Modes 0, 2 and 7 give the fill colour, and modes 1
    // and 5 give the stroke colour.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0x112233}, {1, 0xAABBCC}, {2, 0x112233}, {5, 0xAABBCC},
                                                  {7, 0x112233}};
    for (const auto& [mode, colour] : cases) {
        ShowFixture f;
        f.state.fill_color = 0x112233;
        f.state.stroke_color = 0xAABBCC;
        f.state.render_mode = mode;
        f.show("A");
        ASSERT_EQ(f.chars().size(), 1u);
        EXPECT_EQ(f.chars()[0].color, colour) << "mode " << mode;
    }
}

TEST(TextShowingTest, CharactersCarryTheFontStyleOfTheState) {
    ShowFixture f;
    f.state.text.font_name = "F7";
    f.state.font.bold = true;
    f.state.font.italic = true;
    f.state.font.serif = false;
    f.state.font.monospace = true;
    f.state.font.descender = -0.3f;
    f.show("A");
    const auto chars = f.chars();
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].font.view(), "F7");
    EXPECT_EQ(chars[0].bold, 1);
    EXPECT_EQ(chars[0].italic, 1);
    EXPECT_EQ(chars[0].serif, 0);
    EXPECT_EQ(chars[0].monospace, 1);
    EXPECT_FLOAT_EQ(chars[0].descender, -0.3f);
}

TEST(TextShowingTest, StopsDecodingWhenThePagesWorkIsUsedUp) {
    ShowFixture f;
    // The budget covers exactly three glyphs with one code point each, so decoding stops after 'C'
    // and the budget reads as exhausted.
    f.work.work_left = 3 * (kGlyphWork + kCodepointWork);
    f.show("ABCDEFGH");
    EXPECT_EQ(f.codepoints(), (std::vector<int32_t>{'A', 'B', 'C'}));
    EXPECT_TRUE(f.work.exhausted());
}

TEST(TextShowingTest, SanitizeKeepsScalarValuesOnly) {
    // Zero, surrogates, negatives and values above U+10FFFF are removed. If nothing is left, a
    // single U+FFFD remains.
    const std::pair<std::vector<int32_t>, std::vector<int32_t>> cases[] = {
        {{0x41, 0x42}, {0x41, 0x42}},
        {{0, 0x41, 0xDC00, 0x10FFFF, 0x110000, -1}, {0x41, 0x10FFFF}},
        {{0xD800}, {0xFFFD}},
        {{}, {0xFFFD}},
    };
    for (const auto& [input, expected] : cases) {
        std::vector<int32_t> values = input;
        sanitize_codepoints(values);
        EXPECT_EQ(values, expected);
    }
}

TEST(TextShowingTest, Windows1252CoversTheC1Range) {
    EXPECT_EQ(windows1252_c1_codepoint(0x80), 0x20AC);
    EXPECT_EQ(windows1252_c1_codepoint(0x9F), 0x0178);
    // Bytes that Windows-1252 leaves unassigned, and bytes outside 0x80 to 0x9F, give 0.
    for (int32_t unassigned : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x7F, 0xA0}) {
        EXPECT_EQ(windows1252_c1_codepoint(unassigned), 0) << unassigned;
    }
}

}  // namespace
