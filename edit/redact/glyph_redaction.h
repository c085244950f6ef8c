// The glyph walk of redaction: the text state a rewrite keeps, the decision for each glyph of a
// shown string (by geometry against the rectangles, or from a list of glyphs already decided),
// and the TJ elements that keep the remaining glyphs where they were.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "content/page_geometry.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"
#include "edit/redact/vertical_fonts.h"

namespace CorExtract {

struct CorRedactTextState {
    CorMatrix tm;
    CorMatrix tlm;
    float font_size = 12;
    float horizontal_scale = 100;  // percent
    float char_spacing = 0;
    float word_spacing = 0;
    float rise = 0;
    float leading = 0;
    int32_t render_mode = 0;  // Tr, 0..7: from 4 on the glyphs shown also add to the clip at ET
    std::string font_name;  // the resource name given to Tf, without its slash
};

struct CorRedactSavedState {
    CorMatrix ctm;
    CorRedactTextState text;
    bool in_text_object = false;
};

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

// The per-font maps of the scope a string is shown in.
struct CorRedactFonts {
    const CorFontMaps& maps;
    const CorVerticalFontsByName* vertical = nullptr;  // fonts written vertically; none when null
};

// The font named so among the scope's vertical fonts, or null.
const CorVerticalFont* find_vertical_font(const CorRedactFonts& fonts, const std::string& name);

// How the glyphs of one string are decided.
struct CorGlyphSelection {
    // A glyph that one of them hits goes (see redact_glyphs), and so does one whose box is not
    // a number when there is any.
    std::span<const CorRect> rects;
    const CorGlyphIds* forced = nullptr;  // when set (sorted), exactly the glyphs with a listed byte go
    CorGlyphIds* removed = nullptr;       // when set, receives the ids of the glyphs that go
    uint64_t string_id = 0;
};

// Decides every glyph of one string, advances the text state's tm over all of them (kept and
// removed alike), and returns the TJ elements of the kept ones with the numbers that carry the
// pen over the removed ones. *removed_count (when given) is increased per removed glyph.
// A rectangle hits a glyph when it meets what the glyph covers, mapped onto the page as a
// quadrilateral: its outline's bounds when the font's program (or substitute, then across the
// middle of its advance too) gives them, unless the rectangle only clips the outline's top or
// bottom short of the glyph's body (baseline to half an em; for outlines outside that band,
// their middle); the middle line of its advance when it draws nothing; else its box from the
// font's widths, ascent and descent reduced by a tenth on every side.
// A glyph of a vertical font is tested where it is drawn (hanging from the pen, which moves down,
// by its position vector; a rectangle crossing its side must reach the column's axis) and at the
// pen where pdftotext boxes it, never where text extraction, which lays every font out
// horizontally, reports it; the pen and the numbers that carry it move along y.
std::vector<CorTjElement> redact_glyphs(std::span<const uint8_t> string, CorRedactTextState& state,
                                        const CorMatrix& ctm, const CorRedactFonts& fonts,
                                        const CorGlyphSelection& selection, size_t* removed_count = nullptr);

// The glyph walk by geometry alone.
std::vector<CorTjElement> redact_shown_string(std::span<const uint8_t> string, CorRedactTextState& state,
                                              const CorMatrix& ctm, std::span<const CorRect> rects,
                                              const CorFontMaps& fonts);

// tlm = [1 0 0 1 tx ty] x tlm, then tm = tlm.
void translate_text_line_matrix(CorRedactTextState& state, float tx, float ty);
// Whether the two ordered rectangles touch or overlap; false when either holds NaN.
bool rects_touch(const CorRect& a, const CorRect& b);

}  // namespace CorExtract
