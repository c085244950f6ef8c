// Online placement of characters into blocks and lines. Each character is judged only against
// the one before it (distances in units of its own size), so the work per character is constant.
#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

#include "content/bidi_reorder.h"
#include "content/page_layout.h"
#include "content/spaceless_scripts.h"

namespace CorExtract {
namespace {

// std::fmin and std::fmax as glibc computes them (the other operand when one is NaN, the second
// when they compare equal), written out so that the per-corner box updates inline instead of
// calling into the maths library.
inline float min_of(float x, float y) { return (x < y || std::isnan(y)) ? x : y; }
inline float max_of(float x, float y) { return (x > y || std::isnan(y)) ? x : y; }

// Placement thresholds, in units of the arriving character's size unless noted.
constexpr float kSameDirectionMinDot = 0.999f;      // below: the baseline turned, new block
constexpr float kOverprintDistance = 0.05f;         // same glyph redrawn (fake bold, shadows)
constexpr float kSameLineMaxPerpendicular = 0.8f;   // baseline offset still on the same line
constexpr float kNewLineMaxPerpendicular = 1.5f;    // beyond: new block
constexpr float kNewBlockIndent = 0.5f;             // user-space units, not scaled by size
constexpr float kAdjacentAlong = 0.15f;             // gap small enough to need no space
constexpr float kMaxOverlapOrGap = 0.8f;            // overlap or gap still on the same line
constexpr float kContinuationAscender = 0.8f;
constexpr float kContinuationDescender = -0.2f;
// An advance below this many em counts as none: such a glyph sits on its neighbour (a mark).
constexpr float kZeroAdvance = 1e-4f;
constexpr int32_t kNoBreakSpace = 0xA0;
// The first code point of general category Mn (the combining diacritical marks).
constexpr int32_t kFirstCombiningMark = 0x300;

// Characters reserved per new line; most lines are shorter, so growth is rare.
constexpr size_t kLineCharsReserve = 16;

CorPoint add(CorPoint a, CorPoint b) { return {a.x + b.x, a.y + b.y}; }
CorPoint subtract(CorPoint a, CorPoint b) { return {a.x - b.x, a.y - b.y}; }
float dot(CorPoint a, CorPoint b) { return a.x * b.x + a.y * b.y; }

// Everything about the arriving character that placement needs, computed once.
struct CorArrivingChar {
    int32_t codepoint = 0;
    int32_t direction = 0;
    float advance = 0;
    float size = 0;
    CorPoint unit;  // baseline direction
    CorPoint origin;
    CorPoint end;
    CorPoint up;
    CorPoint down;
    uint32_t color = 0;
    uint8_t bold = 0, italic = 0, serif = 0, monospace = 0;
    float ascender = 0;
    float descender = 0;
    const CorFontName* font = nullptr;
};

// Byte by byte: font resource names are a few bytes long, shorter than a call to memcmp takes.
bool same_short_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

const CorFontName& intern_font_name(CorTextAssembler& assembler, std::string_view font) {
    // Every character asks: the name of the character before is the usual answer.
    if (assembler.last_font.text && same_short_name(*assembler.last_font.text, font)) return assembler.last_font;
    auto found = assembler.font_names.find(font);
    if (found == assembler.font_names.end())
        found = assembler.font_names.emplace(std::string(font), make_font_name(font)).first;
    assembler.last_font = found->second;
    return assembler.last_font;
}

CorTextChar make_char(const CorArrivingChar& arriving, int32_t codepoint, int32_t mark, CorPoint origin,
                      const CorQuad& quad, float ascender, float descender, uint8_t synthetic) {
    CorTextChar ch;
    ch.codepoint = codepoint;
    ch.bidi = mark;
    ch.origin = origin;
    ch.quad = quad;
    ch.size = arriving.size;
    ch.color = arriving.color;
    ch.bold = arriving.bold;
    ch.italic = arriving.italic;
    ch.serif = arriving.serif;
    ch.monospace = arriving.monospace;
    ch.font = *arriving.font;
    ch.ascender = ascender;
    ch.descender = descender;
    ch.synthetic = synthetic;
    return ch;
}

CorTextLine& last_line(CorTextAssembler& assembler) { return assembler.blocks.back().lines.back(); }

void remember_last_char_line(CorTextAssembler& assembler) {
    assembler.last_char_block = assembler.blocks.size() - 1;
    assembler.last_char_line = assembler.blocks.back().lines.size() - 1;
}

// A line that ends where a word breaks: its last character is a hyphen (or dash) that follows a
// letter of the same line. A dash alone on its line, or after a space (a table cell that means
// "none", a dash before a number), is text of its own and keeps its line break.
bool ends_in_word_break(const CorTextLine& line, int32_t last_codepoint) {
    if (!is_hyphen_codepoint(last_codepoint)) return false;
    const std::vector<CorTextChar>& chars = line.chars;
    if (chars.size() < 2 || chars.back().codepoint != last_codepoint) return false;
    // Marks over the letter before the hyphen belong to that letter.
    size_t before = chars.size() - 2;
    while (before > 0 && !chars[before].synthetic && is_combining_mark(chars[before].codepoint)) --before;
    return !chars[before].synthetic && is_letter(chars[before].codepoint);
}

// Starts a line in the last block. The line that received the last character is marked joined
// when it ends where a word breaks, also when the new line opens a new block: a word broken
// across a column or a page region goes on there. Layouts that keep blocks apart keep such a
// hyphen.
void start_line(CorTextAssembler& assembler, const CorArrivingChar& arriving) {
    if (assembler.hyphen_join && assembler.last_char_block != kNoIndex && assembler.last_char_line != kNoIndex) {
        CorTextLine& ended = assembler.blocks[assembler.last_char_block].lines[assembler.last_char_line];
        if (ends_in_word_break(ended, assembler.last_codepoint)) ended.joined = true;
    }
    CorTextLine& line = assembler.blocks.back().lines.emplace_back();
    line.dir = arriving.unit;
    line.chars.reserve(kLineCharsReserve);
    assembler.line_start = arriving.origin;
    assembler.line_starts_with_bullet = is_bullet_codepoint(arriving.codepoint);
}

void start_block(CorTextAssembler& assembler, const CorArrivingChar& arriving) {
    assembler.blocks.emplace_back();
    start_line(assembler, arriving);
}

// A gap after a character reads as a word boundary unless the character is a space or belongs
// to a script written without spaces between words.
bool last_char_wants_space(int32_t last_codepoint) {
    return last_codepoint != 32 && !is_in_spaceless_script(last_codepoint);
}

// A character that belongs to its neighbour rather than standing on its own: a combining mark
// (general category Mn or Me) or a glyph without advance. It neither starts a synthetic space
// nor becomes the point that the next character's gap is measured from.
bool sits_on_neighbour(const CorArrivingChar& arriving) {
    // No combining mark lies below U+0300: most text never needs the category lookup.
    return std::fabs(arriving.advance) < kZeroAdvance ||
           (arriving.codepoint >= kFirstCombiningMark && is_combining_mark(arriving.codepoint));
}

// The last character's reach along the baseline grows to cover a glyph that sits on it: the
// earliest origin and the furthest end of the two. Gaps to the next character are measured from
// that reach, so marks drawn anywhere over their letter and glyphs without text of their own
// (a cluster's further glyphs) open no false word gap.
void extend_last_reach(CorTextAssembler& assembler, CorPoint unit, CorPoint origin, CorPoint end) {
    if (dot(unit, subtract(origin, assembler.last_origin)) < 0) assembler.last_origin = origin;
    if (dot(unit, subtract(end, assembler.last_end)) > 0) assembler.last_end = end;
}

enum class CorPlacement { same_line, new_line, new_block };

struct CorSameLineDecision {
    CorPlacement placement = CorPlacement::same_line;
    int32_t mark = 0;
    bool space = false;
};

CorSameLineDecision decide_same_line(const CorTextAssembler& assembler, const CorArrivingChar& arriving, float along,
                                     bool on_neighbour) {
    CorSameLineDecision decision;
    decision.mark = arriving.direction;
    // Asked only where a gap calls for a space.
    auto wants_space = [&] { return !on_neighbour && last_char_wants_space(assembler.last_codepoint); };
    if (arriving.direction != assembler.last_direction % 2) return decision;
    if (arriving.direction == 0) {
        if (std::fabs(along) < kAdjacentAlong) return decision;
        if (along > -kMaxOverlapOrGap && along < 0) return decision;
        if (along > 0 && along < kMaxOverlapOrGap) {
            decision.space = wants_space();
            return decision;
        }
        decision.placement = CorPlacement::new_line;
        return decision;
    }
    // Right to left: the far end of the arriving glyph measured against the start of the run
    // tells logical order (each glyph left of the run so far) from visual order. In logical order
    // the previous origin is that start; a run drawn in visual order starts at its first glyph,
    // which a piece drawn before it (a word's last letter in a text object of its own) touches.
    const CorPoint run_start =
        dot(arriving.unit, subtract(assembler.last_origin, assembler.run_origin)) < 0 ? assembler.last_origin
                                                                                     : assembler.run_origin;
    const float far = dot(arriving.unit, subtract(arriving.origin, run_start)) / arriving.size + arriving.advance;
    if (std::fabs(far) < kAdjacentAlong) return decision;
    if (std::fabs(along) < kAdjacentAlong) {
        decision.mark = kBidiVisualRightToLeft;
        return decision;
    }
    if (far > -kMaxOverlapOrGap && far < 0) {
        decision.space = wants_space();
        return decision;
    }
    if (along > -kMaxOverlapOrGap && along < 0) return decision;
    if (along > 0 && along < kMaxOverlapOrGap) {
        decision.mark = kBidiVisualRightToLeft;
        decision.space = wants_space();
        return decision;
    }
    decision.placement = CorPlacement::new_line;
    return decision;
}

void append_continuation(CorTextAssembler& assembler, const CorArrivingChar& arriving) {
    const CorPoint at = assembler.last_end;
    const CorQuad quad{at, at, at, at};
    last_line(assembler).chars.push_back(make_char(arriving, arriving.codepoint, arriving.direction, at, quad,
                                                   kContinuationAscender, kContinuationDescender, 0));
    assembler.last_codepoint = arriving.codepoint;
    assembler.last_direction = arriving.direction;
    remember_last_char_line(assembler);
}

void assemble_char(CorTextAssembler& assembler, const CorArrivingChar& arriving, bool positioned) {
    const bool have_line = !assembler.blocks.empty() && !assembler.blocks.back().lines.empty();
    if (!positioned && have_line) {
        append_continuation(assembler, arriving);
        return;
    }

    CorPlacement placement = CorPlacement::new_block;
    CorSameLineDecision same_line;
    bool on_neighbour = false;
    if (have_line) {
        const CorTextLine& line = last_line(assembler);
        const float direction_dot = dot(arriving.unit, line.dir);
        if (direction_dot < kSameDirectionMinDot) {
            placement = CorPlacement::new_block;
        } else {
            const CorPoint moved = subtract(arriving.origin, assembler.last_origin);
            if (arriving.codepoint == assembler.last_codepoint &&
                std::hypot(moved.x, moved.y) / arriving.size < kOverprintDistance)
                return;  // the same glyph drawn again over itself
            const CorPoint gap = subtract(arriving.origin, assembler.last_end);
            const float perpendicular = std::fabs(arriving.unit.x * gap.y - arriving.unit.y * gap.x) / arriving.size;
            const float along = dot(arriving.unit, gap) / arriving.size;
            if (perpendicular < kSameLineMaxPerpendicular) {
                on_neighbour = sits_on_neighbour(arriving);
                same_line = decide_same_line(assembler, arriving, along, on_neighbour);
                placement = same_line.placement;
            } else if (perpendicular <= kNewLineMaxPerpendicular) {
                const bool starts_block = assembler.new_text_object &&
                                          arriving.origin.x - assembler.line_start.x > kNewBlockIndent &&
                                          !assembler.line_starts_with_bullet;
                placement = starts_block ? CorPlacement::new_block : CorPlacement::new_line;
            } else {
                placement = CorPlacement::new_block;  // far away, or not a number
            }
        }
    }

    int32_t mark = arriving.direction;
    if (placement == CorPlacement::new_block) {
        start_block(assembler, arriving);
    } else if (placement == CorPlacement::new_line) {
        start_line(assembler, arriving);
    } else {
        mark = same_line.mark;
        if (same_line.space) {
            const CorPoint from = assembler.last_end;
            const CorQuad quad{add(from, arriving.up), add(arriving.origin, arriving.up), add(from, arriving.down),
                               add(arriving.origin, arriving.down)};
            last_line(assembler).chars.push_back(
                make_char(arriving, 32, mark, from, quad, arriving.ascender, arriving.descender, 1));
        }
    }

    const CorQuad quad{add(arriving.origin, arriving.up), add(arriving.end, arriving.up),
                       add(arriving.origin, arriving.down), add(arriving.end, arriving.down)};
    last_line(assembler).chars.push_back(
        make_char(arriving, arriving.codepoint, mark, arriving.origin, quad, arriving.ascender, arriving.descender, 0));
    if (on_neighbour && placement == CorPlacement::same_line) {
        // The character before stays the reference for the next one, its reach widened; a
        // zero-advance character that is not a mark (the rest of a glyph's text, such as the
        // space or hyphen that ends an ActualText) still says what the last character is.
        if (!(arriving.codepoint >= kFirstCombiningMark && is_combining_mark(arriving.codepoint))) {
            assembler.last_codepoint = arriving.codepoint;
        }
        remember_last_char_line(assembler);
        extend_last_reach(assembler, arriving.unit, arriving.origin, arriving.end);
        assembler.new_text_object = false;
        return;
    }
    const bool continues_run = placement == CorPlacement::same_line && arriving.direction == kBidiRightToLeft &&
                               assembler.last_direction % 2 == kBidiRightToLeft;
    if (!continues_run || dot(arriving.unit, subtract(arriving.origin, assembler.run_origin)) < 0) {
        assembler.run_origin = arriving.origin;
    }
    assembler.last_codepoint = arriving.codepoint;
    assembler.last_direction = mark;
    remember_last_char_line(assembler);
    assembler.last_origin = arriving.origin;
    assembler.last_end = arriving.end;
    assembler.new_text_object = false;
}

void compute_line_box(CorTextLine& line) {
    if (line.chars.empty()) {
        line.bbox = CorRect{};
        return;
    }
    CorRect box{line.chars.front().quad.ul.x, line.chars.front().quad.ul.y, line.chars.front().quad.ul.x,
                line.chars.front().quad.ul.y};
    for (const CorTextChar& ch : line.chars) {
        for (const CorPoint& p : {ch.quad.ul, ch.quad.ur, ch.quad.ll, ch.quad.lr}) {
            box.x0 = min_of(box.x0, p.x);
            box.y0 = min_of(box.y0, p.y);
            box.x1 = max_of(box.x1, p.x);
            box.y1 = max_of(box.y1, p.y);
        }
    }
    line.bbox = box;
}

// Squeezed to no width (see add_char), a space separates nothing: readers read the words on
// either side of it as one (a form's "BUTTO", a squeezed space, "N" read "BUTTON"), wherever it
// is drawn.
bool is_squeezed_space(int32_t codepoint) { return codepoint == 32 || codepoint == kNoBreakSpace; }

}  // namespace

void begin_page_assembly(CorTextAssembler& assembler) {
    const bool hyphen_join = assembler.hyphen_join;
    assembler = CorTextAssembler{};
    assembler.hyphen_join = hyphen_join;
}

void mark_text_object(CorTextAssembler& assembler) { assembler.new_text_object = true; }

void add_textless_glyph(CorTextAssembler& assembler, float advance, const CorMatrix& glyph_matrix, float font_size) {
    if (assembler.blocks.empty() || assembler.blocks.back().lines.empty()) return;
    const CorMatrix& m = glyph_matrix;
    const float determinant_size = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    const float size = determinant_size > 0 ? determinant_size : font_size;
    const CorPoint baseline{m.a, m.b};
    const float length = std::hypot(baseline.x, baseline.y);
    if (!(length > 0) || !(size > 0)) return;
    const CorPoint unit{baseline.x / length, baseline.y / length};
    if (!(dot(unit, last_line(assembler).dir) >= kSameDirectionMinDot)) return;
    const CorPoint origin{m.e, m.f};
    const CorPoint gap = subtract(origin, assembler.last_end);
    // Only a glyph on the current line extends it; elsewhere there is nothing to attach it to.
    if (!(std::fabs(unit.x * gap.y - unit.y * gap.x) / size < kSameLineMaxPerpendicular)) return;
    extend_last_reach(assembler, unit, origin, {m.e + advance * baseline.x, m.f + advance * baseline.y});
}

void add_char(CorTextAssembler& assembler, const CorCharRequest& request) {
    const int32_t codepoint = request.codepoint;
    const float advance = request.advance;
    const float ascender = request.ascender;
    const float descender = request.descender;
    const bool positioned = request.positioned;
    if (codepoint == -1) return;
    const CorMatrix& m = request.glyph_matrix;
    CorArrivingChar arriving;
    arriving.codepoint = codepoint;
    arriving.direction = request.direction > 0 ? kBidiRightToLeft : kBidiLeftToRight;
    arriving.advance = advance;
    const CorPoint baseline{m.a, m.b};
    const uint32_t key[4] = {std::bit_cast<uint32_t>(m.a), std::bit_cast<uint32_t>(m.b), std::bit_cast<uint32_t>(m.c),
                             std::bit_cast<uint32_t>(m.d)};
    if (!assembler.has_frame || !std::equal(std::begin(key), std::end(key), std::begin(assembler.frame_key))) {
        // Equal bits give equal results: what is kept is exactly what would be computed.
        std::copy(std::begin(key), std::end(key), std::begin(assembler.frame_key));
        assembler.has_frame = true;
        assembler.frame_size = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        const float length = std::hypot(baseline.x, baseline.y);
        assembler.frame_unit = length > 0 ? CorPoint{baseline.x / length, baseline.y / length} : CorPoint{};
    }
    const float size = assembler.frame_size;
    arriving.size = size > 0 ? size : request.font_size;
    arriving.unit = assembler.frame_unit;
    // A glyph whose baseline is zero while it still has a height (a text matrix whose first row
    // is zero, a horizontal scaling of 0) is drawn squeezed to no width and has no direction of
    // its own: it takes that of the line it would continue, so that placement judges it by where
    // it stands rather than opening a block of its own; with no line yet (or a line begun by a
    // glyph with no extent, which has no direction either), the direction square to its up
    // vector, which the text after it continues. A glyph with no extent keeps none.
    bool squeezed = false;
    if (arriving.unit.x == 0 && arriving.unit.y == 0) {
        const float up_length = std::hypot(m.c, m.d);
        const bool have_line = !assembler.blocks.empty() && !assembler.blocks.back().lines.empty();
        if (have_line && (last_line(assembler).dir.x != 0 || last_line(assembler).dir.y != 0)) {
            squeezed = up_length > 0;
            if (squeezed) arriving.unit = last_line(assembler).dir;
        } else if (up_length > 0 && std::isfinite(up_length)) {
            squeezed = true;
            arriving.unit = CorPoint{m.d / up_length, -m.c / up_length};
        }
    }
    arriving.origin = {m.e, m.f};
    arriving.end = {m.e + advance * baseline.x, m.f + advance * baseline.y};
    arriving.up = {ascender * m.c, ascender * m.d};
    arriving.down = {descender * m.c, descender * m.d};
    arriving.color = request.color;
    arriving.bold = request.bold ? 1 : 0;
    arriving.italic = request.italic ? 1 : 0;
    arriving.serif = request.serif ? 1 : 0;
    arriving.monospace = request.monospace ? 1 : 0;
    arriving.ascender = ascender;
    arriving.descender = descender;
    arriving.font = &intern_font_name(assembler, request.font);
    if (squeezed && positioned && is_squeezed_space(codepoint)) [[unlikely]] return;
    assemble_char(assembler, arriving, positioned);
}

std::vector<CorTextBlock> finish_page_layout(CorTextAssembler& assembler) {
    std::vector<uint32_t> scratch;
    for (CorTextBlock& block : assembler.blocks) {
        bool first_line = true;
        for (CorTextLine& line : block.lines) {
            compute_line_box(line);
            if (line_has_right_to_left(line)) {
                reorder_right_to_left_line(line, scratch);
            } else {
                reverse_visual_runs(line);
            }
            if (first_line) {
                block.bbox = line.bbox;
                first_line = false;
            } else {
                block.bbox.x0 = min_of(block.bbox.x0, line.bbox.x0);
                block.bbox.y0 = min_of(block.bbox.y0, line.bbox.y0);
                block.bbox.x1 = max_of(block.bbox.x1, line.bbox.x1);
                block.bbox.y1 = max_of(block.bbox.y1, line.bbox.y1);
            }
        }
    }
    std::vector<CorTextBlock> result;
    result.reserve(assembler.blocks.size());
    for (CorTextBlock& block : assembler.blocks)
        if (!block.lines.empty()) result.push_back(std::move(block));
    begin_page_assembly(assembler);
    return result;
}

}  // namespace CorExtract
