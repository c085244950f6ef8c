/*
 * Tests the page geometry and text helpers. compute_page_matrix maps PDF user space into a view
 * whose origin is the top left of the visible box, turned by /Rotate. group_line_spans splits a
 * line into spans and marks list labels, the UTF-8 helpers encode codepoints and repair byte
 * strings, and the block orderings and sort_blocks sort text blocks by their view-space boxes. The
 * helpers build boxes from two rectangles and lines whose characters sit 5 units apart, so
 * expected values can be worked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "content/page_geometry.h"
#include "content/utf8.h"

namespace {

using namespace CorExtract;

constexpr float kNear = 1e-3f;

CorPageBoxes page_boxes(CorRect media, CorRect crop, int32_t rotate) {
    CorPageBoxes boxes;
    const float m[4] = {media.x0, media.y0, media.x1, media.y1};
    const float c[4] = {crop.x0, crop.y0, crop.x1, crop.y1};
    for (int i = 0; i < 4; ++i) {
        boxes.media_box[i] = m[i];
        boxes.crop_box[i] = c[i];
    }
    boxes.rotate = rotate;
    return boxes;
}

struct MatrixCase {
    const char* name;
    CorRect media;
    CorRect crop;
    int32_t rotate;
    CorPoint in;
    CorPoint expected;
};

TEST(PageMatrix, MapsUserSpaceToTopLeftView) {
    const CorRect letter{0, 0, 612, 792};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Unrotated, a point maps to (x - left, top - y) of the visible box: (612, 0) on Letter gives
    // (612, 792). At 90 the axes swap, so (100, 200) gives (200, 100). At 180, (0, 0) goes to
    // (612, 0), and at 270 it goes to (792, 612).
    const std::vector<MatrixCase> cases = {
        {"unrotated top left", letter, letter, 0, {0, 792}, {0, 0}},
        {"unrotated bottom right", letter, letter, 0, {612, 0}, {612, 792}},
        {"90 top left", letter, letter, 90, {0, 792}, {792, 0}},
        {"90 origin", letter, letter, 90, {0, 0}, {0, 0}},
        {"90 general point", letter, letter, 90, {100, 200}, {200, 100}},
        {"-270 is 90", letter, letter, -270, {0, 792}, {792, 0}},
        {"45 rounds to 90", letter, letter, 45, {0, 792}, {792, 0}},
        {"450 is 90", letter, letter, 450, {0, 792}, {792, 0}},
        {"44 rounds to 0", letter, letter, 44, {0, 792}, {0, 0}},
        {"315 rounds to 0", letter, letter, 315, {0, 792}, {0, 0}},
        {"-360 is 0", letter, letter, -360, {612, 0}, {612, 792}},
        {"180", letter, letter, 180, {0, 0}, {612, 0}},
        {"270", letter, letter, 270, {0, 0}, {792, 612}},
        {"lowest integer rotation is 270", letter, letter, INT32_MIN, {0, 0}, {792, 612}},
        {"crop box inside", letter, {100, 100, 300, 300}, 0, {100, 300}, {0, 0}},
        {"crop box rotated 90", letter, {100, 100, 300, 300}, 90, {100, 100}, {0, 0}},
        {"crop box larger than media box", {0, 0, 200, 100}, {-50, -50, 500, 500}, 0, {0, 100}, {0, 0}},
        {"media box offset", {50, 60, 250, 260}, {50, 60, 250, 260}, 0, {50, 260}, {0, 0}},
        // Boxes that leave less than a point visible map the unit box instead.
        {"crop box outside media box", letter, {700, 800, 900, 900}, 0, {0, 1}, {0, 0}},
        {"overlap below one point", letter, {611.5f, 0, 700, 792}, 0, {0, 1}, {0, 0}},
        {"unnormalised media box", {612, 792, 0, 0}, {612, 792, 0, 0}, 0, {0, 1}, {0, 0}},
        {"not a number", {nan, 0, 612, 792}, letter, 0, {0, 1}, {0, 0}},
    };
    // The rotation cases fit rounding to the nearest quarter turn modulo 360: 45 goes to 90, 44 to
    // 0, and 315 to 360, that is 0. INT32_MIN is -2147483648, which leaves -128, or 232, modulo
    // 360, and 232 is nearest to 270.
    for (const MatrixCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Where the crop box reaches past the media box, only their overlap counts. With crop
        // -50..500 over a 200 by 100 media box, the top left is (0, 100) and maps to (0, 0). The
        // unit-box cases likewise send (0, 1), the unit box's top left, to (0, 0).
        const CorMatrix matrix = compute_page_matrix(page_boxes(test.media, test.crop, test.rotate));
        const CorPoint out = transform_point(test.in, matrix);
        EXPECT_NEAR(out.x, test.expected.x, kNear);
        EXPECT_NEAR(out.y, test.expected.y, kNear);
    }
}

TEST(PageMatrix, DirectionsAndRectangles) {
    const CorRect letter{0, 0, 612, 792};
    const CorMatrix upright = compute_page_matrix(page_boxes(letter, letter, 0));
    const CorMatrix quarter = compute_page_matrix(page_boxes(letter, letter, 90));

    // A direction is mapped without the translation: unrotated, +x stays (1, 0), and at 90 it
    // turns into (0, 1).
    const CorPoint right = transform_direction({1, 0}, upright);
    EXPECT_NEAR(right.x, 1, kNear);
    EXPECT_NEAR(right.y, 0, kNear);
    const CorPoint turned = transform_direction({1, 0}, quarter);
    EXPECT_NEAR(turned.x, 0, kNear);
    EXPECT_NEAR(turned.y, 1, kNear);

    // Bounds are normalised whatever the corners' order after mapping.
    const CorRect mapped = transform_rect_bounds({10, 20, 110, 70}, upright);
    // Unrotated Letter flips y as 792 - y. The rectangle's y values 20 and 70 become 772 and 722,
    // so the lower bound comes from the upper corner.
    EXPECT_NEAR(mapped.x0, 10, kNear);
    EXPECT_NEAR(mapped.y0, 722, kNear);
    EXPECT_NEAR(mapped.x1, 110, kNear);
    EXPECT_NEAR(mapped.y1, 772, kNear);

    // The bounds are the minimum and maximum over all four corners, whichever corner holds them: x
    // from 0 to 6, y from -2 to 9.
    const CorRect bounds = quad_bounds(CorQuad{{1, 9}, {5, 8}, {0, -2}, {6, -1}});
    EXPECT_FLOAT_EQ(bounds.x0, 0);
    EXPECT_FLOAT_EQ(bounds.y0, -2);
    EXPECT_FLOAT_EQ(bounds.x1, 6);
    EXPECT_FLOAT_EQ(bounds.y1, 9);
}

// A character for span tests: font, size and flags vary; positions step along x.
struct CharFields {
    char32_t codepoint;
    // These are the defaults for a plain character: F1 at size 10, not bold, not synthetic, colour
    // 0. Cases override only what they test.
    const char* font = "F1";
    float size = 10;
    uint8_t bold = 0;
    uint8_t synthetic = 0;
    uint32_t color = 0;
};

// Every character gets an origin on y = 0 and a quad 5 units wide from y -2 to 8, at x 0, 5, 10
// and so on, so a span of n characters is 5n wide.
CorTextLine make_line(const std::vector<CharFields>& all_fields) {
    CorTextLine line;
    float x = 0;
    for (const CharFields& fields : all_fields) {
        CorTextChar ch;
        ch.codepoint = static_cast<int32_t>(fields.codepoint);
        ch.font = make_font_name(fields.font);
        ch.size = fields.size;
        ch.bold = fields.bold;
        ch.synthetic = fields.synthetic;
        ch.color = fields.color;
        ch.origin = {x, 0};
        ch.quad = {{x, 8}, {x + 5, 8}, {x, -2}, {x + 5, -2}};
        line.chars.push_back(ch);
        x += 5;
    }
    return line;
}

// Spans as texts in brackets; a list separator span is marked with "*".
std::string describe_spans(const std::vector<CorTextSpan>& spans) {
    std::string out;
    for (const CorTextSpan& span : spans) {
        out += '[';
        out += span_text(span);
        out += ']';
        if (span.list_marker) out += "*";
    }
    return out;
}

struct SpanCase {
    const char* name;
    std::vector<CharFields> chars;
    std::string expected;
};

TEST(LineSpans, GroupsByFontAndStyle) {
    // A change of font name, colour or synthetic flag starts a new span, and so does a size more
    // than 0.01 from the span's first: 10.005 stays, 10.012 splits. A lone space after a bold
    // label of digits or one letter at the line start is split off and marked, as in [12][ ]*[wo].
    // Neither 1. nor ab counts as a label, and with two spaces the * falls on the span [  w].
    const std::vector<SpanCase> cases = {
        {"empty line", {}, ""},
        {"one font", {{'a'}, {'b'}}, "[ab]"},
        {"inserted space stands alone", {{'a'}, {'b'}, {' ', "F1", 10, 0, 1}, {'c'}}, "[ab][ ][c]"},
        {"font change", {{'a'}, {'b', "F2"}}, "[a][b]"},
        {"fonts compared byte for byte", {{'a', "F1"}, {'b', "f1"}}, "[a][b]"},
        {"colour change", {{'a'}, {'b', "F1", 10, 0, 0, 0xFF0000}}, "[a][b]"},
        {"sizes within 0.01 of the first", {{'a', "F1", 10.0f}, {'b', "F1", 10.005f}, {'c', "F1", 10.012f}},
         "[ab][c]"},
        {"bold number then one space", {{'1', "F1", 10, 1}, {'2', "F1", 10, 1}, {' '}, {'w'}, {'o'}},
         "[12][ ]*[wo]"},
        {"bold letter then one space", {{'a', "F1", 10, 1}, {' '}, {'w'}}, "[a][ ]*[w]"},
        {"two spaces after the number", {{'1', "F1", 10, 1}, {'2', "F1", 10, 1}, {' '}, {' '}, {'w'}},
         "[12][  w]*"},
        {"number and full stop are no label", {{'1', "F1", 10, 1}, {'.', "F1", 10, 1}, {' '}, {'w'}},
         "[1.][ w]"},
        {"two letters are no label", {{'a', "F1", 10, 1}, {'b', "F1", 10, 1}, {' '}, {'w'}}, "[ab][ w]"},
        {"label only at the start of the line", {{'x'}, {'1', "F1", 10, 1}, {' '}, {'w'}}, "[x][1][ w]"},
        {"inserted space after a number", {{'1'}, {' ', "F1", 10, 0, 1}, {'w'}}, "[1][ ]*[w]"},
    };
    for (const SpanCase& test : cases) {
        SCOPED_TRACE(test.name);
        const CorTextLine line = make_line(test.chars);
        EXPECT_EQ(describe_spans(group_line_spans(line)), test.expected);
    }
}

TEST(LineSpans, SpanFieldsComeFromTheirCharacters) {
    // Two bold F1 characters at size 12 and then one F2 character make two spans. The first span's
    // box covers both quads, x 0 to 10 and y -2 up to the raised 20, and its ascender comes from
    // its first character.
    CorTextLine line = make_line({{'a', "F1", 12, 1}, {'b', "F1", 12, 1}, {'c', "F2"}});
    line.chars[1].quad.ul.y = 20;  // a taller glyph widens the span's box
    line.chars[0].ascender = 0.7f;
    line.chars[0].italic = 1;
    line.chars[1].italic = 1;
    const std::vector<CorTextSpan> spans = group_line_spans(line);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].font, "F1");
    EXPECT_FLOAT_EQ(spans[0].size, 12);
    EXPECT_FLOAT_EQ(spans[0].ascender, 0.7f);
    // Bold and italic together give 18 and all four flags give 30, so serif and monospace add 12
    // between them.
    EXPECT_EQ(span_flags(spans[0]), 16 + 2);
    EXPECT_FLOAT_EQ(spans[0].bbox.x0, 0);
    EXPECT_FLOAT_EQ(spans[0].bbox.x1, 10);
    EXPECT_FLOAT_EQ(spans[0].bbox.y0, -2);
    EXPECT_FLOAT_EQ(spans[0].bbox.y1, 20);
    ASSERT_EQ(spans[0].chars.size(), 2u);
    // Span characters are the line's own objects, compared by address, so spans must not outlive
    // the line they were grouped from.
    EXPECT_EQ(&spans[0].chars[0], &line.chars[0]);
    EXPECT_EQ(&spans[1].chars[0], &line.chars[2]);

    CorTextSpan all_flags;
    all_flags.bold = all_flags.italic = all_flags.serif = all_flags.monospace = 1;
    EXPECT_EQ(span_flags(all_flags), 30);
}

struct Utf8Case {
    int32_t codepoint;
    std::string character;  // codepoint_to_utf8
    std::string text;       // append_codepoint_utf8
};

TEST(Utf8, EncodesScalarValuesAndReplacesTheRest) {
    // codepoint_to_utf8 and append_codepoint_utf8 agree except for U+2028 and U+2029, which append
    // as a newline. 0 gives nothing, and negatives, surrogates and values past 10FFFF give
    // U+FFFD's three bytes.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Utf8Case> cases = {
        {0x41, "A", "A"},
        {0xE9, "\xC3\xA9", "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC", "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {0x2028, "\xE2\x80\xA8", "\n"},
        {0x2029, "\xE2\x80\xA9", "\n"},
        {0, "", ""},
        {-1, replacement, replacement},
        {INT32_MIN, replacement, replacement},
        {0xD800, replacement, replacement},
        {0xDFFF, replacement, replacement},
        {0x110000, replacement, replacement},
        {INT32_MAX, replacement, replacement},
    };
    for (const Utf8Case& test : cases) {
        SCOPED_TRACE(test.codepoint);
        EXPECT_EQ(codepoint_to_utf8(test.codepoint), test.character);
        std::string text = "x";
        append_codepoint_utf8(text, test.codepoint);
        EXPECT_EQ(text, "x" + test.text);
    }
}

TEST(Utf8, SanitizeReplacesIllFormedSequences) {
    const std::string r = "\xEF\xBF\xBD";
    // Apart from the cut-off prefix, the counts of r match the ill-formed bytes one for one.
    // Well-formed input comes back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"F1", "F1"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xE9z", "a" + r + "z"},
        {"\xE2\x82", r},                  // cut off: one replacement for the whole prefix
        {"\xED\xA0\x80", r + r + r},      // an encoded surrogate
        {"\xC0\xAF", r + r},              // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},  // above 10FFFF
        {"\x80x", r + "x"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        const std::string out = sanitize_utf8(input);
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(is_valid_utf8(out));
        // An input counts as valid exactly when sanitising leaves it unchanged, and the output
        // must always be valid.
        EXPECT_EQ(is_valid_utf8(input), input == expected);
    }
}

CorTextBlock block_with_box(CorRect box) {
    CorTextBlock block;
    block.bbox = box;
    return block;
}

// The page matrix puts a block's view-space bottom at 792 - y0, so right has bottom 100 and left
// has 100.005. Bottom then left puts right first on the 0.005 difference, while the row order puts
// left first.
TEST(ReadingOrder, BottomThenLeftAndRowsWithTolerance) {
    const CorRect letter{0, 0, 612, 792};
    const CorMatrix matrix = compute_page_matrix(page_boxes(letter, letter, 0));
    // View-space bottoms 100.000 and 100.005 (user-space y0 692 and 691.995).
    const CorTextBlock right = block_with_box({50, 692, 80, 700});
    const CorTextBlock left = block_with_box({10, 691.995f, 40, 700});
    EXPECT_TRUE(order_by_bottom_then_left(right, left, matrix));
    EXPECT_FALSE(order_by_bottom_then_left(left, right, matrix));
    EXPECT_TRUE(order_by_rows_with_tolerance(left, right, matrix));
    EXPECT_FALSE(order_by_rows_with_tolerance(right, left, matrix));

    // Bottoms 100 and 300 in view space.
    const CorTextBlock high = block_with_box({10, 692, 40, 700});
    // high has view bottom 100 and low has 300: bottom then left puts high first, and the row
    // order puts low first.
    const CorTextBlock low = block_with_box({10, 492, 40, 500});
    EXPECT_TRUE(order_by_bottom_then_left(high, low, matrix));
    EXPECT_TRUE(order_by_rows_with_tolerance(low, high, matrix));

    // Blocks with equal keys keep their order in both sorts.
    const CorTextBlock twin = high;
    using Order = std::vector<const CorTextBlock*>;
    Order blocks = {&low, &twin, &right, &high};
    // layout keeps the given order. bottom_then_left gives twin and high (bottom 100, x 10) in
    // their input order, then right (x 50), then low (bottom 300).
    sort_blocks(blocks, CorSortOrder::layout, matrix);
    EXPECT_EQ(blocks, (Order{&low, &twin, &right, &high}));
    sort_blocks(blocks, CorSortOrder::bottom_then_left, matrix);
    EXPECT_EQ(blocks, (Order{&twin, &high, &right, &low}));
    blocks = {&right, &high, &low, &twin};
    // The row order puts low first, then high and twin in input order at x 10, then right at x 50.
    sort_blocks(blocks, CorSortOrder::rows_with_tolerance, matrix);
    EXPECT_EQ(blocks, (Order{&low, &high, &twin, &right}));
}

}  // namespace
