#include "content/bidi_reorder.h"

#include <algorithm>

#include <mupdf/fitz.h>
#include <mupdf/ucdn.h>

#include "content/spaceless_scripts.h"
#include "content/utf8.h"

namespace CorExtract {
namespace {

void ignore_mupdf_message(void*, const char*) {}

// One MuPDF context per thread: the fragmenter needs one for its allocations and errors, and a
// context must never be used by two threads at once. It lives until the thread ends.
struct CorThreadMupdfContext {
    fz_context* context = nullptr;
    bool tried = false;

    CorThreadMupdfContext() = default;
    CorThreadMupdfContext(const CorThreadMupdfContext&) = delete;
    CorThreadMupdfContext& operator=(const CorThreadMupdfContext&) = delete;
    ~CorThreadMupdfContext() {
        if (context != nullptr) fz_drop_context(context);
    }
};

fz_context* thread_mupdf_context() {
    thread_local CorThreadMupdfContext holder;
    if (!holder.tried) {
        holder.tried = true;
        holder.context = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
        if (holder.context != nullptr) {
            // The engine writes no log: MuPDF's messages are swallowed.
            fz_set_error_callback(holder.context, ignore_mupdf_message, nullptr);
            fz_set_warning_callback(holder.context, ignore_mupdf_message, nullptr);
        }
    }
    return holder.context;
}

// fz_try is built on setjmp: this function holds no object with a destructor, so a longjmp out
// of the fragmenter skips nothing that needs cleaning up. Returns false when MuPDF threw.
bool run_bidi_fragmenter(fz_context* context, const uint32_t* text, size_t length, fz_bidi_direction base_direction,
                         CorBidiFragmentFn callback, void* arg) {
    volatile bool ok = true;
    fz_try(context) {
        fz_bidi_fragment_text(context, text, length, &base_direction, callback, arg, 0);
    }
    fz_catch(context) {
        ok = false;
    }
    return ok;
}

// Characters that move together when a right-to-left line is put in reading order: a
// character and those that attach to it, `count` of them from `first`.
struct CorCharUnit {
    size_t first = 0;
    size_t count = 0;
    float centre = 0;   // of the first character's box, along x
    int32_t level = 0;  // embedding level of the first character
    float low = 0;      // extent along x of all its characters' boxes
    float high = 0;
};

// A further code point of the same glyph (its box is a point at the glyph's end), a glyph
// without advance, or a combining mark: it belongs to the character before it.
bool attaches_to_previous(const CorTextChar& ch) {
    if (ch.synthetic) return false;
    const bool no_advance = ch.quad.ul.x == ch.quad.ur.x && ch.quad.ul.y == ch.quad.ur.y;
    return no_advance || is_combining_mark(ch.codepoint);
}

float horizontal_low(const CorQuad& quad) { return std::min({quad.ul.x, quad.ur.x, quad.ll.x, quad.lr.x}); }
float horizontal_high(const CorQuad& quad) { return std::max({quad.ul.x, quad.ur.x, quad.ll.x, quad.lr.x}); }

// A gap this wide (in units of the later character's size) between two characters of different
// direction is a word gap, as the assembler judges gaps within one direction.
constexpr float kDirectionChangeWordGap = 0.15f;

bool is_space_char(const CorTextChar& ch) { return ch.synthetic || ch.codepoint == 32 || ch.codepoint == 0xA0; }

// The base direction of a line (Unicode rules P2 and P3): that of its first strong character in
// logical order, characters inside isolates left out; left to right when there is none. The
// characters are taken in the order they were drawn: runs the assembler saw in visual order hold
// right-to-left characters only, so their own order does not change which class comes first.
fz_bidi_direction first_strong_direction(const std::vector<CorTextChar>& chars) {
    int32_t isolate_depth = 0;
    for (const CorTextChar& ch : chars) {
        switch (bidi_class_of(ch.codepoint)) {
            case UCDN_BIDI_CLASS_LRI:
            case UCDN_BIDI_CLASS_RLI:
            case UCDN_BIDI_CLASS_FSI:
                ++isolate_depth;
                break;
            case UCDN_BIDI_CLASS_PDI:
                if (isolate_depth > 0) --isolate_depth;
                break;
            case UCDN_BIDI_CLASS_L:
                if (isolate_depth == 0) return FZ_BIDI_LTR;
                break;
            case UCDN_BIDI_CLASS_R:
            case UCDN_BIDI_CLASS_AL:
                if (isolate_depth == 0) return FZ_BIDI_RTL;
                break;
            default:
                break;
        }
    }
    return FZ_BIDI_LTR;
}

bool is_strong(int32_t codepoint) {
    const int32_t bidi_class = bidi_class_of(codepoint);
    return bidi_class == UCDN_BIDI_CLASS_L || bidi_class == UCDN_BIDI_CLASS_R || bidi_class == UCDN_BIDI_CLASS_AL;
}

// Where the direction changes between two neighbours of the sorted line, the assembler could not
// judge the gap (the run that arrived was not yet whole): a space goes into a gap that would be a
// word gap within one direction (a right-to-left label and a number in the next column), unless
// one of the two is a space or the earlier drawn belongs to a script written without spaces. Two
// parts of one number (Arabic-Indic digits after an Arabic decimal separator, of two bidi classes)
// change no direction: a kern between them stays without a space, which would split the number's
// run when the line is reordered.
bool wants_space_between(const std::vector<CorTextChar>& chars, const CorCharUnit& left, const CorCharUnit& right) {
    const CorTextChar& a = chars[left.first];
    const CorTextChar& b = chars[right.first];
    if (a.bidi % 2 == b.bidi % 2 || is_space_char(a) || is_space_char(b)) return false;
    if (!is_strong(a.codepoint) && !is_strong(b.codepoint)) return false;
    const CorTextChar& later = left.first > right.first ? a : b;
    const CorTextChar& earlier = left.first > right.first ? b : a;
    if (is_in_spaceless_script(earlier.codepoint) || !(later.size > 0)) return false;
    return (right.low - left.high) / later.size >= kDirectionChangeWordGap;
}

CorTextChar space_between(const CorTextChar& later, float from, float to) {
    CorTextChar space = later;
    space.codepoint = 32;
    space.synthetic = 1;
    space.origin = {from, later.origin.y};
    space.quad = {{from, later.quad.ul.y}, {to, later.quad.ur.y}, {from, later.quad.ll.y}, {to, later.quad.lr.y}};
    return space;
}

void reverse_runs_at_least(std::vector<CorCharUnit>& units, int32_t level) {
    size_t i = 0;
    const size_t count = units.size();
    while (i < count) {
        if (units[i].level < level) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && units[end].level >= level) ++end;
        std::reverse(units.begin() + static_cast<std::ptrdiff_t>(i), units.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

}  // namespace

bool fragment_bidi_text(const uint32_t* text, size_t length, CorBidiFragmentFn callback, void* arg) {
    fz_context* context = thread_mupdf_context();
    return context != nullptr && run_bidi_fragmenter(context, text, length, FZ_BIDI_NEUTRAL, callback, arg);
}

namespace {

// Code points below the Hebrew block: Latin, Greek, Cyrillic, Armenian and their marks, which is
// most text. None of them is right to left; their classes are read once from the Unicode data
// into a table, so that every character of such text costs one load instead of the general
// two-stage lookup (asked twice per character: while assembling and while reordering).
constexpr int32_t kBidiTableSize = 0x0590;

struct CorBidiClassTable {
    uint8_t classes[kBidiTableSize];

    CorBidiClassTable() {
        for (int32_t codepoint = 0; codepoint < kBidiTableSize; ++codepoint) {
            classes[codepoint] = static_cast<uint8_t>(ucdn_get_bidi_class(static_cast<uint32_t>(codepoint)));
        }
    }
};

const CorBidiClassTable& bidi_class_table() {
    static const CorBidiClassTable table;
    return table;
}

}  // namespace

int32_t bidi_class_of(int32_t codepoint) {
    if (codepoint >= 0 && codepoint < kBidiTableSize) return bidi_class_table().classes[codepoint];
    return ucdn_get_bidi_class(static_cast<uint32_t>(to_unicode_scalar_value(codepoint)));
}

int32_t mirrored_codepoint(int32_t codepoint) {
    if (codepoint < 0 || codepoint > 0x10FFFF) return codepoint;
    return static_cast<int32_t>(ucdn_mirror(static_cast<uint32_t>(codepoint)));
}

bool is_combining_mark(int32_t codepoint) {
    const int category = ucdn_get_general_category(static_cast<uint32_t>(to_unicode_scalar_value(codepoint)));
    return category == UCDN_GENERAL_CATEGORY_MN || category == UCDN_GENERAL_CATEGORY_ME;
}

bool is_letter(int32_t codepoint) {
    switch (ucdn_get_general_category(static_cast<uint32_t>(to_unicode_scalar_value(codepoint)))) {
        case UCDN_GENERAL_CATEGORY_LU:
        case UCDN_GENERAL_CATEGORY_LL:
        case UCDN_GENERAL_CATEGORY_LT:
        case UCDN_GENERAL_CATEGORY_LM:
        case UCDN_GENERAL_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

bool is_right_to_left(int32_t codepoint) {
    const int32_t bidi_class = bidi_class_of(codepoint);
    return bidi_class == UCDN_BIDI_CLASS_R || bidi_class == UCDN_BIDI_CLASS_AL || bidi_class == UCDN_BIDI_CLASS_RLE ||
           bidi_class == UCDN_BIDI_CLASS_RLO;
}

bool line_has_right_to_left(const CorTextLine& line) {
    for (const CorTextChar& ch : line.chars) {
        if (is_right_to_left(ch.codepoint)) return true;
    }
    return false;
}

void store_bidi_levels(const uint32_t* fragment, size_t length, int level, int /*script*/, void* context) {
    auto* target = static_cast<CorBidiLevelTarget*>(context);
    if (target == nullptr || target->chars == nullptr || fragment < target->text_start) return;
    const size_t first = static_cast<size_t>(fragment - target->text_start);
    std::vector<CorTextChar>& chars = *target->chars;
    for (size_t i = 0; i < length && first + i < chars.size(); ++i) chars[first + i].bidi = level;
}

void reorder_right_to_left_line(CorTextLine& line, std::vector<uint32_t>& scratch) {
    std::vector<CorTextChar>& chars = line.chars;
    if (chars.empty()) return;

    const fz_bidi_direction base_direction = first_strong_direction(chars);

    // Units in insertion order: a character with those that attach to it.
    std::vector<CorCharUnit> units;
    for (size_t i = 0; i < chars.size(); ++i) {
        const float low = horizontal_low(chars[i].quad);
        const float high = horizontal_high(chars[i].quad);
        if (i == 0 || !attaches_to_previous(chars[i])) {
            units.push_back({i, 1, (low + high) / 2, 0, low, high});
        } else {
            CorCharUnit& unit = units.back();
            ++unit.count;
            unit.low = std::min(unit.low, low);
            unit.high = std::max(unit.high, high);
        }
    }
    // Left to right by centre: a space drawn over the edge of a letter stays on its side of the
    // letter, which a sort by left edges gets wrong.
    std::stable_sort(units.begin(), units.end(),
                     [](const CorCharUnit& a, const CorCharUnit& b) { return a.centre < b.centre; });
    std::vector<CorTextChar> ordered;
    ordered.reserve(chars.size());
    std::vector<CorCharUnit> placed;
    placed.reserve(units.size());
    for (size_t u = 0; u < units.size(); ++u) {
        const CorCharUnit& unit = units[u];
        // The previous unit's characters have moved to `ordered` already (what the test reads of
        // them, code points, marks and sizes, stays behind as copies).
        if (u > 0 && wants_space_between(chars, units[u - 1], unit)) {
            const CorCharUnit& previous = units[u - 1];
            const CorTextChar later =
                unit.first > previous.first ? chars[unit.first] : ordered[placed.back().first];
            placed.push_back({ordered.size(), 1, 0, 0, previous.high, unit.low});
            ordered.push_back(space_between(later, previous.high, unit.low));
        }
        placed.push_back(unit);
        placed.back().first = ordered.size();
        for (size_t k = 0; k < unit.count; ++k) ordered.push_back(std::move(chars[unit.first + k]));
    }
    chars.swap(ordered);
    units.swap(placed);

    scratch.clear();
    for (const CorTextChar& ch : chars) scratch.push_back(static_cast<uint32_t>(to_unicode_scalar_value(ch.codepoint)));

    // Levels are written over the insertion marks; keep the marks in case MuPDF fails midway.
    CorBidiLevelTarget target{scratch.data(), &chars};
    std::vector<int32_t> marks;
    marks.reserve(chars.size());
    for (const CorTextChar& ch : chars) marks.push_back(ch.bidi);
    fz_context* context = thread_mupdf_context();
    if (context == nullptr ||
        !run_bidi_fragmenter(context, scratch.data(), scratch.size(), base_direction, store_bidi_levels, &target)) {
        for (size_t i = 0; i < chars.size(); ++i) chars[i].bidi = marks[i];
        return;
    }

    int32_t highest = 0;
    for (CorTextChar& ch : chars) {
        ch.bidi = std::clamp(ch.bidi, 0, kMaxBidiLevel);
        highest = std::max(highest, ch.bidi);
    }
    // Runs are reversed unit by unit, at the level of each unit's first character, so that the
    // characters inside a unit keep their logical order.
    for (CorCharUnit& unit : units) unit.level = chars[unit.first].bidi;
    for (int32_t level = highest; level >= 1; --level) reverse_runs_at_least(units, level);
    ordered.clear();
    for (const CorCharUnit& unit : units) {
        for (size_t k = 0; k < unit.count; ++k) ordered.push_back(std::move(chars[unit.first + k]));
    }
    chars.swap(ordered);
    // A glyph drawn in a right-to-left run shows the mirror image of its character ("(" drawn
    // for the ")" that closes a bracket read right to left): reversing the run into logical order
    // gives back the character, as the bidi algorithm mirrors it when it lays the text out.
    for (CorTextChar& ch : chars) {
        if (ch.bidi % 2 == 1 && !ch.synthetic) ch.codepoint = mirrored_codepoint(ch.codepoint);
    }
}

void reverse_visual_runs(CorTextLine& line) {
    std::vector<CorTextChar>& chars = line.chars;
    size_t i = 0;
    const size_t count = chars.size();
    while (i < count) {
        if (chars[i].bidi != kBidiVisualRightToLeft) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && chars[end].bidi == kBidiVisualRightToLeft) ++end;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

}  // namespace CorExtract
