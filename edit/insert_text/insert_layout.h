// Layout of inserted text: shaping with HarfBuzz (per bidirectional run when the text holds
// right-to-left characters), line breaking at line feeds and, given a width, at spaces, and
// visual ordering of each line; and the page view matrix with which items are placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <hb.h>

#include "core/object_text.h"
#include "core/page_boxes.h"

namespace CorExtract {

// One shaped glyph in logical order. Advances and offsets are in points at the requested size,
// offsets positive to the right and upwards.
struct CorLayoutGlyph {
    uint32_t glyph_id = 0;
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;
    int32_t level = 0;     // bidi embedding level of the glyph's run
    // The first code point (index into the text's code points) of the characters the glyph draws
    // with others of its cluster, and, when it is the only glyph of that cluster, how many code
    // points the cluster holds (a ligature draws several with one glyph); 0 when the cluster has
    // other glyphs too.
    uint32_t cluster = 0;
    uint32_t cluster_length = 0;
    uint32_t font = 0;     // which font of a text laid out with several (index into its list)
};

struct CorPositionedGlyph {
    uint32_t glyph_id = 0;
    float x_advance = 0;
    float x_offset = 0;
    float y_offset = 0;
    uint32_t font = 0;            // as in CorLayoutGlyph
    uint32_t cluster = 0;         // as in CorLayoutGlyph
    uint32_t cluster_length = 0;  // as in CorLayoutGlyph
    bool right_to_left = false;   // in a right-to-left run (an odd bidi level)
};

struct CorLayoutLine {
    std::vector<CorPositionedGlyph> glyphs;  // visual order, left to right
    float width = 0;
};

// What the bidi fragment callback needs for one call.
struct CorShapeContext {
    const std::vector<uint32_t>* code_points = nullptr;
    std::vector<CorLayoutGlyph>* glyphs = nullptr;
    hb_font_t* font = nullptr;
    float scale = 0;
    bool failed = false;  // set when the callback could not store its glyphs
};

// True when some code point has the bidi class R, AL, RLE or RLO.
bool has_right_to_left(const std::vector<uint32_t>& code_points);

// Lines of the text for one font and size; max_width 1e9 breaks only at line feeds. Glyph
// clusters index the code points of decode_insert_text_utf8(text). The standard and contextual
// ligatures of the font are applied only in scripts that need them (see shape_buffer). The
// font's HarfBuzz and FreeType objects are not safe for concurrent use: callers serialise.
std::vector<CorLayoutLine> layout_text_lines(const std::string& text, hb_font_t* font, float size, float max_width);

// Lines of a text drawn with several fonts: code point k is drawn with fonts[font_of[k]] (both
// lists as long as code_points, every index valid). Each run of one font and one bidi level is
// shaped on its own with the whole text as context; line breaking and visual order are those
// of layout_text_lines, and every glyph carries its font's index. Callers serialise as above.
std::vector<CorLayoutLine> layout_mixed_font_lines(const std::vector<uint32_t>& code_points,
                                                   const std::vector<uint32_t>& font_of,
                                                   const std::vector<hb_font_t*>& fonts, float size, float max_width);

// Shapes the buffer's text with the font, each character a cluster of its own unless glyphs join
// several. In scripts whose letters need no ligature (Latin, Greek, Cyrillic and the like) the
// font's standard, contextual, discretionary and historical ligatures are left out: there they
// are typography, and a ligature glyph ("fi") would read back as one character; scripts that need
// shaping (Arabic, Indic scripts) keep every feature.
void shape_buffer(hb_font_t* font, hb_buffer_t* buffer);

// Callback of the bidi fragmenter: shapes one run with the whole text as context.
void shape_bidi_fragment(const uint32_t* fragment, size_t length, int level, int script, void* context);

// Puts a line's glyphs into visual order by their levels (reversing runs from the highest level
// down to 1).
CorLayoutLine build_layout_line(const std::vector<CorLayoutGlyph>& glyphs, float width);

// A /Rotate value as quarter turns 0 to 3: normalised into 0..359, then rounded to the nearest
// quarter turn (45 rounds up; 315 and above give 0).
int insert_page_quarter_turns(int32_t rotate);

// PDF user space to the displayed page (the visible box, the CropBox within the MediaBox, at
// [0, width] x [0, height], origin top left, y down, rotation applied).
CorMatrix compute_insert_page_matrix(const CorPageBoxes& boxes);

// The inverse, or the identity for a singular matrix.
CorMatrix invert_matrix(const CorMatrix& m);

}  // namespace CorExtract
