/*
 * Tests the content interpreter by building font, colour-space and Form XObject resources by hand,
 * running content bytes through interpret_content into a text assembler, and reading back either
 * the shown characters or the plain text. run_content keeps the required order:
 * begin_page_assembly first, then interpretation, then finish_page_layout. chars_of and text_of
 * are the two views every test checks. The cases cover text positioning, graphics-state saving,
 * font style, clipping, colour, inline images, marked content and Forms. The last tests check the
 * depth, work and operand limits that keep hostile streams bounded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/color_spaces.h"
#include "content/content_interpreter.h"
#include "content/content_walk.h"
#include "content/form_xobjects.h"
#include "content/page_layout.h"
#include "content/plain_text_layout.h"

namespace {

using namespace CorExtract;

// Resource maps of one content scope: font F1 maps ASCII codes to themselves and every glyph
// is half an em wide; F2 has one ligature code (1 -> "fi").
CorContentResources test_resources() {
    // F1 is complete: ToUnicode, widths, one-byte codes, a font matrix and metrics. F2 carries
    // only its ligature mapping.
    CorContentResources r;
    // Only printable ASCII, codes 32 through 126, is mapped; any other code has no entry in F1.
    auto ascii = std::make_shared<CorToUnicodeMap>();
    for (int32_t code = 32; code < 127; ++code) ascii->set(code, {code});
    r.fonts.to_unicode["F1"] = ascii;
    // The one entry, keyed -1, gives every code the half-em width. At size 12 the advance is 0.5 *
    // 12 = 6, so "Hi" at x 100 puts the i at 106.
    r.fonts.widths["F1"] = std::make_shared<const CorWidthMap>(CorWidthMap{{-1, 0.5f}});
    r.fonts.code_bytes["F1"] = 1;
    // The usual glyph-space scale, a thousandth of text space per unit.
    r.fonts.font_matrices["F1"] = CorMatrix{0.001f, 0, 0, 0.001f, 0, 0};
    r.fonts.font_metrics["F1"] = CorFontVerticalMetrics{};
    r.fonts.to_unicode["F2"] = std::make_shared<const CorToUnicodeMap>(CorToUnicodeMap{{1, {'f', 'i'}}});
    // A three-component RGB space, so "0.2 0.4 0.6 sc" under /CS0 gives 0x336699.
    r.color_spaces["CS0"] = make_color_space(CorColorFamily::Rgb, 3);
    return r;
}

// Builds a Form that shares the parent's fonts and colour spaces but has its own Form map. With no
// nested map it gets an empty one, so any Do inside it finds nothing.
CorFormXObject make_form(const CorContentResources& parent, std::string_view content,
                         std::shared_ptr<const CorFormXObjectsByName> nested = nullptr, CorMatrix matrix = {}) {
    CorFormXObject form;
    form.content = std::make_shared<const std::vector<uint8_t>>(content.begin(), content.end());
    auto resources = std::make_shared<CorContentResources>();
    resources->fonts = parent.fonts;
    resources->color_spaces = parent.color_spaces;
    resources->forms = nested ? nested : std::make_shared<const CorFormXObjectsByName>();
    form.resources = std::move(resources);
    form.matrix = matrix;
    return form;
}

// work may be null, meaning no work allowance is passed. boxes is passed by pointer and copied
// into the layout only after interpretation, so the layout holds what interpret_content left
// there.
CorPageLayout run_content(const CorContentResources& r, std::string_view content, CorPageWork* work = nullptr,
                          CorPageBoxes boxes = {}) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    const std::vector<uint8_t> bytes(content.begin(), content.end());
    interpret_content(bytes, assembler, r, &boxes, work);
    CorPageLayout layout;
    layout.boxes = boxes;
    layout.blocks = finish_page_layout(assembler);
    return layout;
}

// Characters flagged synthetic are left out, so counts and origins cover only the glyphs the
// content showed.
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

std::string text_of(const CorContentResources& r, std::string_view content) { return layout_plain_text(run_content(r, content)); }

std::string repeat(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// F1 at size 12 advances each glyph 6 units, so the second glyph starts at 100 + 6.
TEST(ContentInterpreterTest, ShowsTextAtTheTextPosition) {
    const CorContentResources r = test_resources();
    const auto chars = chars_of(run_content(r, "BT /F1 12 Tf 100 700 Td (Hi) Tj ET"));
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].codepoint, 'H');
    EXPECT_FLOAT_EQ(chars[0].origin.x, 100);
    EXPECT_FLOAT_EQ(chars[0].origin.y, 700);
    EXPECT_FLOAT_EQ(chars[0].size, 12);
    EXPECT_EQ(chars[0].font.view(), "F1");
    EXPECT_FLOAT_EQ(chars[1].origin.x, 106);
}

TEST(ContentInterpreterTest, TextOperators) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::pair<float, float>> origins;  // of the shown characters, in order
    };
    // Worked numbers for some cases. TJ -500 at size 10 moves 500 / 1000 * 10 = 5, which with A's
    // 5 gives 10; under Tz 50 both halve, to 5. With Tc 1 and Tw 3, A advances 5 + 1 = 6, and the
    // space advances 5 + 1 + 3 = 9, putting B at 15. For the two cm operators, the point (10, 10)
    // is scaled to (20, 20) and then shifted by 100, giving (120, 20).
    const Case cases[] = {
        // As pdftotext and mutool draw it (redaction removes it too).
        {"showing outside BT ... ET uses the text matrices as they stand",
         "/F1 10 Tf 5 5 Td (A) Tj BT 7 70 Td ET (B) Tj [(C)] TJ 12 TL (D) ' 1 2 (E) \"",
         {{5, 5}, {7, 70}, {12, 70}, {7, 58}, {7, 46}}},
        {"BT resets the text matrix", "BT /F1 10 Tf 100 100 Td (A) Tj ET BT (B) Tj ET", {{100, 100}, {0, 0}}},
        {"Tm outside BT still sets the text matrix", "/F1 10 Tf 1 0 0 1 50 60 Tm /S <</ActualText (Z)>> DP",
         {{50, 60}}},
        {"TJ number moves the text by -n/1000 of the size", "BT /F1 10 Tf [(A) -500 (B)] TJ ET", {{0, 0}, {10, 0}}},
        {"TJ under horizontal scaling 50", "BT /F1 10 Tf 50 Tz [(A) -500 (B)] TJ ET", {{0, 0}, {5, 0}}},
        {"character and word spacing", "BT /F1 10 Tf 1 Tc 3 Tw (A B) Tj ET", {{0, 0}, {6, 0}, {15, 0}}},
        {"rise", "BT /F1 10 Tf 5 Ts (A) Tj ET", {{0, 5}}},
        {"Td moves from the start of the line", "BT /F1 10 Tf 10 200 Td (AB) Tj 0 -30 Td (C) Tj ET",
         {{10, 200}, {15, 200}, {10, 170}}},
        {"TD sets the leading that T* uses", "BT /F1 10 Tf 10 200 Td 0 -20 TD (A) Tj T* (B) Tj ET",
         {{10, 180}, {10, 160}}},
        {"' moves to the next line first", "BT /F1 10 Tf 14 TL 0 100 Td (A) Tj (B) ' ET", {{0, 100}, {0, 86}}},
        {"\" sets word and character spacing", "BT /F1 10 Tf 14 TL 0 100 Td 3 1 (A B) \" ET",
         {{0, 86}, {6, 86}, {15, 86}}},
        {"q/Q restores the CTM", "q 2 0 0 2 0 0 cm Q BT /F1 10 Tf 10 10 Td (A) Tj ET", {{10, 10}}},
        {"Q without q does nothing", "Q Q BT /F1 10 Tf 10 10 Td (A) Tj ET", {{10, 10}}},
        {"cm applies before the CTM", "1 0 0 1 100 0 cm 2 0 0 2 0 0 cm BT /F1 10 Tf 10 10 Td (A) Tj ET",
         {{120, 20}}},
        {"a keyword among the operands empties the stack", "2 0 0 true 2 0 0 cm BT /F1 10 Tf 10 10 Td (A) Tj ET",
         {{10, 10}}},
        {"a stray delimiter keeps the operands before it", "BT /F1 10 Tf 10 ) 10 Td (A) Tj ET", {{10, 10}}},
        {"comments are skipped", "BT /F1 10 Tf 10 % 99 99 Td\n10 Td (A) Tj ET", {{10, 10}}},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chars = chars_of(run_content(r, c.content));
        ASSERT_EQ(chars.size(), c.origins.size());
        for (size_t i = 0; i < chars.size(); ++i) {
            // A tolerance rather than exact equality, since origins come through float matrix
            // products.
            EXPECT_NEAR(chars[i].origin.x, c.origins[i].first, 1e-4) << i;
            EXPECT_NEAR(chars[i].origin.y, c.origins[i].second, 1e-4) << i;
        }
    }
}

TEST(ContentInterpreterTest, GraphicsStateSavesTheFont) {
    const CorContentResources r = test_resources();
    // The size set after q is dropped by Q, so the glyph shows at the saved size 10.
    const auto chars = chars_of(run_content(r, "BT /F1 10 Tf q /F1 20 Tf Q (A) Tj ET"));
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_FLOAT_EQ(chars[0].size, 10);
}

TEST(ContentInterpreterTest, FontSelectionReadsTheResourceMaps) {
    struct Case {
        const char* name;
        const char* font;
        bool bold, italic, serif;
        float second_x;  // origin of the second glyph of "AB" at size 10
    };
    // The extra font names have one map each, so each case checks one source of style or width.
    CorContentResources r = test_resources();
    CorFontVerticalMetrics bold_sans;
    bold_sans.bold = true;
    bold_sans.serif = false;
    r.fonts.font_metrics["Metrics"] = bold_sans;
    r.fonts.widths["Hinted"] = std::make_shared<const CorWidthMap>(CorWidthMap{{-2, 1.0f}, {65, 0.25f}});
    r.fonts.font_matrices["Slanted"] = CorMatrix{1, 0, 0.2f, 1, 0, 0};
    r.fonts.font_matrices["Heavy+Demi"] = CorMatrix{};
    // A font with no width map advances 5.5 at size 10, that is 0.55 em. Hinted's entry for code
    // 65 gives A 0.25 em, so B sits at 2.5. In Heavy+Demi, only the part after "+" is read for
    // weight, so "Demi" makes it bold. Serif stays on unless metrics say otherwise.
    const Case cases[] = {
        {"font that no map holds", "Nope", false, false, true, 5.5f},
        {"metrics give the style", "Metrics", true, false, false, 5.5f},
        {"width map: widths and italic hint", "Hinted", false, true, true, 2.5f},
        {"slanted FontMatrix means italic", "Slanted", false, true, true, 5.5f},
        {"weight from the name", "ABCDEF+Helvetica-Bold", true, false, true, 5.5f},
        {"subset tag is not the name", "Heavy+Demi", true, false, true, 5.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = std::string("BT /") + c.font + " 10 Tf (AB) Tj ET";
        const auto chars = chars_of(run_content(r, content));
        ASSERT_EQ(chars.size(), 2u);
        EXPECT_EQ(chars[0].font.view(), c.font);
        EXPECT_EQ(chars[0].bold, c.bold ? 1 : 0);
        EXPECT_EQ(chars[0].italic, c.italic ? 1 : 0);
        EXPECT_EQ(chars[0].serif, c.serif ? 1 : 0);
        EXPECT_NEAR(chars[1].origin.x, c.second_x, 1e-4);
    }
    // A font with no ToUnicode map yields U+FFFD for each code.
    EXPECT_EQ(chars_of(run_content(r, "BT /Nope 10 Tf (A) Tj ET"))[0].codepoint, 0xFFFD);
}

TEST(ContentInterpreterTest, CompositeFontsReadTwoByteCodes) {
    CorContentResources r = test_resources();
    r.fonts.to_unicode["C"] = std::make_shared<const CorToUnicodeMap>(CorToUnicodeMap{{0x0102, {0x65E5}}});
    // Both the byte count and a two-byte codespace range are set, so <0102> is read as the single
    // code 0x0102.
    r.fonts.code_bytes["C"] = 2;
    r.fonts.codespaces["C"] = std::make_shared<const CorCodeSpaceRanges>(CorCodeSpaceRanges{{2, 0, 0xFFFF}});
    // The expected text is the UTF-8 encoding of U+65E5.
    EXPECT_EQ(text_of(r, "BT /C 10 Tf <0102> Tj ET"), "\xE6\x97\xA5");
}

TEST(ContentInterpreterTest, ClippingPathsNarrowTheClip) {
    struct Case {
        const char* name;
        const char* prefix;
        float x;
        bool shown;
    };
    // In the CTM case, the clip rectangle is scaled to 0..200 before the CTM is halved again, so x
    // 150 stays inside. In the curve case, the clip's extent takes in the control points out to x
    // 400, so 390 is inside. With the default boxes, a glyph at x -100 is dropped.
    const Case cases[] = {
        {"inside the clipping rectangle", "0 0 100 100 re W n", 50, true},
        {"outside the clipping rectangle", "0 0 100 100 re W n", 150, false},
        {"the clip goes through the CTM", "2 0 0 2 0 0 cm 0 0 100 100 re W n 0.5 0 0 0.5 0 0 cm", 150, true},
        {"W without a path", "W n", 150, true},
        {"a path without W", "0 0 100 100 re f", 150, true},
        {"W* with a path from m and l", "200 0 m 300 0 l 300 300 l h W* n", 150, false},
        {"clips intersect", "0 0 100 100 re W n 60 0 100 100 re W n", 50, false},
        {"Q restores the clip", "q 0 0 100 100 re W n Q", 150, true},
        {"curves count their control points", "0 0 m 0 300 400 300 400 0 c W n", 390, true},
        {"outside the MediaBox", "", -100, false},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content =
            std::string(c.prefix) + " BT /F1 10 Tf " + std::to_string(c.x) + " 50 Td (A) Tj ET";
        EXPECT_EQ(chars_of(run_content(r, content)).size(), c.shown ? 1u : 0u);
    }
}

TEST(ContentInterpreterTest, ColourOperators) {
    struct Case {
        const char* operators;
        uint32_t colour;
    };
    // 1 followed by 39 zeros exceeds the float maximum but not the double maximum; 400 nines
    // exceed both.
    const std::string huge = "1" + std::string(39, '0');       // beyond the float range
    const std::string overflow = "9" + std::string(400, '9');  // beyond the double range
    // Out-of-range components clamp, so 2 g is white and -1 g is black. CMYK black maps to
    // 0x231F20, not pure black. A stroke colour shows only when the rendering mode, rounded to the
    // nearest integer, is one that strokes: 0.6 and 1.4 round to 1 and 4.6 to 5, while 3.6 rounds
    // to 4. Modes -1 and 12 fall outside 0..7 and keep the fill colour.
    const Case cases[] = {
        {"1 0 0 rg", 0xFF0000},
        {"0.5 g", 0x808080},
        {"2 g", 0xFFFFFF},
        {"-1 g", 0x000000},
        {"0 0 0 1 k", 0x231F20},
        {"1 0 0 0 k", 0x00FFFF},
        {"/CS0 cs 0.2 0.4 0.6 sc", 0x336699},
        {"/CS0 cs 0.2 0.4 0.6 scn", 0x336699},
        {"/DeviceGray cs 0.5 sc", 0x808080},
        {"/Missing cs 0.2 0.4 0.6 sc", 0x333333},  // the space in force stays DeviceGray
        {"1 0 0 RG", 0x000000},
        {"1 0 0 RG 1 Tr", 0xFF0000},
        {"1 0 0 RG 0.6 Tr", 0xFF0000},
        {"1 0 0 RG 1.4 Tr", 0xFF0000},
        {"1 0 0 RG 4.6 Tr", 0xFF0000},
        {"1 0 0 RG 3.6 Tr", 0x000000},
        {"1 0 0 RG -1 Tr", 0x000000},
        {"1 0 0 RG 12 Tr", 0x000000},
        {"0 0 0 1 K 5 Tr", 0x231F20},
        {"0 1 0 rg 1 0 0 ) rg", 0xFF0000},
        {"1 0 0 rg q 0 0 1 rg Q", 0xFF0000},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operators);
        const auto chars = chars_of(run_content(r, std::string(c.operators) + " BT /F1 10 Tf (A) Tj ET"));
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_EQ(chars[0].color, c.colour);
    }
    // A float-overflowing component still reads as full red. A double-overflowing one leaves the
    // colour black. As a Tr operand, the double-overflowing number leaves text filled, so the red
    // fill shows.
    for (const auto& [operators, colour] : {std::pair{huge + " 0 0 rg", 0xFF0000u}, std::pair{overflow + " 0 0 rg", 0u},
                                            std::pair{overflow + " Tr 1 0 0 rg", 0xFF0000u}}) {
        const auto chars = chars_of(run_content(r, operators + " BT /F1 10 Tf (A) Tj ET"));
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_EQ(chars[0].color, colour);
    }
}

TEST(ContentInterpreterTest, InlineImagesAreSkipped) {
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    // EI ends the data only as a separate word: "xEI" inside the data does not end it. CR LF after
    // ID counts as one separator byte. With no EI, everything after ID is data, and with no ID
    // nothing is drawn.
    const Case cases[] = {
        {"data holding EI without whitespace before it",
         "BI /W 2 /H 1 /BPC 8 /CS /G ID \x01xEI\x02 EI BT /F1 10 Tf (A) Tj ET", "A"},
        {"EI followed by a delimiter", "BI /W 1 ID \xFF EI/F1 BT /F1 10 Tf (A) Tj ET", "A"},
        {"a name that starts with ID is not ID", "BI /IDx 1 /W 1 ID x EI BT /F1 10 Tf (A) Tj ET", "A"},
        {"CR LF after ID is one byte", "BI /W 1 ID\r\nEI BT /F1 10 Tf (A) Tj ET", "A"},
        {"no EI: the rest is image data", "BI /W 1 ID BT /F1 10 Tf (A) Tj ET", ""},
        {"no ID", "BI /W 1 /H 1", ""},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(r, c.content), c.text);
    }
}

TEST(ContentInterpreterTest, MarkedContentCarriesActualText) {
    struct Case {
        const char* name;
        const char* content;
        std::string text;
    };
    // A UTF-16 ActualText with its FEFF mark is decoded to UTF-8. An unclosed sequence's
    // ActualText is still emitted once the content ends. A named property list such as /MC0 is not
    // looked up, so the glyphs keep their own text.
    const Case cases[] = {
        {"ligature replaced by its ActualText", "/Span <</ActualText (fi)>> BDC BT /F2 10 Tf <01> Tj ET EMC", "fi"},
        {"ActualText replaces the glyphs' own text", "/Span <</ActualText (xy)>> BDC BT /F1 10 Tf (ab) Tj ET EMC",
         "xy"},
        {"UTF-16 ActualText", "/Span <</ActualText <FEFF00E9>>> BDC BT /F1 10 Tf (e) Tj ET EMC", "\xC3\xA9"},
        {"unclosed sequence emits its rest at the end", "/Span <</ActualText (abc)>> BDC BT /F1 10 Tf (a) Tj ET",
         "abc"},
        {"DP emits at once", "BT /F1 10 Tf (a) Tj /X <</ActualText (Q)>> DP ET", "aQ"},
        {"BMC without ActualText", "/Tag BMC BT /F1 10 Tf (a) Tj ET EMC", "a"},
        {"named property list has no ActualText", "/Span /MC0 BDC BT /F1 10 Tf (a) Tj ET EMC", "a"},
        {"a nested BDC flushes the outer ActualText first",
         "BT /F1 10 Tf 100 100 Td /S <</ActualText (XY)>> BDC /S <</ActualText (Z)>> BDC EMC EMC ET", "XYZ"},
        {"EMC without BDC", "EMC EMC BT /F1 10 Tf (a) Tj ET", "a"},
        // A shorter ActualText stands for every glyph of its sequence, in every string and nested
        // sequence of it; the text after its EMC is read again.
        {"shorter ActualText covers the whole sequence",
         "BT /F1 10 Tf /Span <</ActualText (XY)>> BDC (Defining) Tj ( the) Tj /P <</MCID 1>> BDC (x) Tj EMC EMC "
         "( after) Tj ET",
         "XY after"},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(r, c.content), c.text);
    }
}

TEST(ContentInterpreterTest, FormsRunWithTheirMatrixAndTheCallersState) {
    CorContentResources r = test_resources();
    CorFormXObjectsByName forms;
    // This Form shifts 100 to the right and sets blue only after its text, so the blue never
    // reaches a glyph.
    forms["Fm"] = make_form(r, "BT /F1 10 Tf (A) Tj ET 0 0 1 rg", nullptr, CorMatrix{1, 0, 0, 1, 100, 0});
    forms["Empty"] = make_form(r, "");
    r.forms = std::make_shared<const CorFormXObjectsByName>(std::move(forms));

    // /Empty draws nothing and /Missing names no Form, so neither adds characters or changes
    // state.
    auto chars = chars_of(run_content(r, "1 0 0 rg 2 0 0 2 0 0 cm /Fm Do /Empty Do /Missing Do BT /F1 10 Tf (B) Tj ET"));
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].codepoint, 'A');
    // The Form matrix moves A to x 100, and the page's scale of 2 then doubles it to 200 and the
    // size to 20.
    EXPECT_FLOAT_EQ(chars[0].origin.x, 200);  // Form matrix, then the page's CTM
    EXPECT_FLOAT_EQ(chars[0].size, 20);
    EXPECT_EQ(chars[0].color, 0xFF0000u);     // inherited from the caller
    EXPECT_EQ(chars[1].color, 0xFF0000u);     // nothing the Form changed comes back

    // A is drawn at x 100 in page space, outside the caller's 0..50 clip.
    chars = chars_of(run_content(r, "0 0 50 50 re W n /Fm Do"));
    EXPECT_TRUE(chars.empty());  // the caller's clip holds inside the Form
}

TEST(ContentInterpreterTest, FormNestingStopsBelowTheDepthLimit) {
    const CorContentResources r = test_resources();
    // Form k shows one glyph 10 * k to the right and draws Form k + 1.
    constexpr int kChain = 40;
    // Built from the deepest level up, so each level's map holds the Form of the next level down.
    std::shared_ptr<const CorFormXObjectsByName> below = std::make_shared<const CorFormXObjectsByName>();
    for (int level = kChain; level >= 1; --level) {
        const std::string content =
            "BT /F1 10 Tf " + std::to_string(10 * level) + " 0 Td (A) Tj ET /Next Do";
        CorFormXObjectsByName map;
        map["Next"] = make_form(r, content, below);
        below = std::make_shared<const CorFormXObjectsByName>(std::move(map));
    }
    CorContentResources page = r;
    page.forms = below;
    const auto chars = chars_of(run_content(page, "/Next Do"));
    // Exactly kMaxFormDepth levels run: the glyph of level kMaxFormDepth shows and the next
    // level's does not. This holds only while kMaxFormDepth is below kChain.
    ASSERT_EQ(chars.size(), static_cast<size_t>(kMaxFormDepth));
    EXPECT_FLOAT_EQ(chars.back().origin.x, 10.0f * kMaxFormDepth);
}

TEST(ContentInterpreterTest, FormsDrawnTwicePerLevelStopAtTheWorkAllowance) {
    const CorContentResources r = test_resources();
    // Level 0 shows a glyph at a place of its own; each level above draws the one below twice,
    // the second time shifted, so that 2^31 glyphs would be distinct.
    std::shared_ptr<const CorFormXObjectsByName> below = std::make_shared<const CorFormXObjectsByName>();
    {
        CorFormXObjectsByName map;
        map["X"] = make_form(r, "BT /F1 1 Tf (A) Tj ET", below);
        below = std::make_shared<const CorFormXObjectsByName>(std::move(map));
    }
    for (int level = 1; level < kMaxFormDepth; ++level) {
        CorFormXObjectsByName map;
        // The shift is 1 << (level % 20), which keeps the power of two small enough for an int
        // while still making copies distinct.
        map["X"] = make_form(r, "/X Do q 1 0 0 1 " + std::to_string(1 << (level % 20)) + " 0 cm /X Do Q", below);
        below = std::make_shared<const CorFormXObjectsByName>(std::move(map));
    }
    CorContentResources page = r;
    page.forms = below;
    CorPageWork work;
    // The allowance runs out long before the 2^kMaxFormDepth draws the chain asks for.
    work.work_left = 200000;
    const auto chars = chars_of(run_content(page, "/X Do BT /F1 10 Tf (Z) Tj ET", &work));
    EXPECT_TRUE(work.exhausted());
    EXPECT_GT(chars.size(), 100u);
    EXPECT_LT(chars.size(), 200000u);
    // Exhaustion also stops the page content after the Form, so the Z is never shown.
    for (const CorTextChar& c : chars) EXPECT_EQ(c.codepoint, 'A');  // the page stopped with what it had
}

TEST(ContentInterpreterTest, HostileStreamsEndSafely) {
    struct Case {
        const char* name;
        std::string content;
        std::string text;
    };
    const std::string show = " BT /F1 10 Tf 10 10 Td (A) Tj ET ";
    const std::string huge = "1" + std::string(39, '0');
    // Cases pass when interpretation ends with the expected text, however large the input. A cm
    // inside q's beyond the kept depth is still undone by its matching Q, so x 500 is unscaled. An
    // unclosed "[" takes every later token as an array item, so nothing runs. Huge matrices and
    // sizes put the glyph where it is not kept, so no text comes out.
    const Case cases[] = {
        {"deep q nesting", repeat("q ", 50000) + show + repeat("Q ", 50000), "A"},
        {"q beyond the kept depth still pairs with its Q",
         repeat("q ", kMaxGraphicsStateDepth + 100) + "2 0 0 2 0 0 cm " + repeat("Q ", kMaxGraphicsStateDepth + 100) +
             "BT /F1 10 Tf 500 10 Td (A) Tj ET",
         "A"},
        {"many operands before an operator", repeat("0.5 ", 100000) + "/F1 10 Tf" + show, "A"},
        {"operand flood without operators", repeat("1 ", 2 * kMaxOperandCount + 3) + "0 0 rg" + show, "A"},
        // The glyph lies inside sequences with ActualText (those past the kept depth are only
        // counted): it stands for their text and gives none of its own.
        {"deep marked content",
         "1 0 0 1 100 100 Tm " + repeat("/S <</ActualText (x)>> BDC ", 20000) + show + repeat("EMC ", 20000), "x"},
        {"deep arrays", repeat("[", 10000) + repeat("]", 10000) + show, "A"},
        {"unclosed array swallows the rest", "[" + show, ""},
        {"unterminated string", show + "(abc", "A"},
        {"unterminated dictionary", show + "<< /A (", "A"},
        {"unterminated hex string", show + "<41", "A"},
        {"stray closing delimiters", repeat(") ] > } ", 1000) + show, "A"},
        {"huge matrix", huge + " 0 0 " + huge + " 0 0 cm" + show, ""},
        {"huge text matrix", "BT /F1 10 Tf " + huge + " 0 0 " + huge + " " + huge + " 0 Tm (A) Tj ET", ""},
        {"huge font size", "BT /F1 " + huge + " Tf (A) Tj ET", ""},
        {"binary bytes", std::string("\0\x01\xFF\x80\x7F", 5) + show, "A"},
    };
    const CorContentResources r = test_resources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text_of(r, c.content), c.text);
    }
    // The operator still finds its operands on top of the flood.
    const auto chars = chars_of(run_content(r, repeat("7 ", 3 * kMaxOperandCount) + "1 0 0 rg" + show));
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].color, 0xFF0000u);
}

}  // namespace
