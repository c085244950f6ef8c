// Geometry shared by every text output: the page matrix from PDF user space (y up) to page view
// space (origin at the top left of the visible page, y down, rotation applied, points), the
// mapping of points, directions and rectangles through it, the two reading orders that outputs
// sort by on request, and the grouping of a line's characters into spans.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/page_layout.h"
#include "core/object_text.h"
#include "core/page_boxes.h"

namespace CorExtract {

// A run of characters of one line that share font and style. A span is a contiguous piece of
// its line: it views the line's characters (and their font name), so the layout must outlive it.
struct CorTextSpan {
    std::string_view font;
    float size = 0;
    float ascender = 0.8f;
    float descender = -0.2f;
    uint32_t color = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t serif = 0;
    uint8_t monospace = 0;
    uint8_t synthetic = 0;
    uint8_t list_marker = 0;  // the space that separates a list number or letter from its text
    int32_t wmode = 0;
    CorRect bbox;
    std::span<const CorTextChar> chars;
};

// Style flags as the outputs report them.
inline constexpr int32_t kSpanFlagItalic = 2;
inline constexpr int32_t kSpanFlagSerif = 4;
inline constexpr int32_t kSpanFlagMonospace = 8;
inline constexpr int32_t kSpanFlagBold = 16;
int32_t span_flags(const CorTextSpan& span);

// The orders in which outputs may sort blocks and lines (always with a stable sort).
enum class CorSortOrder {
    layout,               // as the assembler made them
    bottom_then_left,     // bottom edges from the top of the page down, then left to right
    rows_with_tolerance,  // rows (bottoms within 0.01) from the lowest up, left to right
};

CorMatrix compute_page_matrix(const CorPageBoxes& boxes);
CorPoint transform_point(CorPoint point, const CorMatrix& matrix);
// The mapped point minus the mapped origin, each coordinate in single precision.
CorPoint transform_direction(CorPoint direction, const CorMatrix& matrix);
CorRect transform_rect_bounds(const CorRect& rect, const CorMatrix& matrix);
CorRect quad_bounds(const CorQuad& quad);

std::vector<CorTextSpan> group_line_spans(const CorTextLine& line);
// UTF-8 text of the span's characters by the rules of append_codepoint_utf8.
std::string span_text(const CorTextSpan& span);

// Comparators on boxes mapped into page view space; true when a goes before b.
bool order_by_bottom_then_left(const CorRect& a, const CorRect& b, const CorMatrix& page_matrix);
bool order_by_rows_with_tolerance(const CorRect& a, const CorRect& b, const CorMatrix& page_matrix);
bool order_by_bottom_then_left(const CorTextBlock& a, const CorTextBlock& b, const CorMatrix& page_matrix);
bool order_by_bottom_then_left(const CorTextLine& a, const CorTextLine& b, const CorMatrix& page_matrix);
bool order_by_rows_with_tolerance(const CorTextBlock& a, const CorTextBlock& b, const CorMatrix& page_matrix);
bool order_by_rows_with_tolerance(const CorTextLine& a, const CorTextLine& b, const CorMatrix& page_matrix);

// Stable sorts of references to blocks or lines; CorSortOrder::layout leaves them as they are.
void sort_blocks(std::vector<const CorTextBlock*>& blocks, CorSortOrder order, const CorMatrix& page_matrix);
void sort_lines(std::vector<const CorTextLine*>& lines, CorSortOrder order, const CorMatrix& page_matrix);

}  // namespace CorExtract
