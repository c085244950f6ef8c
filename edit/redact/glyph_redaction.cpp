#include "edit/redact/glyph_redaction.h"

#include <algorithm>
#include <cmath>

#include "content/deferred_font_maps.h"
#include "content/text_showing.h"
#include "fonts/glyph_outline_bounds.h"

namespace CorExtract {

namespace {

// Below this font size a TJ number, which scales with the size, cannot carry the pen over the
// spacing of a removed glyph: the compensation then goes through a move at size 1.
constexpr float kMinScalableFontSize = 1e-6f;
// Outline bounds are drawn in by this much (em) before the hit test: a rectangle that only
// meets a glyph's edge does not take it.
constexpr float kInkMargin = 0.005f;
// Widths up to this many thousandths of an em are carried over removed glyphs as whole numbers;
// a string's sum of them stays far within 64 bits.
constexpr double kMaxExactThousandths = 1e9;

// The outlines are read from the program only for a geometric test; a font read from a
// document's dictionary has a record of its program, which keeps them (a composite font's widths
// are complete without the program, yet its glyphs are drawn from it). Null: not known.
CorGlyphOutlineBounds* string_outlines(const CorFontSelection& selection, bool with_outlines) {
    if (!with_outlines || selection.program == nullptr) return nullptr;
    return &font_outline_bounds(*selection.program);
}

// Where the glyph's ink is not known: its advance box from the font's descent to its ascent,
// reduced by a tenth of its width and height on every side, so that the boxes of neighbouring
// glyphs, which touch, do not both go under a rectangle at their common edge.
CorRect reduced_box(float width, float ascent, float descent) {
    const float dx = std::fabs(width) / 10.0f;
    const float dy = std::fabs(ascent - descent) / 10.0f;
    return CorRect{std::min(0.0f, width) + dx, std::min(descent, ascent) + dy, std::max(0.0f, width) - dx,
                   std::max(descent, ascent) - dy};
}

// What a glyph covers, in em of glyph space, for the hit test:
//   - a glyph with an outline: the outline's bounds, drawn in by kInkMargin, so that a rectangle
//     whose edge lies exactly on the glyph's edge (a neighbour's box) does not take it. When the
//     outline came from a substitute program the renderer may draw another shape there, within
//     the width the font gives: across the line the bounds then take in the middle eight tenths
//     of the advance too. An embedded program's outline is the shape drawn: a glyph whose advance
//     reaches past its ink (a closing bracket of a CJK font, whose ink hugs the left of a full em)
//     is not hit where it draws nothing;
//   - a glyph that draws nothing (a space): the middle eight tenths of its advance along the
//     line halfway between the font's descent and ascent, which only a rectangle reaching into
//     the middle of its own line crosses;
//   - a glyph without a known outline (Type 3 fonts, programs that do not open): the reduced box.
CorRect covered_by_glyph(const CorGlyphInk& ink, float width, float ascent, float descent, bool substitute) {
    const CorRect box = reduced_box(width, ascent, descent);
    if (ink.kind == kGlyphInkBlank) {
        const float middle = (ascent + descent) / 2.0f;
        return CorRect{box.x0, middle, box.x1, middle};
    }
    if (ink.kind != kGlyphInkBounds) return box;
    CorRect covered{ink.x0, ink.y0, ink.x1, ink.y1};
    if (substitute) {
        covered.x0 = std::min(covered.x0, box.x0);
        covered.x1 = std::max(covered.x1, box.x1);
    }
    if (covered.x1 - covered.x0 > 2 * kInkMargin) {
        covered.x0 += kInkMargin;
        covered.x1 -= kInkMargin;
    }
    if (covered.y1 - covered.y0 > 2 * kInkMargin) {
        covered.y0 += kInkMargin;
        covered.y1 -= kInkMargin;
    }
    return covered;
}

// A glyph-space rectangle mapped onto the page: a parallelogram. Mapped in single precision, as
// text extraction maps the boxes it reports, and tested in double.
struct GlyphQuad {
    double x[4];
    double y[4];
    bool finite = true;
};

GlyphQuad map_quad(const CorRect& rect, const CorMatrix& m) {
    GlyphQuad quad;
    const float xs[4] = {rect.x0, rect.x1, rect.x1, rect.x0};
    const float ys[4] = {rect.y0, rect.y0, rect.y1, rect.y1};
    for (int i = 0; i < 4; ++i) {
        quad.x[i] = xs[i] * m.a + ys[i] * m.c + m.e;
        quad.y[i] = xs[i] * m.b + ys[i] * m.d + m.f;
        quad.finite = quad.finite && std::isfinite(quad.x[i]) && std::isfinite(quad.y[i]);
    }
    return quad;
}

// The extent of the rectangle along the direction (nx, ny).
void project_rect(const CorRect& rect, double nx, double ny, double& low, double& high) {
    const double rx[4] = {rect.x0, rect.x1, rect.x1, rect.x0};
    const double ry[4] = {rect.y0, rect.y0, rect.y1, rect.y1};
    low = INFINITY;
    high = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        const double r = rx[i] * nx + ry[i] * ny;
        low = std::min(low, r);
        high = std::max(high, r);
    }
}

// Whether the rectangle's extent along (nx, ny) lies between those of the parallelogram's corner
// 0 and `corner`.
bool rect_between_corners(const GlyphQuad& quad, int corner, double nx, double ny, const CorRect& rect) {
    const double from = quad.x[0] * nx + quad.y[0] * ny;
    const double to = quad.x[corner] * nx + quad.y[corner] * ny;
    double low = 0;
    double high = 0;
    project_rect(rect, nx, ny, low, high);
    return std::min(from, to) <= low && high <= std::max(from, to);
}

// The band of glyph space (em) where the body of a letter lies: from the baseline to about the
// x-height. Descenders reach below it and ascenders above, into the lines around.
constexpr float kBodyBottom = 0.0f;
constexpr float kBodyTop = 0.5f;
// How far (em) into the body a rectangle that crosses the outline's top or bottom must reach,
// at most a quarter of the body's height: on text set solid (a line pitch about the size, a
// font whose ascent is about an em) the box of a word reaches a few hundredths of an em past
// the baseline of the line above, into the foot of its letters, and past the top of the body of
// the line below. Half a glyph's height reaches far deeper.
constexpr float kBodyGraze = 0.1f;

// A rectangle that crosses the top of an outline and covers this share of its height from there
// takes the glyph, whether or not it reaches the body: a quarter of a capital (its crossbar, the
// bowls of B and P) is a real part of it, while the box of a word on the line above, on text set
// solid, reaches at most some 0.15 em into an accented capital or an ascender. A glyph standing
// above the body (its middle above kBodyTop: a degree sign, quotation marks, an accent alone),
// whose top such a box can reach through most of its height, goes when more than half of it is
// covered.
constexpr float kTopCover = 0.25f;
constexpr float kTopCoverAboveBody = 0.5f;
// Whatever the glyph's height, a rectangle reaching less than this far (em) into its top only
// grazes it.
constexpr float kTopGraze = 0.05f;

// Whether the parallelogram and the ordered rectangle touch or overlap (separating axes: the
// rectangle's two and the normals of the parallelogram's edges). False when the rectangle holds
// NaN.
bool quad_touches_rect(const GlyphQuad& quad, const CorRect& rect) {
    if (!(rect.x0 <= rect.x1 && rect.y0 <= rect.y1)) return false;
    const double rx[4] = {rect.x0, rect.x1, rect.x1, rect.x0};
    const double ry[4] = {rect.y0, rect.y0, rect.y1, rect.y1};
    auto separated = [&](double nx, double ny) {
        double q_min = INFINITY, q_max = -INFINITY, r_min = INFINITY, r_max = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            const double q = quad.x[i] * nx + quad.y[i] * ny;
            const double r = rx[i] * nx + ry[i] * ny;
            q_min = std::min(q_min, q);
            q_max = std::max(q_max, q);
            r_min = std::min(r_min, r);
            r_max = std::max(r_max, r);
        }
        return q_max < r_min || r_max < q_min;
    };
    if (separated(1, 0) || separated(0, 1)) return false;
    for (const int corner : {1, 3}) {
        const double ex = quad.x[corner] - quad.x[0];
        const double ey = quad.y[corner] - quad.y[0];
        if ((ex != 0 || ey != 0) && separated(-ey, ex)) return false;
    }
    return true;
}

// Whether a rectangle that meets a glyph's outline and crosses its top edge covers its top
// (kTopCover, kTopCoverAboveBody, at least kTopGraze): along (nx, ny), the normal of the
// baseline, it reaches past the top and down to that depth within the outline's width.
bool rect_covers_top(const GlyphQuad& quad, const CorRect& covered, const CorMatrix& rendering, const CorRect& rect,
                     double nx, double ny) {
    const float height = covered.y1 - covered.y0;
    const bool above_body = (covered.y0 + covered.y1) / 2 > kBodyTop;
    const float depth = std::max(height * (above_body ? kTopCoverAboveBody : kTopCover), kTopGraze);
    if (!(depth < height)) return false;
    const double bottom = quad.x[0] * nx + quad.y[0] * ny;
    const double top = quad.x[3] * nx + quad.y[3] * ny;
    double low = 0;
    double high = 0;
    project_rect(rect, nx, ny, low, high);
    const bool crosses_top = top > bottom ? high >= top : low <= top;
    if (!crosses_top) return false;
    const float line = covered.y1 - depth;
    return quad_touches_rect(map_quad(CorRect{covered.x0, line, covered.x1, line}, rendering), rect);
}

// Whether a rectangle that meets a glyph's outline (`quad`, mapped by `rendering` from `covered`
// in glyph space) takes the glyph. The box reported for a word spans its font's whole ascent and
// descent, which in ordinary text reaches past the baseline of the line above into its
// descenders (and towards the accents of the line below): a rectangle that crosses the outline's
// top or bottom edge must also reach into the glyph's body (kBodyBottom..kBodyTop, within the
// outline, less kBodyGraze at either end), or, for an outline wholly outside that band (an
// apostrophe, an underscore), the outline's middle line; a rectangle crossing the top may
// instead cover the outline's top (see rect_covers_top). The bands are tested where they are
// drawn, parallelograms like the outline: on rotated text the rectangle's extent across the line
// says nothing of where it meets the glyph (the upright box of a glyph at 45 degrees reaches far
// across the lines beside it, at its corners, clear of their bodies). A rectangle within the
// outline's height takes it wherever it is.
bool rect_reaches_body(const GlyphQuad& quad, const CorRect& covered, const CorMatrix& rendering, const CorRect& rect) {
    // Along the normal of the baseline edge (corners 0 to 1): the glyph's height.
    const double nx = -(quad.y[1] - quad.y[0]);
    const double ny = quad.x[1] - quad.x[0];
    const double height = static_cast<double>(covered.y1) - covered.y0;
    if ((nx == 0 && ny == 0) || !(height > 0)) return true;
    if (rect_between_corners(quad, 3, nx, ny, rect)) return true;
    float low = std::max(covered.y0, kBodyBottom);
    float high = std::min(covered.y1, kBodyTop);
    if (low > high) {
        low = high = (covered.y0 + covered.y1) / 2;
    } else {
        const float graze = std::min(kBodyGraze, (high - low) / 4);
        low += graze;
        high -= graze;
    }
    if (quad_touches_rect(map_quad(CorRect{covered.x0, low, covered.x1, high}, rendering), rect)) return true;
    return rect_covers_top(quad, covered, rendering, rect, nx, ny);
}

// A glyph of a horizontal font: what it covers (glyph space, em), tested where it is drawn. The
// body rule holds for the reduced box of a glyph whose outline is not known too: the box of a
// word from another reader, which spans that reader's own ascent and descent for such a font
// (often well over an em), reaches as far into the lines around.
bool horizontal_glyph_taken(const CorRect& covered, const CorMatrix& rendering, std::span<const CorRect> rects) {
    const GlyphQuad quad = map_quad(covered, rendering);
    // A box that is not a number (a font size or matrix so large that its products overflow)
    // places the glyph nowhere, yet readers still extract it: no rectangle can be said to miss
    // it, so it goes.
    if (!quad.finite) return true;
    for (const CorRect& rect : rects) {
        if (quad_touches_rect(quad, rect) && rect_reaches_body(quad, covered, rendering, rect)) {
            return true;
        }
    }
    return false;
}

// A glyph of a vertical font: what it covers from its horizontal origin (em, as for horizontal
// writing), whether that is its outline, its horizontal width, and the two places readers put it.
struct VerticalGlyph {
    CorRect covered;
    bool outline_known = false;
    float width = 0;
    // Glyph space at its horizontal origin, which hangs from the pen by the position vector:
    // where readers draw it.
    CorMatrix drawing;
    // Glyph space at the pen, not scaled by Tz: where pdftotext boxes it, an em square whatever
    // the scaling.
    CorMatrix at_pen;
    // Its cell along the column, in the glyph space of `drawing` (em): from the pen over its
    // advance.
    float cell_low = 0;
    float cell_high = 0;
};

// The matrix a vertical glyph is drawn with: glyph space at the horizontal origin, which the
// position vector places from the pen in text space at the font size, not scaled by Tz (readers
// scale the glyph's shape horizontally, never its displacement from the pen).
CorMatrix vertical_drawing_matrix(const CorGraphicsState& state, const CorPlacedGlyph& glyph) {
    const CorTextState& text = state.text;
    const float size = text.font_size;
    const CorMatrix text_space{size * (text.horizontal_scaling / 100.0f), 0, 0, size, -glyph.origin_x * size,
                               text.rise - glyph.origin_y * size};
    CorMatrix in_text_space;
    CorMatrix drawing;
    multiply_matrix(text_space, text.tm, in_text_space);
    multiply_matrix(in_text_space, state.ctm, drawing);
    return drawing;
}

// Glyph space at the pen without horizontal scaling: pdftotext boxes a vertical glyph as an em
// square there, whatever Tz is.
CorMatrix vertical_pen_box_matrix(const CorGraphicsState& state) {
    const CorTextState& text = state.text;
    const CorMatrix text_space{text.font_size, 0, 0, text.font_size, 0, text.rise};
    CorMatrix in_text_space;
    CorMatrix at_pen;
    multiply_matrix(text_space, text.tm, in_text_space);
    multiply_matrix(in_text_space, state.ctm, at_pen);
    return at_pen;
}

// Whether a rectangle that meets a vertical glyph's outline (`quad`, drawn where readers draw it)
// reaches across to the column's axis, the line the pen runs down (`pen`, a point of it; for an
// outline wholly on one side of it, the outline's middle line). Columns stand side by side as
// lines do one above the other, and a column's box from other readers (which put a vertical glyph
// at the pen, not where the position vector hangs it) reaches into the glyphs of the column beside
// it: a rectangle that crosses the outline's left or right edge must also reach the axis. A
// rectangle within the outline's width takes it wherever it is.
bool rect_reaches_axis(const GlyphQuad& quad, CorPoint pen, const CorRect& rect) {
    // Across the column: along the glyph's x axis (corners 0 to 1).
    const double nx = quad.x[1] - quad.x[0];
    const double ny = quad.y[1] - quad.y[0];
    if (nx == 0 && ny == 0) return true;
    if (rect_between_corners(quad, 1, nx, ny, rect)) return true;
    double low = 0;
    double high = 0;
    project_rect(rect, nx, ny, low, high);
    const double from = quad.x[0] * nx + quad.y[0] * ny;
    const double to = quad.x[1] * nx + quad.y[1] * ny;
    double axis = static_cast<double>(pen.x) * nx + static_cast<double>(pen.y) * ny;
    if (axis < std::min(from, to) || axis > std::max(from, to)) axis = (from + to) / 2;
    return low < axis && axis < high;
}

// The part of a vertical glyph's outline along the column (from either end, as a fraction of its
// height) that is not its body: the ink of a CJK glyph hangs some 0.1 em below the box mutool gives
// it, into the box of the glyph below.
constexpr float kColumnBodyInset = 0.25f;

// Whether a rectangle that meets a vertical glyph's outline reaches the glyph's body along the
// column, the middle half of the outline (less kBodyGraze at either end), and its cell: a
// rectangle over the box of the glyph below (or above) meets only ink that hangs into it, and
// one over the box of the glyph above meets the ink of a glyph that its own position vector
// (a /W2 entry that sets it apart from its neighbours) draws far from its pen, up into that box,
// without reaching the glyph's cell. A rectangle within the outline's height takes it wherever
// it is. The bands are tested where they are drawn, parallelograms like the outline.
bool rect_reaches_column_body(const GlyphQuad& quad, const VerticalGlyph& glyph, const CorRect& rect) {
    const CorRect& covered = glyph.covered;
    // Along the column: along the glyph's y axis (corners 0 to 3).
    const double nx = quad.x[3] - quad.x[0];
    const double ny = quad.y[3] - quad.y[0];
    const float height = covered.y1 - covered.y0;
    if ((nx == 0 && ny == 0) || !(height > 0)) return true;
    if (rect_between_corners(quad, 3, nx, ny, rect)) return true;
    // Less a graze at either end, as across a line: the box of the glyph below ends at this
    // glyph's baseline, a hair into the middle of an outline that hangs below it (a descender).
    const float inset = height * kColumnBodyInset;
    const float graze = std::min(kBodyGraze, (height - 2 * inset) / 4);
    const CorRect body{covered.x0, covered.y0 + inset + graze, covered.x1, covered.y1 - inset - graze};
    if (!quad_touches_rect(map_quad(body, glyph.drawing), rect)) return false;
    if (!(glyph.cell_high > glyph.cell_low)) return true;
    return quad_touches_rect(map_quad(CorRect{covered.x0, glyph.cell_low, covered.x1, glyph.cell_high}, glyph.drawing),
                             rect);
}

// How far (em) the box at the pen that a rectangle must hold, not merely touch, is drawn in on
// every side (across the column, down to kPenBoxMiddle either way of its middle for a narrow
// glyph). The box at the pen of one glyph reaches into where the glyph before it is drawn, its
// middle up to that glyph's side, and further where that glyph's position vector sets it apart
// from its neighbours (a /W2 entry that hangs it less far to the left and down, vx 250 and vy
// 820): a rectangle over the drawn glyph alone, mutool's box of it, must not take the next one.
// pdftotext's box of a column holds the whole box at the pen of every glyph in it.
constexpr float kPenBoxInset = 0.1f;
constexpr float kPenBoxMiddle = 0.05f;

// Whether every corner of the parallelogram lies in the ordered rectangle (its edges included).
bool rect_holds_quad(const CorRect& rect, const GlyphQuad& quad) {
    for (int i = 0; i < 4; ++i) {
        const bool inside = rect.x0 <= quad.x[i] && quad.x[i] <= rect.x1 && rect.y0 <= quad.y[i] && quad.y[i] <= rect.y1;
        if (!inside) return false;
    }
    return true;
}

// A glyph of a vertical font goes where a reader puts it:
//   - where it is drawn, hanging from the pen by its position vector: when the rectangle meets
//     its outline there, reaches the column's axis (see rect_reaches_axis) and, for a known
//     outline, its body along the column (see rect_reaches_column_body); mutool's box of it is
//     the em square above that drawing's origin;
//   - at the pen, where pdftotext's box puts it (an em square from the pen up and right, the
//     position vector left out), when the rectangle holds that box drawn in (kPenBoxInset): a
//     column's box from pdftotext then takes every glyph of the column, the last one too, whose
//     ink hangs below the box.
// Never where this system's extraction reports it: extraction lays every font out horizontally,
// on a line from the top of the column across the text beside it, where nothing of the column
// is drawn; a rectangle over a word there must leave the column whole.
bool vertical_glyph_taken(const VerticalGlyph& glyph, std::span<const CorRect> rects) {
    const GlyphQuad quad = map_quad(glyph.covered, glyph.drawing);
    const float pen_middle_x = glyph.width / 2;
    const float half_x = std::max(std::fabs(pen_middle_x) - kPenBoxInset, kPenBoxMiddle);
    const GlyphQuad at_pen = map_quad(
        CorRect{pen_middle_x - half_x, kPenBoxInset, pen_middle_x + half_x, 1.0f - kPenBoxInset}, glyph.at_pen);
    if (!quad.finite || !at_pen.finite) return true;
    const CorPoint pen{glyph.at_pen.e, glyph.at_pen.f};
    for (const CorRect& rect : rects) {
        if (quad_touches_rect(quad, rect) && rect_reaches_axis(quad, pen, rect) &&
            (!glyph.outline_known || rect_reaches_column_body(quad, glyph, rect))) {
            return true;
        }
        if (rect_holds_quad(rect, at_pen)) return true;
    }
    return false;
}

bool is_forced(const CorGlyphIds& forced, uint64_t string_id, size_t position, size_t length) {
    const auto found = std::lower_bound(forced.begin(), forced.end(),
                                        CorGlyphId{string_id, static_cast<uint32_t>(position)});
    return found != forced.end() && found->string_id == string_id && found->byte < position + length;
}

}  // namespace

void normalize_glyph_ids(CorGlyphIds& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool rects_touch(const CorRect& a, const CorRect& b) {
    return std::min(a.x1, b.x1) >= std::max(a.x0, b.x0) && std::min(a.y1, b.y1) >= std::max(a.y0, b.y0);
}

CorStringRedaction::CorStringRedaction(std::span<const uint8_t> shown, const CorGraphicsState& shown_in,
                                       const CorGlyphSelection& chosen)
    : string(shown),
      state(shown_in),
      selection(chosen),
      outlines(string_outlines(shown_in.font, chosen.forced == nullptr && !chosen.rects.empty())),
      vertical(shown_in.font.vertical != nullptr),
      size(shown_in.text.font_size),
      scale(shown_in.text.horizontal_scaling / 100.0f),
      scalable(std::fabs(size) >= kMinScalableFontSize && std::isfinite(size)) {}

// The number that replaces removed glyphs must carry the pen to where the next kept glyph stood,
// and an exact sum must stay exact: widths the font gives in whole thousandths (as /Widths and /W
// nearly always do) are summed as integers, the rest (spacing over the size, other widths) in
// double.
void CorStringRedaction::carry_advance(float advance) {
    const double thousandths = std::round(static_cast<double>(advance) * 1000.0);
    if (std::fabs(thousandths) <= kMaxExactThousandths && static_cast<float>(thousandths / 1000.0) == advance) {
        pending_thousandths -= static_cast<int64_t>(thousandths);
    } else {
        pending_number -= advance;
    }
}

void CorStringRedaction::close_kept() {
    if (kept_end > kept_begin) {
        CorTjElement element;
        element.kind = kTjString;
        element.bytes.assign(string.begin() + static_cast<std::ptrdiff_t>(kept_begin),
                             string.begin() + static_cast<std::ptrdiff_t>(kept_end));
        elements.push_back(std::move(element));
    }
    kept_begin = kept_end;
}

void CorStringRedaction::flush_pending() {
    if (pending_thousandths != 0 || pending_number != 0 || std::isnan(pending_number)) {
        elements.push_back(
            CorTjElement{kTjNumber, {}, static_cast<double>(pending_thousandths) + pending_number * 1000.0});
        pending_thousandths = 0;
        pending_number = 0;
    }
    if (pending_move != 0) {
        elements.push_back(CorTjElement{kTjTextSpaceMove, {}, pending_move});
        pending_move = 0;
    }
}

void CorStringRedaction::decide(const CorPlacedGlyph& glyph) {
    const CorTextState& text = state.text;
    const size_t position = glyph.byte;
    const size_t length = glyph.length;
    // The pen's move in em along x (horizontal) or y (vertical).
    const float advance = glyph.advance;
    bool remove = false;
    if (selection.forced != nullptr) {
        remove = is_forced(*selection.forced, selection.string_id, position, length);
    } else if (!selection.rects.empty()) {
        CorGlyphInk ink;
        if (outlines != nullptr) ink = find_glyph_ink(*outlines, glyph.code);
        const CorRect covered = covered_by_glyph(ink, glyph.width, state.font.ascender, state.font.descender,
                                                 outlines != nullptr && outlines->substitute);
        if (!vertical) {
            remove = horizontal_glyph_taken(covered, glyph.matrix, selection.rects);
        } else {
            // The pen lies at the position vector from the glyph's horizontal origin.
            const float pen = glyph.origin_y;
            const VerticalGlyph hanging{covered,
                                        ink.kind == kGlyphInkBounds,
                                        glyph.width,
                                        vertical_drawing_matrix(state, glyph),
                                        vertical_pen_box_matrix(state),
                                        std::min(pen, pen + advance),
                                        std::max(pen, pen + advance)};
            remove = vertical_glyph_taken(hanging, selection.rects);
        }
    }

    const float word = glyph.word_space ? text.word_spacing : 0.0f;
    if (remove) {
        close_kept();
        carry_advance(advance);
        if (scalable) {
            pending_number -= (static_cast<double>(text.char_spacing) + word) / size;
        } else {
            pending_move += (static_cast<double>(text.char_spacing) + word) * scale;
        }
        if (selection.removed != nullptr) {
            selection.removed->push_back(CorGlyphId{selection.string_id, static_cast<uint32_t>(position)});
        }
        ++removed;
        kept_begin = kept_end = position + length;
    } else {
        if (pending_thousandths != 0 || pending_number != 0 || std::isnan(pending_number) || pending_move != 0) {
            close_kept();
            flush_pending();
            kept_begin = kept_end = position;
        }
        kept_end = position + length;
        if (selection.kept != nullptr) selection.kept->push_back(glyph);
    }
}

std::vector<CorTjElement> CorStringRedaction::finish() {
    close_kept();
    flush_pending();
    return std::move(elements);
}

std::vector<CorTjElement> redact_glyphs(std::span<const uint8_t> string, CorGraphicsState& state, CorPageWork& work,
                                        const CorGlyphSelection& selection, size_t* removed_count) {
    CorStringRedaction redaction(string, state, selection);
    place_string_glyphs(state, string, work, [&redaction](const CorPlacedGlyph& glyph) { redaction.decide(glyph); });
    if (removed_count != nullptr) *removed_count += redaction.removed;
    return redaction.finish();
}

}  // namespace CorExtract
