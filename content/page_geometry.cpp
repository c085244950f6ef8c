/*
 * Builds the matrix from PDF user space to page view space, maps points, directions and boxes
 * through it, groups a line's characters into spans of one style, and compares and stably sorts
 * blocks or lines in two reading orders. compute_page_matrix takes the visible box and /Rotate and
 * anchors the mapped box at the origin. The comparators map both boxes through the given matrix on
 * every comparison, so one matrix must serve a whole sort. Spans made by group_line_spans view the
 * line's own character storage, so that storage must stay in place while they are used.
 */
#include "content/page_geometry.h"

#include <algorithm>
#include <cmath>

#include "content/utf8.h"

namespace CorExtract {
namespace {

// Boxes narrower or lower than this are treated as missing: the matrix then maps a unit box.
constexpr float kMinVisibleExtent = 1.0f;
// Sizes that differ by at most this stay in one span.
constexpr float kSpanSizeTolerance = 0.01f;
// Mapped bottoms, then lefts, within this of each other count as equal in the row order.
constexpr float kRowTolerance = 0.01f;
constexpr float kPi = 3.1415927f;

CorRect union_rect(const CorRect& a, const CorRect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool is_ascii_digit(int32_t codepoint) { return codepoint >= '0' && codepoint <= '9'; }
bool is_ascii_letter(int32_t codepoint) {
    return (codepoint >= 'A' && codepoint <= 'Z') || (codepoint >= 'a' && codepoint <= 'z');
}

// A leading list number ("12") or letter ("a") whose following space separates it from the text.
bool is_list_label(std::span<const CorTextChar> chars) {
    // A single ASCII letter, or one or more ASCII digits: "12" and "a" qualify, "ab", "1a" and an
    // empty run do not.
    if (chars.empty()) return false;
    if (chars.size() == 1 && is_ascii_letter(chars.front().codepoint)) return true;
    return std::all_of(chars.begin(), chars.end(), [](const CorTextChar& ch) { return is_ascii_digit(ch.codepoint); });
}

// A character joins the span only with the same font name, a size within kSpanSizeTolerance, and
// the same colour, style bytes and writing mode. The size test is written negated so that a NaN
// size never joins.
bool joins_span(const CorTextSpan& span, const CorTextChar& ch, int32_t wmode) {
    if (span.font != ch.font.view()) return false;
    if (!(std::fabs(span.size - ch.size) <= kSpanSizeTolerance)) return false;
    if (span.color != ch.color || span.bold != ch.bold || span.italic != ch.italic || span.serif != ch.serif ||
        span.monospace != ch.monospace || span.synthetic != ch.synthetic || span.wmode != wmode)
        return false;
    // A span that is a list marker's lone space takes only further spaces, so the text after "12 "
    // starts a span of its own.
    const bool separator = span.list_marker != 0 && span.chars.size() == 1 && span.chars.front().codepoint == 32;
    return !(separator && ch.codepoint != 32);
}

// Maps any angle into 0..359 in 64 bits, so negating INT32_MIN cannot overflow. For -90, 360 - 90
// = 270; for -360, 360 - 0 = 360, which the second test turns into 0; 450 becomes 90.
int normalised_rotation(int32_t rotate) {
    int64_t r = rotate;
    if (r < 0) r = 360 - ((-r) % 360);
    if (r >= 360) r %= 360;
    return static_cast<int>(r);
}

}  // namespace

// The flags are distinct bits, so the sum equals their OR: bold and italic give 16 + 2 = 18.
int32_t span_flags(const CorTextSpan& span) {
    return (span.bold ? kSpanFlagBold : 0) + (span.italic ? kSpanFlagItalic : 0) + (span.serif ? kSpanFlagSerif : 0) +
           (span.monospace ? kSpanFlagMonospace : 0);
}

CorMatrix compute_page_matrix(const CorPageBoxes& boxes) {
    CorRect visible = visible_page_box(boxes);
    // Written so that a box with a NaN or infinite coordinate also counts as missing.
    const bool usable = std::isfinite(visible.x0) && std::isfinite(visible.y0) && std::isfinite(visible.x1) &&
                        std::isfinite(visible.y1) && visible.x1 - visible.x0 >= kMinVisibleExtent &&
                        visible.y1 - visible.y0 >= kMinVisibleExtent;
    if (!usable) visible = CorRect{0, 0, 1, 1};

    const int rotation = normalised_rotation(boxes.rotate);
    // Rounds to the nearest quarter turn: 100 gives (145) / 90 = 1, so 90; 330 gives 375 / 90 = 4,
    // so 360, which the next line turns into 0.
    const int quarter_turns = (rotation + 45) / 90;
    const int angle = quarter_turns * 90 < 360 ? quarter_turns * 90 : 0;
    // Single precision on purpose: quarter turns leave tiny residues (cos 90 is about -4e-8),
    // which every output's numbers reflect.
    const float theta = -static_cast<float>(angle) * kPi / 180.0f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    // With angle 0 this is {1, 0, 0, -1}, which flips y so that it grows downwards.
    CorMatrix matrix{c, -s, -s, -c, 0, 0};
    // Translates so that the mapped box's lowest corner lands on the origin. For a visible box of
    // (0, 0, 612, 792) at angle 0, mapped y spans -792..0, so f = 792 and y' = 792 - y.
    const CorRect bounds = transform_rect_bounds(visible, matrix);
    matrix.e = -bounds.x0;
    matrix.f = -bounds.y0;
    return matrix;
}

// Row-vector convention: x' = a·x + c·y + e and y' = b·x + d·y + f.
CorPoint transform_point(CorPoint point, const CorMatrix& m) {
    return {m.a * point.x + m.c * point.y + m.e, m.b * point.x + m.d * point.y + m.f};
}

// Subtracting the mapped origin cancels e and f, leaving only the linear part.
CorPoint transform_direction(CorPoint direction, const CorMatrix& matrix) {
    const CorPoint moved = transform_point(direction, matrix);
    const CorPoint zero = transform_point(CorPoint{}, matrix);
    return {moved.x - zero.x, moved.y - zero.y};
}

// Axis-aligned bounds of the four mapped corners; the result covers the rotated box, not only its
// corners. The fold starts from corner 0 and unions it with itself harmlessly.
CorRect transform_rect_bounds(const CorRect& rect, const CorMatrix& matrix) {
    const CorPoint corners[4] = {transform_point({rect.x0, rect.y0}, matrix), transform_point({rect.x1, rect.y0}, matrix),
                                 transform_point({rect.x1, rect.y1}, matrix), transform_point({rect.x0, rect.y1}, matrix)};
    CorRect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const CorPoint& p : corners) out = union_rect(out, CorRect{p.x, p.y, p.x, p.y});
    return out;
}

CorRect quad_bounds(const CorQuad& quad) {
    CorRect out{quad.ul.x, quad.ul.y, quad.ul.x, quad.ul.y};
    for (const CorPoint& p : {quad.ur, quad.ll, quad.lr}) out = union_rect(out, CorRect{p.x, p.y, p.x, p.y});
    return out;
}

// One pass over the line. At most one span per character, hence the reserve.
std::vector<CorTextSpan> group_line_spans(const CorTextLine& line) {
    std::vector<CorTextSpan> spans;
    spans.reserve(line.chars.size());
    const CorTextChar* first = line.chars.data();
    for (size_t i = 0; i < line.chars.size(); ++i) {
        const CorTextChar& ch = line.chars[i];
        if (spans.empty() || !joins_span(spans.back(), ch, line.wmode)) {
            CorTextSpan& span = spans.emplace_back();
            span.font = ch.font.view();
            span.size = ch.size;
            span.ascender = ch.ascender;
            span.descender = ch.descender;
            span.color = ch.color;
            span.bold = ch.bold;
            span.italic = ch.italic;
            span.serif = ch.serif;
            span.monospace = ch.monospace;
            span.synthetic = ch.synthetic;
            span.wmode = line.wmode;
            // Marks a space that begins the second span when the whole first span is a list label,
            // as for a "1" followed by a space in another style.
            span.list_marker = ch.codepoint == 32 && spans.size() == 2 && is_list_label(spans.front().chars) ? 1 : 0;
            span.bbox = quad_bounds(ch.quad);
            span.chars = std::span<const CorTextChar>(first + i, 1);
            continue;
        }
        CorTextSpan& span = spans.back();
        // Grows the view by one element. This works because each span starts at its first
        // character and the characters it takes follow it directly in line.chars.
        span.chars = std::span<const CorTextChar>(span.chars.data(), span.chars.size() + 1);
        span.bbox = union_rect(span.bbox, quad_bounds(ch.quad));
    }
    return spans;
}

std::string span_text(const CorTextSpan& span) {
    std::string text;
    // Two bytes per character is only a first guess; longer UTF-8 sequences make the string grow.
    text.reserve(span.chars.size() * 2);
    for (const CorTextChar& ch : span.chars) append_codepoint_utf8(text, ch.codepoint);
    return text;
}

bool order_by_bottom_then_left(const CorRect& a, const CorRect& b, const CorMatrix& page_matrix) {
    const CorRect ka = transform_rect_bounds(a, page_matrix);
    const CorRect kb = transform_rect_bounds(b, page_matrix);
    // In view space y grows downwards, so smaller bottoms come first, which reads from the top of
    // the page down. Exact ties go left to right.
    return ka.y1 < kb.y1 || (ka.y1 == kb.y1 && ka.x0 < kb.x0);
}

bool order_by_rows_with_tolerance(const CorRect& a, const CorRect& b, const CorMatrix& page_matrix) {
    const CorRect ka = transform_rect_bounds(a, page_matrix);
    const CorRect kb = transform_rect_bounds(b, page_matrix);
    // Larger mapped bottoms come first, then smaller lefts, then larger tops, each only when the
    // difference exceeds kRowTolerance.
    if (std::fabs(ka.y1 - kb.y1) > kRowTolerance) return ka.y1 > kb.y1;
    if (std::fabs(ka.x0 - kb.x0) > kRowTolerance) return ka.x0 < kb.x0;
    return ka.y0 > kb.y0;
}

bool order_by_bottom_then_left(const CorTextBlock& a, const CorTextBlock& b, const CorMatrix& page_matrix) {
    return order_by_bottom_then_left(a.bbox, b.bbox, page_matrix);
}
bool order_by_bottom_then_left(const CorTextLine& a, const CorTextLine& b, const CorMatrix& page_matrix) {
    return order_by_bottom_then_left(a.bbox, b.bbox, page_matrix);
}
bool order_by_rows_with_tolerance(const CorTextBlock& a, const CorTextBlock& b, const CorMatrix& page_matrix) {
    return order_by_rows_with_tolerance(a.bbox, b.bbox, page_matrix);
}
bool order_by_rows_with_tolerance(const CorTextLine& a, const CorTextLine& b, const CorMatrix& page_matrix) {
    return order_by_rows_with_tolerance(a.bbox, b.bbox, page_matrix);
}

namespace {

// CorSortOrder::layout matches neither branch and leaves the order untouched. The stable sort
// keeps the assembler's order among items that compare equal.
template <typename Item>
void sort_items(std::vector<const Item*>& items, CorSortOrder order, const CorMatrix& page_matrix) {
    if (order == CorSortOrder::bottom_then_left) {
        std::stable_sort(items.begin(), items.end(), [&](const Item* a, const Item* b) {
            return order_by_bottom_then_left(*a, *b, page_matrix);
        });
    } else if (order == CorSortOrder::rows_with_tolerance) {
        std::stable_sort(items.begin(), items.end(), [&](const Item* a, const Item* b) {
            return order_by_rows_with_tolerance(*a, *b, page_matrix);
        });
    }
}

}  // namespace

void sort_blocks(std::vector<const CorTextBlock*>& blocks, CorSortOrder order, const CorMatrix& page_matrix) {
    sort_items(blocks, order, page_matrix);
}

void sort_lines(std::vector<const CorTextLine*>& lines, CorSortOrder order, const CorMatrix& page_matrix) {
    sort_items(lines, order, page_matrix);
}

}  // namespace CorExtract
