// The state a content stream runs in: the text state, the graphics state (saved at q and
// restored at Q) and the marked-content stack that carries ActualText.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/color_spaces.h"
#include "content/vertical_metrics.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

struct CorTextState {
    CorMatrix tm;   // text matrix
    CorMatrix tlm;  // text line matrix
    float font_size = 12.0f;
    std::string font_name = "Unknown";  // resource name given to Tf
    float char_spacing = 0.0f;          // Tc
    float word_spacing = 0.0f;          // Tw
    float horizontal_scaling = 100.0f;  // Tz, percent
    float leading = 0.0f;               // TL
    float rise = 0.0f;                  // Ts
};

// What selecting a font sets besides its name and size: a function of the name and the
// resources of the content being run. The data point into those resources (shared, read-only,
// alive for the whole run).
struct CorFontSelection {
    // Whether a Tf (or gs) selected a font: text shown before any is drawn by no reader.
    bool selected = false;
    const CorToUnicodeMap* to_unicode = nullptr;
    const CorWidthMap* widths = nullptr;
    const CorCodeSpaceRanges* codespaces = nullptr;
    int32_t code_bytes = 1;
    bool italic = false;
    bool bold = false;
    bool serif = true;
    bool monospace = false;
    float ascender = 0.8f;
    float descender = -0.2f;
    // Vertical metrics when the font is written vertically (and the run places such fonts so).
    const CorVerticalFont* vertical = nullptr;
    // The font object's record of its program, which the widths map as selected keeps (`widths`
    // may move on to the complete map, which does not).
    CorDeferredFontMaps* program = nullptr;
};

// The interpreter's current state and the entry of its q/Q stack. The font data point into the
// resource maps of the content being run (shared, read-only, alive for the whole run), so that
// saving the state at q copies pointers only.
struct CorGraphicsState {
    CorMatrix ctm;
    bool has_clip = false;
    CorRect clip;  // page user space
    CorTextState text;
    CorFontSelection font;
    int32_t direction = 0;  // of the last emitted character; carried over neutral characters
    uint32_t fill_color = 0;
    uint32_t stroke_color = 0;
    CorColorSpaceDef fill_space = make_color_space(CorColorFamily::Gray, 1);
    CorColorSpaceDef stroke_space = make_color_space(CorColorFamily::Gray, 1);
    int32_t render_mode = 0;  // 0..7
    bool in_text_object = false;  // between BT and ET
};

// One marked-content sequence: whether it carries an ActualText, and the code points of that
// text still to be used. The ActualText stands for every glyph the sequence shows, however many
// characters each has (as pdftotext reads it): once its values are used up, the sequence's
// further glyphs give no text of their own. The stack is not part of the graphics state: q and Q
// leave it alone.
struct CorMarkedContentEntry {
    bool has_actual_text = false;
    std::vector<int32_t> values;  // the next one to use at the back (see make_actual_text_entry)
};
using CorMarkedContentStack = std::vector<CorMarkedContentEntry>;

// The topmost entry that carries an ActualText, or null.
CorMarkedContentEntry* find_active_actual_text(CorMarkedContentStack& stack);

// The Tr operand as a render mode: rounded half away from zero and clamped to 0..7; NaN and
// infinities give 0.
int32_t render_mode_from_number(double value);

}  // namespace CorExtract
