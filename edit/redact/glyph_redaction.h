// Redaction's side of a shown string: the decision for each glyph that the content walk places
// (by geometry against the rectangles, or from a list of glyphs already decided), and the TJ
// elements that keep the remaining glyphs where they were.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/graphics_state.h"
#include "content/page_geometry.h"
#include "content/text_showing.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

struct CorGlyphOutlineBounds;

inline constexpr uint8_t kTjString = 0;
inline constexpr uint8_t kTjNumber = 1;
// A pen move that a TJ number cannot express, because the font size is 0: `number` is the move
// in text space (already scaled horizontally). The rewriter writes it with a font size of 1 set
// around it.
inline constexpr uint8_t kTjTextSpaceMove = 2;

struct CorTjElement {
    uint8_t kind = kTjString;
    std::vector<uint8_t> bytes;  // string: the codes of consecutive kept glyphs, as they stood
    // number: thousandths of text space, with the sign of a TJ number; in double, so that a
    // number read from the content is written back with its own digits.
    double number = 0;
};

// Identifies one glyph of a content stream across rewrites of the same stream: the string it is
// shown from (the end of the string's operand token in the decoded content, and its item index
// within a TJ array) and the position of its first byte in the string.
struct CorGlyphId {
    uint64_t string_id = 0;
    uint32_t byte = 0;
    auto operator<=>(const CorGlyphId&) const = default;
};
using CorGlyphIds = std::vector<CorGlyphId>;

// Item indexes stay below kMaxContentArrayItems; this one names the operator itself (a Do that a
// rewrite dropped).
inline constexpr uint32_t kOperatorItem = (1u << 20) - 1;
inline uint64_t make_string_id(size_t token_end, uint32_t item) {
    return (static_cast<uint64_t>(token_end) << 20) | item;
}
// Sorts and removes duplicates.
void normalize_glyph_ids(CorGlyphIds& ids);

// How the glyphs of one string are decided.
struct CorGlyphSelection {
    // A glyph that one of them hits goes (see redact_glyphs), and so does one whose box is not
    // a number when there is any.
    std::span<const CorRect> rects;
    const CorGlyphIds* forced = nullptr;  // when set (sorted), exactly the glyphs with a listed byte go
    CorGlyphIds* removed = nullptr;       // when set, receives the ids of the glyphs that go
    std::vector<CorPlacedGlyph>* kept = nullptr;  // when set, receives the glyphs that stay, as placed
    uint64_t string_id = 0;
};

// Decides every glyph of one string shown in `state` (placed by place_string_glyphs, which
// advances the text matrix over all of them, kept and removed alike) and returns the TJ elements
// of the kept ones with the numbers that carry the pen over the removed ones. *removed_count
// (when given) is increased per removed glyph.
// A rectangle hits a glyph when it meets what the glyph covers, mapped onto the page as a
// quadrilateral: its outline's bounds when the font's program (or substitute, then across the
// middle of its advance too) gives them; the middle line of its advance when it draws nothing;
// else its box from the font's widths, ascent and descent reduced by a tenth on every side. A
// rectangle that only clips the top or bottom of what a glyph covers must reach a tenth of an em
// into the glyph's body (baseline to half an em; for outlines outside that band, their middle)
// to take it, or, from above, cover the top quarter of it (more than half of a glyph standing
// above the body, such as a degree sign; never less than 0.05 em), so that the box of a word on
// text set solid takes nothing of the lines around.
// A glyph of a vertical font is tested where it is drawn (hanging from the pen, which moves down,
// by its position vector; a rectangle crossing its side must reach the column's axis) and at the
// pen where pdftotext boxes it (a rectangle holding that box drawn in by a tenth of an em), never
// where text extraction, which lays every font out
// horizontally, reports it; the pen and the numbers that carry it move along y.
std::vector<CorTjElement> redact_glyphs(std::span<const uint8_t> string, CorGraphicsState& state, CorPageWork& work,
                                        const CorGlyphSelection& selection, size_t* removed_count = nullptr);

// redact_glyphs for a string whose glyphs the content walk places: made as the string starts
// (in the state it is shown in, which it reads as the glyphs are placed), told of each glyph
// where it is drawn before the pen moves past it (decide), and finished once every glyph was
// placed: the TJ elements of the kept glyphs with the numbers that carry the pen over the
// removed ones. Allocates nothing per glyph beyond the elements it returns.
struct CorStringRedaction {
    CorStringRedaction(std::span<const uint8_t> shown, const CorGraphicsState& shown_in,
                       const CorGlyphSelection& chosen);
    void decide(const CorPlacedGlyph& glyph);
    std::vector<CorTjElement> finish();

    size_t removed = 0;  // glyphs removed so far

private:
    void carry_advance(float advance);
    void close_kept();
    void flush_pending();

    std::span<const uint8_t> string;
    const CorGraphicsState& state;
    CorGlyphSelection selection;
    CorGlyphOutlineBounds* outlines = nullptr;
    bool vertical = false;
    float size = 0;
    float scale = 0;
    bool scalable = false;
    std::vector<CorTjElement> elements;
    int64_t pending_thousandths = 0;  // the TJ number's integral part, with its sign
    double pending_number = 0;        // the rest of it over 1000 (em of the font size)
    double pending_move = 0;          // text space, for sizes a TJ number cannot carry
    size_t kept_begin = 0;            // the run of kept bytes not yet closed into an element
    size_t kept_end = 0;
};

// Whether the two ordered rectangles touch or overlap; false when either holds NaN.
bool rects_touch(const CorRect& a, const CorRect& b);

}  // namespace CorExtract
