// Text showing: the bytes of one string operand (Tj, TJ, ' or ") become glyphs, each placed where
// it is drawn (place_string_glyphs: the one place that knows it, for every consumer of the content
// walk), and for text extraction the glyphs become characters of the text assembler (their
// Unicode text at their position), with marked-content ActualText put in place of the glyphs'
// own text where a sequence has some. A font selected without vertical metrics (every font, for
// extraction) is horizontal: glyphs advance along the text matrix's first row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "content/color_conversion.h"
#include "content/deferred_font_maps.h"
#include "content/graphics_state.h"
#include "content/page_layout.h"
#include "content/vertical_metrics.h"
#include "core/object_text.h"

namespace CorExtract {

// Work one page may cost, in units of about one operator: the one allowance of the content walk,
// from which every consumer pays its runs, operators and glyphs, and adds its own work. Forms can
// draw Forms several times per level, so without a bound a small file could ask for billions of
// Form runs, or billions of characters; when the allowance is used up the walk ends, extraction's
// page with the characters it has (and redaction's page fails). Real pages, even dense ones, use
// well under a tenth of it.
inline constexpr int64_t kMaxPageWork = int64_t{16} * 1000 * 1000;
// Cost of one decoded glyph, and of each code point of its text (these become characters, which
// the page keeps in memory).
inline constexpr int64_t kGlyphWork = 1;
inline constexpr int64_t kCodepointWork = 8;
// Cost of starting a Form run, and the bytes of its content that cost one more unit.
inline constexpr int64_t kFormRunWork = 16;
inline constexpr int64_t kFormBytesPerWorkUnit = 32;
// Character codes are read big-endian into 32 bits; more bytes per code than this is damage.
inline constexpr int32_t kMaxCodeBytes = 4;

// Splits the code at `pos` (before the string's end) off a shown string, as extraction and
// redaction both split codes; returns it and sets the bytes it took. `code_bytes` is the font's
// longest code (at most kMaxCodeBytes are read). With codespace ranges the longest prefix that
// falls in a range of its own length is the code, else one byte; without them every code is
// `code_bytes` long (shorter at the string's end).
uint32_t split_multibyte_code(std::span<const uint8_t> bytes, size_t pos, int32_t code_bytes,
                              const CorCodeSpaceRanges* codespaces, int32_t& taken);
// Inline: it runs per shown glyph, and most fonts have one-byte codes.
inline uint32_t split_next_code(std::span<const uint8_t> bytes, size_t pos, int32_t code_bytes,
                                const CorCodeSpaceRanges* codespaces, int32_t& taken) {
    if (code_bytes <= 1 || pos + 1 >= bytes.size()) {
        taken = 1;
        return bytes[pos];
    }
    return split_multibyte_code(bytes, pos, code_bytes, codespaces, taken);
}

// first_codepoint of a glyph whose code maps to no text; it equals no ActualText value.
inline constexpr int32_t kNoGlyphText = -1;

// One decoded glyph of a string. Its Unicode text lives in CorPageWork::codepoints (from
// codepoint_offset, codepoint_count values; none only for a code that the font maps to no text),
// so that decoding a glyph allocates nothing once the page's buffers have grown.
struct CorGlyph {
    int32_t first_codepoint = 0xFFFD;
    uint32_t codepoint_offset = 0;
    uint32_t codepoint_count = 0;
    float advance = 0;   // width in em
    CorMatrix matrix;    // glyph space to page user space
    bool outside_clip = false;
};

// What the placement and clip tests of a glyph derive from the linear part of its matrix
// (a, b, c, d) and the font's ascender and descender, none of which depends on where the glyph
// stands.
struct CorGlyphFrame {
    bool placeable = false;  // a, b, c, d, their products with the ascender and descender and
                             // the determinant are all ordinary numbers
    float scale = 0;         // sqrt(|ad - bc|)
    float length = 0;        // sqrt(a^2 + b^2)
    float nx = 0;            // the unit normal of the baseline, times scale
    float ny = 0;
    float up = 0;            // ascender and descender as used for the glyph's box
    float down = 0;
};

CorGlyphFrame make_glyph_frame(const CorMatrix& matrix, float ascender, float descender);

// What one page's interpretation shares across all its strings and Form levels: the buffers
// that text showing reuses and the work still allowed (kMaxPageWork at the start).
struct CorPageWork {
    std::vector<CorGlyph> glyphs;
    std::vector<int32_t> codepoints;
    int64_t work_left = kMaxPageWork;
    // The frame of the last glyph and its inputs (a, b, c, d, ascender, descender, as bits):
    // glyphs of a string share them, so the frame is made once for all.
    uint32_t frame_key[6] = {};
    bool has_frame = false;
    CorGlyphFrame frame;

    bool exhausted() const { return work_left <= 0; }
    // Takes `units` of work; false (and the allowance spent) when not that much is left.
    bool charge(int64_t units) {
        if (work_left < units) {
            work_left = 0;
            return false;
        }
        work_left -= units;
        return true;
    }
};

// One glyph of a shown string, where it is drawn.
struct CorPlacedGlyph {
    uint32_t code = 0;
    size_t byte = 0;          // where its code starts in the string
    size_t length = 1;        // the bytes of its code
    float width = 0;          // its horizontal advance in em (the font's widths)
    float advance = 0;        // the pen's move in em: the width, or for a vertical font w1y (along y)
    float origin_x = 0;       // a vertical font's position vector from the glyph's horizontal
    float origin_y = 0;       // origin to the pen (em); 0 for a horizontal font
    CorMatrix matrix;         // glyph space at the pen to page user space
    bool word_space = false;  // the one-byte code 32, which word spacing applies to
};

// Glyph space at the current text position: [size x scaling, 0, 0, size, 0, rise] x Tm x CTM.
inline CorMatrix current_glyph_matrix(const CorGraphicsState& state) {
    const CorTextState& text = state.text;
    const CorMatrix text_space{text.font_size * (text.horizontal_scaling / 100.0f), 0, 0, text.font_size, 0, text.rise};
    CorMatrix in_text_space;
    CorMatrix glyph;
    multiply_matrix(text_space, text.tm, in_text_space);
    multiply_matrix(in_text_space, state.ctm, glyph);
    return glyph;
}

// Moves the text position past a glyph: along the text matrix's first row by its width, size,
// character spacing and (a one-byte code 32) word spacing, scaled horizontally; for a vertical
// font along its second row by the vertical advance, unscaled.
inline void move_pen_past_glyph(CorTextState& text, const CorPlacedGlyph& glyph, bool vertical) {
    if (vertical) {
        const float word = glyph.word_space ? text.word_spacing : 0.0f;
        const float move = glyph.advance * text.font_size + text.char_spacing + word;
        text.tm.e += move * text.tm.c;
        text.tm.f += move * text.tm.d;
        return;
    }
    float spacing = glyph.width * text.font_size + text.char_spacing;
    if (glyph.word_space) spacing += text.word_spacing;
    const float tx = spacing * (text.horizontal_scaling / 100.0f);
    text.tm.e += tx * text.tm.a;
    text.tm.f += tx * text.tm.b;
}

// Moves the text position by a TJ number (finite, in thousandths of text space): back along the
// first row, scaled horizontally; for a vertical font along the second row, unscaled.
inline void move_pen_by_adjustment(CorGraphicsState& state, double adjustment) {
    CorTextState& text = state.text;
    if (state.font.vertical != nullptr) {
        const float ty = -finite_or_zero(adjustment) / 1000.0f * text.font_size;
        text.tm.e += ty * text.tm.c;
        text.tm.f += ty * text.tm.d;
        return;
    }
    const float tj = finite_or_zero(-adjustment * text.font_size * 0.001);
    const float tx = tj * text.horizontal_scaling / 100.0f;
    text.tm.e += tx * text.tm.a;
    text.tm.f += tx * text.tm.b;
}

// Splits the string into glyphs by the selected font's codes, calls on_glyph(const
// CorPlacedGlyph&) for each where it is drawn, and moves the text position past it. Every glyph
// costs kGlyphWork; the string stops early when the page's work is used up.
template <typename OnGlyph>
void place_string_glyphs(CorGraphicsState& state, std::span<const uint8_t> bytes, CorPageWork& work,
                         OnGlyph&& on_glyph) {
    CorFontSelection& font = state.font;
    const bool vertical = font.vertical != nullptr;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (!work.charge(kGlyphWork)) return;
        int32_t taken = 1;
        CorPlacedGlyph glyph;
        glyph.code = split_next_code(bytes, pos, font.code_bytes, font.codespaces, taken);
        glyph.byte = pos;
        glyph.length = static_cast<size_t>(taken);
        // A code that the font's map lacks may get its width from the font program, whose
        // completion runs now if it was deferred; the selection then reads the complete map.
        const auto code = static_cast<int32_t>(glyph.code);
        if (!vertical) {
            glyph.width = find_glyph_advance(font.widths, code);
            glyph.advance = glyph.width;
        } else {
            // /W2 is keyed by CID, as /W is: the code's CID serves both.
            int32_t cid = code;
            glyph.width = find_glyph_advance_and_key(font.widths, code, cid);
            vertical_glyph_metrics(*font.vertical, static_cast<uint32_t>(cid), glyph.width, glyph.advance,
                                   glyph.origin_x, glyph.origin_y);
        }
        glyph.matrix = current_glyph_matrix(state);
        // Word spacing applies to the one-byte code 32 only, in any font; a multi-byte code that
        // happens to be 0x0020 gets none.
        glyph.word_space = glyph.code == 32 && taken == 1;
        pos += glyph.length;
        on_glyph(glyph);
        move_pen_past_glyph(state.text, glyph, vertical);
        if (work.exhausted()) return;
    }
}

// Marked-content entries keep their ActualText code points in reverse order, the next one to
// use at the back: taking values as glyphs are shown is then a pop, and a long ActualText
// spread over many strings costs time linear in its length. No code points: no ActualText.
CorMarkedContentEntry make_actual_text_entry(std::vector<int32_t> codepoints);
// Emits what is left of an entry's values at the current text position (in reading order) and
// empties them; the entry still carries its ActualText for the glyphs the sequence shows after.
void flush_actual_text_entry(CorGraphicsState& state, CorTextAssembler& assembler, CorMarkedContentEntry& entry);

// Text extraction's string, glyph by glyph as the content walk places them:
// begin_text_string empties the page's buffers; add_shown_glyph decodes a placed glyph's text
// (every code point costs kCodepointWork) and tests it against the clip, before the pen moves
// past it; emit_shown_string gives the string's glyphs to the assembler, with the active
// ActualText in place of their own text, and updates `direction` and the marked-content entries.
void begin_text_string(CorPageWork& work);
void add_shown_glyph(CorGraphicsState& state, CorPageWork& work, const CorPlacedGlyph& placed);
void emit_shown_string(CorGraphicsState& state, CorMarkedContentStack& marked_content, CorTextAssembler& assembler,
                       const CorPageWork& work);

// The three steps above for a string shown on its own: places its glyphs
// (place_string_glyphs), moving the text matrix past them. Stops decoding early when the page's
// work is used up.
void show_text_string(CorGraphicsState& state, CorMarkedContentStack& marked_content, CorTextAssembler& assembler,
                      std::span<const uint8_t> bytes, CorPageWork& work);

// One positioned character for a glyph: U+FFFD for values outside 1..10FFFF, direction by the
// code point's bidi class (neutral classes keep the current one).
void emit_glyph_char(CorGraphicsState& state, CorTextAssembler& assembler, int32_t codepoint, float advance,
                     const CorMatrix& matrix);

// Code points without glyphs of their own (ActualText left over), in reading order, emitted at
// the current text position unless that lies outside the clip; the vector is emptied.
void emit_codepoint_run(CorGraphicsState& state, CorTextAssembler& assembler, std::vector<int32_t>& codepoints);

// True when the glyph box (advance along the baseline, ascender up, descender down) lies wholly
// outside the clip box; touching an edge counts as outside, a degenerate matrix as inside.
bool glyph_outside_clip(const CorMatrix& matrix, float advance, float ascender, float descender, const CorRect& clip);

// Keeps values 1..10FFFF that are not surrogates; [U+FFFD] when none is left.
void sanitize_codepoints(std::vector<int32_t>& codepoints);

// The code point Windows-1252 gives a C1 value 0x80..0x9F; 0 for the five it leaves unassigned
// and for every other value.
int32_t windows1252_c1_codepoint(int32_t value);

}  // namespace CorExtract
