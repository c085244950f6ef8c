// Right-to-left reordering of extracted lines. Lines that hold strong right-to-left characters
// go through the Unicode bidi algorithm (MuPDF's fragmenter) and are put into reading order by
// their embedding levels; other lines only undo runs of right-to-left characters that the
// assembler saw in visual order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/page_layout.h"

namespace CorExtract {

// Deeper embedding than this is not produced by the bidi algorithm (UAX #9 max_depth + 1).
constexpr int kMaxBidiLevel = 126;

// Receives one run of the bidi algorithm: `length` code points of one embedding level, in
// logical order, and the caller's `arg`.
using CorBidiFragmentFn = void (*)(const uint32_t* fragment, size_t length, int level, int script, void* arg);

// Runs the Unicode bidi algorithm (MuPDF's fragmenter, base direction found from the text) over
// `text` on this thread's own MuPDF context and hands every run to `callback`. False when it
// could not run or stopped midway.
bool fragment_bidi_text(const uint32_t* text, size_t length, CorBidiFragmentFn callback, void* arg);

// The Unicode bidi class of a code point (UCDN numbering); values that are not scalar values
// are classed as U+FFFD.
int32_t bidi_class_of(int32_t codepoint);

// The character whose glyph is the mirror image of this one's (Bidi_Mirroring_Glyph: "(" and
// ")", "<" and ">", "[" and "]", ...); the code point itself when it has none.
int32_t mirrored_codepoint(int32_t codepoint);

// General category Mn or Me: a mark that combines with the character before it.
bool is_combining_mark(int32_t codepoint);

// General category Lu, Ll, Lt, Lm or Lo.
bool is_letter(int32_t codepoint);

// True when a code point has the bidi class R, AL, RLE or RLO.
bool is_right_to_left(int32_t codepoint);

// True when a character has the bidi class R, AL, RLE or RLO.
bool line_has_right_to_left(const CorTextLine& line);

// What store_bidi_levels needs: the start of the code points handed to the fragmenter and the
// characters they came from, index for index.
struct CorBidiLevelTarget {
    const uint32_t* text_start = nullptr;
    std::vector<CorTextChar>* chars = nullptr;
};

// Fragmenter callback: every character of the fragment gets the fragment's embedding level.
void store_bidi_levels(const uint32_t* fragment, size_t length, int level, int script, void* context);

// Sorts the line's characters left to right by their centres, puts a synthetic space into each
// word-wide gap where the direction changes, runs the bidi algorithm over them (base direction
// from the first strong character in the order drawn) and reverses runs by level. A glyph's
// further code points, glyphs without advance and combining marks move with the character
// before them and keep their logical order. `scratch` is reused between lines. When the
// algorithm cannot run, the characters stay sorted left to right. Characters left at a
// right-to-left level are mirrored ("(" read as ")"), as the glyphs of a reversed run show them.
void reorder_right_to_left_line(CorTextLine& line, std::vector<uint32_t>& scratch);

// Reverses every maximal run of characters marked kBidiVisualRightToLeft.
void reverse_visual_runs(CorTextLine& line);

}  // namespace CorExtract
