// The content rewriter on streams built in the test: what comes out for the operators, the
// glyph test and its TJ compensation, text state through q/Q and outside text objects, inline
// images, marked content with replacement text, and Forms drawn several times.
#include "content/content_walk.h"
#include "edit/redact/content_rewriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/value_lexer.h"
#include "edit/redact/glyph_redaction.h"

namespace {

using namespace CorExtract;

// Font F1: one byte per code, every glyph 0.5 em wide (so 6 points at size 12), ascent 0.8,
// descent -0.2. Font F2: two bytes per code, code 0x8140 1 em wide, with the codespace ranges
// <00>-<80> and <8140>-<9FFC>.
CorFontMaps make_test_fonts() {
    CorFontMaps fonts;
    fonts.widths["F1"] = std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 0.5f}});
    fonts.code_bytes["F1"] = 1;
    fonts.font_metrics["F1"] = CorFontVerticalMetrics{};
    fonts.widths["F2"] = std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 0.5f}, {0x8140, 1.0f}});
    fonts.code_bytes["F2"] = 1;
    fonts.codespaces["F2"] =
        std::make_shared<const CorCodeSpaceRanges>(CorCodeSpaceRanges{{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}});
    fonts.widths["W2"] = fonts.widths["F1"];
    fonts.code_bytes["W2"] = 2;
    return fonts;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string rewrite(std::string_view content, std::vector<CorRect> rects,
                    std::shared_ptr<const CorFormXObjectsByName> forms = nullptr,
                    ReplacedStreamMap* replaced = nullptr) {
    static const CorFontMaps fonts = make_test_fonts();
    if (!forms) forms = std::make_shared<const CorFormXObjectsByName>();
    return rewrite_content_stream(bytes_of(content), CorMatrix{}, rects, fonts, forms, replaced);
}

// A rectangle around the point, `half` points in every direction.
CorRect around(float x, float y, float half = 0.5f) { return {x - half, y - half, x + half, y + half}; }

TEST(ContentRewriter, OperatorsAndGlyphs) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<CorRect> rects;
        const char* expected;
    };
    // With F1 at 12 points from x = 72, glyph i spans 72 + 6i .. 78 + 6i and y 697.6 .. 709.6.
    const Case cases[] = {
        // What loses nothing is copied as it stands, operands with the bytes between them.
        {"nothing removed", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", {},
         "BT\n /F1 12 Tf\n 72 700 Td\n (Hello) Tj\nET\n"},
        {"last glyph", "BT /F1 12 Tf 72 700 Td (Hello) Tj (!) Tj ET", {around(99, 700)},
         "BT\n /F1 12 Tf\n 72 700 Td\n[<48656C6C> -500] TJ\n (!) Tj\nET\n"},
        {"odd syntax is read as extraction reads it and kept as written",
         "BT/F#31 12Tf 72 700 Td(A)Tj<41 4G>Tj 0 0--1 % c\n rg ET", {around(75, 701)},
         "BT\n /F#31 12 Tf\n 72 700 Td\n[-500] TJ\n <41 4G> Tj\n 0 0--1 rg\nET\n"},
        {"every glyph", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", {{70, 690, 110, 710}},
         "BT\n /F1 12 Tf\n 72 700 Td\n[-2500] TJ\nET\n"},
        {"TJ keeps its own numbers", "BT /F1 12 Tf 72 700 Td [(AB) -100 (C)] TJ [-100 200] TJ ET", {{70, 690, 120, 710}},
         "BT\n /F1 12 Tf\n 72 700 Td\n[-1000 -100 -500] TJ\n [-100 200] TJ\nET\n"},
        // The tested box of the first glyph is 72.6 .. 77.4: touching its edge removes it, an
        // overlap of the full box by less than a tenth of its width does not.
        {"touching the reduced box", "BT /F1 12 Tf 72 700 Td (AB) Tj ET", {{77.4f, 699, 77.45f, 701}},
         "BT\n /F1 12 Tf\n 72 700 Td\n[-500 <42>] TJ\nET\n"},
        {"under a tenth", "BT /F1 12 Tf 72 700 Td (AB) Tj ET", {{77.5f, 699, 77.55f, 701}},
         "BT\n /F1 12 Tf\n 72 700 Td\n (AB) Tj\nET\n"},
        {"word spacing for one-byte 32", "BT /F1 10 Tf 5 Tw 1 Tc (a b) Tj ET", {around(8.5f, 0)},
         "BT\n /F1 10 Tf\n 5 Tw\n 1 Tc\n[<61> -1100 <62>] TJ\nET\n"},
        {"no word spacing for two-byte 0020", "BT /W2 10 Tf 5 Tw <00200041> Tj ET", {around(2.5f, 0)},
         "BT\n /W2 10 Tf\n 5 Tw\n[-500 <0041>] TJ\nET\n"},
        {"codespace ranges split the codes", "BT /F2 10 Tf <418140> Tj ET", {around(10, 0)},
         "BT\n /F2 10 Tf\n[<41> -1000] TJ\nET\n"},
        // At size 0 no TJ number moves the pen, so the spacing of the removed glyph is carried
        // over at size 1.
        {"font size 0 with character spacing", "BT /F1 0 Tf 2 Tc (AB) Tj ET", {around(0, 0)},
         "BT\n /F1 0 Tf\n 2 Tc\n[-500] TJ\n /F1 1 Tf\n[-2000] TJ\n /F1 0 Tf\n[<42>] TJ\nET\n"},
        // A glyph whose outline is not known (F1) is tested by its reduced box, y -1..7 at size 10:
        // a rectangle from below that reaches half a point above the baseline only grazes the foot
        // of its body; one that reaches two points takes it.
        {"grazing the foot of the body", "BT /F1 10 Tf 100 700 Td (AB) Tj ET", {{101, 690, 104, 700.5f}},
         "BT\n /F1 10 Tf\n 100 700 Td\n (AB) Tj\nET\n"},
        {"reaching into the body", "BT /F1 10 Tf 100 700 Td (AB) Tj ET", {{101, 690, 104, 702}},
         "BT\n /F1 10 Tf\n 100 700 Td\n[-500 <42>] TJ\nET\n"},
        // The glyphs are mirrored: A spans x 95..100 and hangs from the baseline down to y -8.
        {"negative font size", "BT /F1 -10 Tf 1 Tc 100 0 Td (AB) Tj ET", {around(98, -3)},
         "BT\n /F1 -10 Tf\n 1 Tc\n 100 0 Td\n[-400 <42>] TJ\nET\n"},
        {"q and Q restore the text matrix", "BT 1 0 0 1 50 50 Tm q 1 0 0 1 200 200 Tm Q /F1 10 Tf (A) Tj ET",
         {around(52, 51)}, "BT\n 1 0 0 1 50 50 Tm\n q\n 1 0 0 1 200 200 Tm\n Q\n /F1 10 Tf\n[-500] TJ\nET\n"},
        {"text outside BT is redacted too", "/F1 12 Tf 1 0 0 1 72 700 cm (Hi) Tj", {around(75, 701)},
         " /F1 12 Tf\n 1 0 0 1 72 700 cm\n[-500 <69>] TJ\n"},
        {"quotes", "BT /F1 10 Tf 12 TL (a) ' (a) ' 3 1 (bc) \" 3 1 (b) \" ET", {around(2.5f, -23), around(2.5f, -35)},
         "BT\n /F1 10 Tf\n 12 TL\n (a) '\nT*\n[-500] TJ\n 3 Tw\n 1 Tc\nT*\n[-600 <63>] TJ\n 3 1 (b) \"\nET\n"},
        {"inline image then BT", "BI /W 1 /H 1 ID x EI BT ET", {}, "BI /W 1 /H 1 ID x EI\nBT\nET\n"},
        {"operands of the wrong kind pass", "BT /F1 Tf (x) 1 Td 1 2 3 cm /X TJ ET", {},
         "BT\n /F1 Tf\n (x) 1 Td\n 1 2 3 cm\n /X TJ\nET\n"},
        // Untouched operands keep their digits however large the coordinates; computed numbers
        // carry the pen exactly.
        {"large coordinates keep their digits", "1 0 0 1 30000000.25 -29999999.875 cm 0.1 w BT /F1 12 Tf (AB) Tj ET",
         {around(30000003.25f, -29999999.875f, 0.2f)},
         " 1 0 0 1 30000000.25 -29999999.875 cm\n 0.1 w\nBT\n /F1 12 Tf\n[-500 <42>] TJ\nET\n"},
        {"TJ numbers as written", "BT /F1 12 Tf [(A) -333.3333 (B) 0.1] TJ ET", {},
         "BT\n /F1 12 Tf\n [(A) -333.3333 (B) 0.1] TJ\nET\n"},
        {"computed number in double", "BT /F1 3 Tf 0.25 Tc (AB) Tj ET", {around(0.5f, 0.5f, 0.2f)},
         "BT\n /F1 3 Tf\n 0.25 Tc\n[-583.3333333333334 <42>] TJ\nET\n"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(rewrite(test.content, test.rects), test.expected) << test.name;
    }
}

// A TJ array is rewritten whole, however many items it holds (more here than the lexer keeps
// as values): the glyph past that point goes, and removing the one before it keeps every item
// after it.
TEST(ContentRewriter, LongTjArraysAreRewrittenWhole) {
    std::string zeros;
    for (size_t i = 0; i < kMaxValueArrayItems; ++i) zeros += "0 ";
    const std::string content = "BT /F1 12 Tf 72 700 Td [(A) " + zeros + "(B)] TJ ET";
    struct Case {
        float x;
        std::string expected;
    };
    // A spans 72 .. 78 and B 78 .. 84: the zeros move nothing.
    const Case cases[] = {
        {81, "BT\n /F1 12 Tf\n 72 700 Td\n[<41> " + zeros + "-500] TJ\nET\n"},
        {75, "BT\n /F1 12 Tf\n 72 700 Td\n[-500 " + zeros + "<42>] TJ\nET\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(rewrite(content, {around(c.x, 700)}) == c.expected) << c.x;
}

TEST(ContentRewriter, ReplacementTextGoesWithTheGlyphs) {
    const std::string content =
        "/Span << /ActualText (secret) /Lang (en) >> BDC BT /F1 12 Tf 72 700 Td (ab) Tj ET EMC "
        "/Span << /Alt (other) /MCID 3 >> BDC BT /F1 12 Tf 72 600 Td (cd) Tj ET EMC";
    // Nothing removed: both property lists as they were.
    std::string kept = rewrite(content, {});
    EXPECT_NE(kept.find("<< /ActualText (secret) /Lang (en) >> BDC"), std::string::npos);
    EXPECT_NE(kept.find("<< /Alt (other) /MCID 3 >> BDC"), std::string::npos);
    // One glyph of the first sequence removed: its /ActualText goes, the second keeps its /Alt.
    std::string redacted = rewrite(content, {around(75, 701)});
    EXPECT_EQ(redacted.find("secret"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find(" /Span << /Lang (en) >> BDC"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("<< /Alt (other) /MCID 3 >> BDC"), std::string::npos);
    // Nested sequences: removing a glyph of the inner one strips the outer one as well.
    std::string nested = rewrite("/P << /E (outer) >> BDC /Span << /ActualText (inner) >> BDC BT /F1 12 Tf 72 700 Td "
                                 "(ab) Tj ET EMC EMC",
                                 {around(75, 701)});
    EXPECT_EQ(nested.find("outer"), std::string::npos) << nested;
    EXPECT_EQ(nested.find("inner"), std::string::npos) << nested;
    // A sequence the stream never closes is stripped too.
    EXPECT_EQ(rewrite("/Span << /ActualText (open) >> BDC BT /F1 12 Tf 72 700 Td (ab) Tj ET", {around(75, 701)})
                  .find("open"),
              std::string::npos);
}

CorFormXObject make_form(int32_t number, std::string content, CorMatrix matrix = {}) {
    static const CorFontMaps fonts = make_test_fonts();
    CorFormXObject form;
    form.object_number = number;
    form.content = std::make_shared<const std::vector<uint8_t>>(content.begin(), content.end());
    auto resources = std::make_shared<CorContentResources>();
    resources->fonts = fonts;
    resources->forms = std::make_shared<const CorFormXObjectsByName>();
    form.resources = std::move(resources);
    form.matrix = matrix;
    return form;
}

TEST(ContentRewriter, FormsDrawnTwiceLoseWhatAnyDrawingRemoves) {
    CorFormXObjectsByName forms;
    forms["X"] = make_form(20, "BT /F1 12 Tf (AB) Tj ET");
    const auto shared = std::make_shared<const CorFormXObjectsByName>(forms);
    const std::string page = "q 1 0 0 1 100 100 cm /X Do Q q 1 0 0 1 300 300 cm /X Do Q";
    // A rectangle over the B of the first drawing only, then over the A of the second only.
    for (const CorRect& rect : {around(109, 101), around(303, 301)}) {
        ReplacedStreamMap replaced;
        const std::string out = rewrite(page, {rect}, shared, &replaced);
        EXPECT_EQ(out, " q\n 1 0 0 1 100 100 cm\n /X Do\n Q\n q\n 1 0 0 1 300 300 cm\n /X Do\n Q\n");
        ASSERT_EQ(replaced.size(), 1u);
        const std::string form(replaced[20].begin(), replaced[20].end());
        EXPECT_EQ(form, rect.x0 < 200 ? "BT\n /F1 12 Tf\n[<41> -500] TJ\nET\n" : "BT\n /F1 12 Tf\n[-500 <42>] TJ\nET\n");
    }
    // Both: the Form loses both glyphs wherever it is drawn.
    ReplacedStreamMap replaced;
    rewrite(page, {around(109, 101), around(303, 301)}, shared, &replaced);
    EXPECT_EQ(std::string(replaced[20].begin(), replaced[20].end()), "BT\n /F1 12 Tf\n[-1000] TJ\nET\n");

    // A nested Form is tested with the product of the matrices on its way.
    CorFormXObjectsByName inner;
    inner["Y"] = make_form(21, "BT /F1 10 Tf (C) Tj ET", CorMatrix{2, 0, 0, 2, 0, 0});
    CorFormXObjectsByName outer;
    outer["X"] = make_form(20, "/Y Do", CorMatrix{1, 0, 0, 1, 50, 0});
    auto outer_resources = std::make_shared<CorContentResources>(*outer["X"].resources);
    outer_resources->forms = std::make_shared<const CorFormXObjectsByName>(inner);
    outer["X"].resources = std::move(outer_resources);
    ReplacedStreamMap nested;
    rewrite("/X Do", {around(58, 3)}, std::make_shared<const CorFormXObjectsByName>(outer), &nested);
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(std::string(nested[21].begin(), nested[21].end()), "BT\n /F1 10 Tf\n[-500] TJ\nET\n");
    EXPECT_EQ(std::string(nested[20].begin(), nested[20].end()), " /Y Do\n");
}

// One string shown in `state` and redacted with `rects`.
std::vector<CorTjElement> redact_shown_string(const std::vector<uint8_t>& text, CorGraphicsState& state,
                                              std::span<const CorRect> rects) {
    CorPageWork work;
    CorGlyphSelection selection;
    selection.rects = rects;
    return redact_glyphs(text, state, work, selection);
}

TEST(GlyphRedaction, NanBoxesGoUnderAnyRectangle) {
    const CorFontMaps fonts = make_test_fonts();
    CorGraphicsState state;
    state.font = select_font(fonts, nullptr, "F1");
    state.text.font_name = "F1";
    state.text.tm = CorMatrix{NAN, 0, 0, 1, 0, 0};
    // Such a glyph has no place a rectangle could miss (readers extract it all the same).
    const CorRect small{0, 0, 1, 1};
    const std::vector<uint8_t> text{'a', 'b'};
    auto elements = redact_shown_string(text, state, {&small, 1});
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].kind, kTjNumber);
    // Without a rectangle nothing goes.
    elements = redact_shown_string(text, state, {});
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].bytes, text);
    // An unordered rectangle matches nothing either.
    state.text.tm = CorMatrix{};
    const CorRect unordered{10, 10, -10, -10};
    EXPECT_EQ(redact_shown_string(text, state, {&unordered, 1}).size(), 1u);
}

}  // namespace
