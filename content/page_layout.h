// Layout records of one page's extracted text (blocks -> lines -> characters, PDF user space,
// y up) and the text assembler that builds them online from the characters that text showing
// emits, one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/object_text.h"
#include "core/page_boxes.h"

namespace CorExtract {

struct CorPoint {
    float x = 0, y = 0;
};

// Glyph box: ul = origin + up, ur = end + up, ll = origin + down, lr = end + down.
struct CorQuad {
    CorPoint ul, ur, ll, lr;
};

// A font resource name shared by every character drawn in that font. Characters are made per
// glyph; sharing one immutable string keeps the assembler from copying (and, for long names,
// allocating) the name once per glyph.
struct CorFontName {
    std::shared_ptr<const std::string> text;

    std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
};

// A standalone name, for layouts built outside the assembler (tests, tools).
CorFontName make_font_name(std::string_view name);

// Direction marks given at insertion. After finish_page_layout a line that went through the
// bidi algorithm holds embedding levels in `bidi` instead.
inline constexpr int32_t kBidiLeftToRight = 0;
inline constexpr int32_t kBidiRightToLeft = 1;
inline constexpr int32_t kBidiVisualRightToLeft = 3;

struct CorTextChar {
    int32_t codepoint = 0;
    int32_t bidi = kBidiLeftToRight;
    CorPoint origin;
    CorQuad quad;
    float size = 0;
    uint32_t color = 0;  // 0xRRGGBB
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t serif = 0;
    uint8_t monospace = 0;
    CorFontName font;  // resource name given to Tf ("Unknown" before any Tf)
    float ascender = 0.8f;    // em
    float descender = -0.2f;  // em, negative
    uint8_t synthetic = 0;    // 1 for a space the assembler inserted
};

struct CorTextLine {
    CorRect bbox;       // over all quad corners; all 0 when there are no characters
    CorPoint dir;       // unit baseline direction of the character that started the line
    int32_t wmode = 0;  // always horizontal
    bool joined = false;  // ends in a hyphen after a letter: the word goes on in the next line (of any block)
    std::vector<CorTextChar> chars;
};

struct CorTextBlock {
    int32_t type = 0;  // always text
    CorRect bbox;      // union of the line boxes
    std::vector<CorTextLine> lines;
};

// One page's extraction result, owned by the caller.
struct CorPageLayout {
    std::vector<CorTextBlock> blocks;
    CorPageBoxes boxes;
};

// Heterogeneous lookup so that interning a name found by a string_view allocates nothing.
struct CorFontNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

inline constexpr size_t kNoIndex = static_cast<size_t>(-1);

// State of the assembler for one page. The current block and line are always the last ones;
// the line that received the last character is held by indexes, which survive vector growth.
struct CorTextAssembler {
    std::vector<CorTextBlock> blocks;
    size_t last_char_block = kNoIndex;  // with last_char_line: the line of the last character
    size_t last_char_line = kNoIndex;
    int32_t last_codepoint = 32;
    int32_t last_direction = kBidiLeftToRight;  // 0, 1 or 3
    CorPoint last_end;
    CorPoint last_origin;
    // The origin furthest back along the baseline of the right-to-left run that the last character
    // continues on its line: a run drawn in visual order begins there, not at the last origin.
    CorPoint run_origin;
    CorPoint line_start;
    bool hyphen_join = true;
    bool new_text_object = true;
    bool line_starts_with_bullet = false;

    // Font names of this page, interned so that characters share them.
    std::unordered_map<std::string, CorFontName, CorFontNameHash, std::equal_to<>> font_names;
    CorFontName last_font;

    // The linear part (a, b, c, d, as bits) of the last glyph matrix and the size and baseline
    // direction computed from it: every glyph of a string, and of the strings up to the next
    // change of font, text matrix or CTM, shares that part, so they are computed once for all.
    uint32_t frame_key[4] = {};
    bool has_frame = false;
    float frame_size = 0;  // sqrt(|ad - bc|)
    CorPoint frame_unit;   // (a, b) / hypot(a, b), or (0, 0)
};

// Puts every field back into its initial state (hyphen_join untouched) and drops what was built.
void begin_page_assembly(CorTextAssembler& assembler);

// Called at every BT: the next positioned character may start a block rather than a line.
void mark_text_object(CorTextAssembler& assembler);

// One code point that text showing emits. `advance` is the glyph's advance in glyph space,
// `glyph_matrix` maps glyph space to user space (e, f are the origin), `ascender` and `descender`
// are em fractions, `direction` 0 left-to-right or 1 right-to-left. Code point -1 is ignored;
// `positioned` false makes a continuation character (a further code point of the same glyph)
// placed at the end of the previous one.
struct CorCharRequest {
    int32_t codepoint = -1;
    float advance = 0;
    CorMatrix glyph_matrix{};
    std::string_view font{};  // the resource name the text was shown with
    float font_size = 0;
    uint32_t color = 0;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool monospace = false;
    float ascender = 0;
    float descender = 0;
    int32_t direction = 0;
    bool positioned = true;
};

// Entry for every code point that text showing emits.
void add_char(CorTextAssembler& assembler, const CorCharRequest& request);

// A glyph that was drawn but stands for no text (its code maps to none, such as a cluster's
// further glyph whose text the first one carries): nothing is placed, but when it lies on the
// current line the next character's gap is measured from its far end.
void add_textless_glyph(CorTextAssembler& assembler, float advance, const CorMatrix& glyph_matrix, float font_size);

// Computes line and block boxes, reorders right-to-left lines, drops empty blocks and hands the
// blocks over. The assembler is left as after begin_page_assembly.
std::vector<CorTextBlock> finish_page_layout(CorTextAssembler& assembler);

// The dash-like characters that mark a line as joined to the next one (after a letter).
bool is_hyphen_codepoint(int32_t codepoint);
// The subset of them that are word-breaking hyphens, which a joined line's text leaves out.
bool is_droppable_hyphen(int32_t codepoint);
// Characters that open a list item; such a line does not start a block after a BT.
bool is_bullet_codepoint(int32_t codepoint);

}  // namespace CorExtract
