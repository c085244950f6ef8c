// The one content interpreter. It tokenises a page's (or a Form's, or a pattern cell's) content
// with the one token reader (content_lexing.h), checks operands, keeps the graphics state (ctm,
// the clip as extraction needs it, colours) and the text state, selects fonts, skips inline
// images, keeps the q/Q stack and the marked-content stack within their bounds, descends into
// Forms within the depth limit and the page's work allowance, and places every glyph of a shown
// string (place_string_glyphs). What is done with all that is a consumer's: text extraction
// (content_interpreter.cpp), redaction's rewriter (edit/redact/content_rewriter.cpp), and the end
// state of content that insertion draws after (content_end_state.cpp). No consumer keeps a state
// of its own, so none can place a glyph elsewhere than another.
//
// A consumer is a record given as a template parameter (static dispatch: the walk is inlined
// into each consumer's file). It has:
//   using MarkedEntry = ...;                 kept per open marked-content sequence
//   static constexpr bool kReadsOperands;    false: operands are stepped over unread, and only
//                                            q, Q, BI, BDC, BMC and EMC act (nothing else is
//                                            interpreted; marked content is only counted, in
//                                            run.marked_depth()); such a consumer has
//                                            begin_operator and end_operator alone, may always
//                                            set run.stopped, and finds the last token in
//                                            run.token
//   static constexpr bool kKeepsOperandPlaces;  where each operand's and operator's bytes are
//                                            (operand_place, run.token, run.previous_end)
//   static constexpr bool kCanStop;          whether it may set run.stopped
//   void begin_operator(Run&, CorContentOp); before the walk acts on an operator (every one)
//   void end_operator(Run&, CorContentOp);   after it
//   void show_string(Run&, const CorShownString&);  a string of Tj, TJ, ' or " is shown: the
//                                            consumer has its glyphs placed, and the pen moved
//                                            past them, by place_string_glyphs (text_showing.h)
//                                            with the run's state, and acts on each glyph there
//   void text_adjustment(Run&, double);      a number of a TJ array, once the pen moved by it
//   void draw_object(Run&, const CorPdfValue* name, const CorFormXObject* form);
//                                            Do: its name operand (or null) and the Form the
//                                            resources give that name (or null); the consumer
//                                            follows it with walk_form, or not
//   void begin_marked(Run&, MarkedEntry&, bool with_properties);  BDC or BMC (the entry is
//                                            dropped past the bound)
//   void end_marked(Run&, MarkedEntry&, bool closed);  EMC, or the stream's end (closed false)
//   void limit_reached(Run&, CorWalkLimit);  a bound of hostile content was reached; the walk
//                                            goes on as extraction reads such content unless
//                                            the consumer stops it (run.stopped)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/color_conversion.h"
#include "content/color_spaces.h"
#include "content/content_lexing.h"
#include "content/content_resources.h"
#include "content/form_xobjects.h"
#include "content/graphics_state.h"
#include "content/inline_images.h"
#include "content/text_showing.h"
#include "content/vertical_metrics.h"
#include "core/font_maps.h"
#include "core/object_text.h"
#include "core/page_boxes.h"
#include "core/value_lexer.h"

namespace CorExtract {

// A page and this many nested Form levels below it are interpreted; deeper Forms are not.
inline constexpr int32_t kMaxFormDepth = 32;
// Operands kept before an operator. Real operators take at most a few dozen (scn in a DeviceN
// space); when a stream piles up more, the oldest are dropped, since operators read from the top.
inline constexpr size_t kMaxOperandCount = 256;
// q entries kept per content stream; a q beyond this saves nothing and its Q restores nothing.
inline constexpr size_t kMaxGraphicsStateDepth = 512;
// Open marked-content sequences kept per content stream; deeper BDC/BMC are only counted, so
// that their EMC still closes the right sequence.
inline constexpr size_t kMaxMarkedContentDepth = 512;

// Enough for every ordinary operator, so that the stack of a typical Form run grows no further.
inline constexpr size_t kInitialOperandCapacity = 16;
// Array or string operands kept for reuse; an operator rarely takes more than one of either.
inline constexpr size_t kMaxSpareOperands = 4;

// The operators; every keyword not listed is `other`.
enum class CorContentOp : uint8_t {
    other,
    begin_image, begin_text, end_text, save, restore, concat,
    move_to, line_to, curve_to, curve_to_v, curve_to_y, close_path, rectangle, clip, paint,
    draw_object, begin_marked_props, begin_marked, mark_point_props, mark_point, end_marked,
    set_font, set_gstate, char_spacing, word_spacing, horizontal_scaling, leading, rise, render_mode,
    fill_space, stroke_space, fill_color, stroke_color, fill_color_n, stroke_color_n, fill_gray, stroke_gray,
    fill_rgb, stroke_rgb, fill_cmyk, stroke_cmyk,
    text_matrix, text_move, text_move_leading, next_line, show, show_array, next_line_show, spacing_show,
};

constexpr uint32_t content_operator_bytes(char first, char second) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 8) | static_cast<uint8_t>(second);
}

// The one operator table.
inline CorContentOp content_operator_of(std::string_view k) {
    using Op = CorContentOp;
    switch (k.size()) {
        case 1:
            switch (k[0]) {
                case 'q': return Op::save;
                case 'Q': return Op::restore;
                case 'm': return Op::move_to;
                case 'l': return Op::line_to;
                case 'c': return Op::curve_to;
                case 'v': return Op::curve_to_v;
                case 'y': return Op::curve_to_y;
                case 'h': return Op::close_path;
                case 'W': return Op::clip;
                case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n': return Op::paint;
                case 'g': return Op::fill_gray;
                case 'G': return Op::stroke_gray;
                case 'k': return Op::fill_cmyk;
                case 'K': return Op::stroke_cmyk;
                case '\'': return Op::next_line_show;
                case '"': return Op::spacing_show;
                default: return Op::other;
            }
        case 2:
            // Two bytes as one number: a switch instead of a chain of comparisons.
            switch (content_operator_bytes(k[0], k[1])) {
                case content_operator_bytes('B', 'I'): return Op::begin_image;
                case content_operator_bytes('B', 'T'): return Op::begin_text;
                case content_operator_bytes('c', 'm'): return Op::concat;
                case content_operator_bytes('r', 'e'): return Op::rectangle;
                case content_operator_bytes('W', '*'): return Op::clip;
                case content_operator_bytes('f', '*'): case content_operator_bytes('B', '*'):
                case content_operator_bytes('b', '*'): return Op::paint;
                case content_operator_bytes('D', 'o'): return Op::draw_object;
                case content_operator_bytes('D', 'P'): return Op::mark_point_props;
                case content_operator_bytes('M', 'P'): return Op::mark_point;
                case content_operator_bytes('E', 'T'): return Op::end_text;
                case content_operator_bytes('T', 'f'): return Op::set_font;
                case content_operator_bytes('T', 'c'): return Op::char_spacing;
                case content_operator_bytes('T', 'w'): return Op::word_spacing;
                case content_operator_bytes('T', 'z'): return Op::horizontal_scaling;
                case content_operator_bytes('T', 'L'): return Op::leading;
                case content_operator_bytes('T', 's'): return Op::rise;
                case content_operator_bytes('T', 'r'): return Op::render_mode;
                case content_operator_bytes('c', 's'): return Op::fill_space;
                case content_operator_bytes('C', 'S'): return Op::stroke_space;
                case content_operator_bytes('s', 'c'): return Op::fill_color;
                case content_operator_bytes('S', 'C'): return Op::stroke_color;
                case content_operator_bytes('r', 'g'): return Op::fill_rgb;
                case content_operator_bytes('g', 's'): return Op::set_gstate;
                case content_operator_bytes('R', 'G'): return Op::stroke_rgb;
                case content_operator_bytes('T', 'm'): return Op::text_matrix;
                case content_operator_bytes('T', 'd'): return Op::text_move;
                case content_operator_bytes('T', 'D'): return Op::text_move_leading;
                case content_operator_bytes('T', '*'): return Op::next_line;
                case content_operator_bytes('T', 'j'): return Op::show;
                case content_operator_bytes('T', 'J'): return Op::show_array;
                default: return Op::other;
            }
        case 3:
            if (k == "BDC") return Op::begin_marked_props;
            if (k == "BMC") return Op::begin_marked;
            if (k == "EMC") return Op::end_marked;
            if (k == "scn") return Op::fill_color_n;
            if (k == "SCN") return Op::stroke_color_n;
            return Op::other;
        default:
            return Op::other;
    }
}

// The bounds of hostile content the walk tells its consumer about.
enum class CorWalkLimit : uint8_t {
    operands,              // kMaxOperandCount operands are waiting for an operator
    graphics_state_depth,  // a q past kMaxGraphicsStateDepth
    marked_content_depth,  // a BDC or BMC past kMaxMarkedContentDepth
};

// Where an operand's bytes are in the content: [start, end).
struct CorOperandPlace {
    size_t start = 0;
    size_t end = 0;
};

// A string being shown: its bytes, and which one it is (the end of its operand token in the
// content, and its item index within a TJ array; 0 for Tj, ' and "). The token end is known only
// to consumers that keep operand places, else 0.
struct CorShownString {
    std::span<const uint8_t> bytes;
    size_t token_end = 0;
    uint32_t item = 0;
};

// Paths are not kept: the bounding box of their points (in page space) is all that the clip
// needs.
struct CorPathAccumulator {
    CorRect bbox;
    bool has_points = false;
    CorPoint current_point;
    CorPoint subpath_start;
    bool has_current_point = false;
    bool clip_pending = false;
};

// One run of the walk over one content stream.
template <typename MarkedEntry>
struct CorContentRun {
    std::span<const uint8_t> content;
    size_t cursor = 0;
    const CorContentResources& resources;
    // The fonts written vertically among the resources' fonts; null: every font is placed
    // horizontally (extraction lays every font out so).
    const CorVerticalFontsByName* vertical_fonts = nullptr;
    int32_t depth = 0;
    const CorPageBoxes* page_boxes = nullptr;
    CorPageWork& work;
    // The run of the content that drew this one, and this stream's object number (-1: the page).
    const CorContentRun* drawer = nullptr;
    int32_t form_number = -1;
    // Where the size of an inline image's data is read from; a consumer may set it before BI.
    const CorColorSpacesByName* image_spaces = nullptr;
    // Whether the last inline image ended at its EI (false: the content ended inside it).
    bool image_ended = true;
    // Set by a consumer to end the walk of this stream.
    bool stopped = false;
    // The ctm the stream starts with (a pattern's space is placed in it).
    CorMatrix start_ctm{};

    CorGraphicsState state{};
    std::vector<CorGraphicsState> saved_states{};
    size_t unsaved_depth = 0;  // q operators beyond kMaxGraphicsStateDepth still open
    std::vector<MarkedEntry> marked{};
    size_t unkept_marked_depth = 0;  // marked-content sequences beyond kMaxMarkedContentDepth still open

    // The operator being acted on (the last token, when operands are stepped over), and where the
    // token before it ended; for consumers that keep operand places.
    CorContentToken token{};
    size_t previous_end = 0;
    // The operand stack is operands[0, operand_count); the slots past it keep their buffers for
    // the operands to come, so that reading an operand allocates and frees nothing once the
    // slots have grown.
    std::vector<CorPdfValue> operands{};
    size_t operand_count = 0;
    std::vector<CorOperandPlace> operand_places{};  // beside operands, when the consumer keeps them
    // Array and string operands of earlier operators, kept with their buffers: the next array
    // (a TJ's, with its strings) or string is read into one of them instead of being allocated
    // anew. At most kMaxSpareOperands of each are kept.
    std::vector<CorPdfValue> spare_arrays{};
    std::vector<CorPdfValue> spare_strings{};
    // The item being shown of a TJ array longer than the lexer keeps (see for_each_array_item).
    CorPdfValue array_item{};
    // The last font selected and what it set (see set_font).
    std::string selected_name{};
    bool has_selection = false;
    CorFontSelection selection{};
    CorPathAccumulator path{};

    // q operators still open: those whose state is kept and those beyond the bound.
    size_t graphics_depth() const { return saved_states.size() + unsaved_depth; }
    // Marked-content sequences still open.
    size_t marked_depth() const { return marked.size() + unkept_marked_depth; }
};

// Operand access from the top of the stack (0 = the last pushed).
template <typename E>
const CorPdfValue* operand(const CorContentRun<E>& run, size_t from_top) {
    if (from_top >= run.operand_count) return nullptr;
    return &run.operands[run.operand_count - 1 - from_top];
}

template <typename E>
const CorOperandPlace& operand_place(const CorContentRun<E>& run, size_t from_top) {
    return run.operand_places[run.operand_count - 1 - from_top];
}

template <typename E>
std::span<const CorPdfValue> operand_stack(const CorContentRun<E>& run) {
    return {run.operands.data(), run.operand_count};
}

template <typename E>
bool number_operand(const CorContentRun<E>& run, size_t from_top, float& out) {
    const CorPdfValue* value = operand(run, from_top);
    if (!value || value->kind != kValueNumber) return false;
    out = finite_or_zero(value->number);
    return true;
}

// The top N operands as numbers, in the order they were written.
template <typename E, size_t N>
bool number_operands(const CorContentRun<E>& run, float (&out)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!number_operand(run, N - 1 - i, out[i])) return false;
    }
    return true;
}

template <typename E>
const CorPdfValue* typed_operand(const CorContentRun<E>& run, size_t from_top, int32_t kind) {
    const CorPdfValue* value = operand(run, from_top);
    return (value && value->kind == kind) ? value : nullptr;
}

// What selecting the font named `name` in `fonts` (and `vertical`, when given) sets.
CorFontSelection select_font(const CorFontMaps& fonts, const CorVerticalFontsByName* vertical,
                             const std::string& name);

// Whether a Do of `form` from `run` is followed: a Form with content and resources, within the
// depth limit, and not one of the Forms drawing the run (readers draw nothing for a Form drawn
// again inside itself).
template <typename E>
bool form_is_followable(const CorContentRun<E>& run, const CorFormXObject& form) {
    if (!form.content || form.content->empty() || !form.resources) return false;
    if (run.depth + 1 > kMaxFormDepth) return false;
    for (const CorContentRun<E>* level = &run; level != nullptr; level = level->drawer) {
        if (form.object_number >= 0 && level->form_number == form.object_number) return false;
    }
    return true;
}

// The work a Form run costs the page up front: scanning its bytes, so that a Form drawn many
// times costs the page its size every time.
inline int64_t form_run_cost(size_t content_size) {
    return kFormRunWork + static_cast<int64_t>(content_size) / kFormBytesPerWorkUnit;
}

// Where a walk starts: a page's content (or a stream rewritten on its own).
struct CorWalkStart {
    std::span<const uint8_t> content;
    const CorContentResources& resources;
    const CorVerticalFontsByName* vertical_fonts = nullptr;
    // Clips the run to the media box when given.
    const CorPageBoxes* page_boxes = nullptr;
    CorMatrix ctm{};
    int32_t depth = 0;
    int32_t form_number = -1;
};

// A stream drawn from another: a Form in the state of its Do, or a pattern cell in a state of
// its own (identity ctm in pattern space, a fresh text state).
struct CorNestedStream {
    std::span<const uint8_t> content;
    const CorContentResources& resources;
    const CorVerticalFontsByName* vertical_fonts = nullptr;
    int32_t object_number = -1;
    CorMatrix matrix{};          // a Form's /Matrix
    bool inherits_state = true;  // false: a pattern cell
};

namespace content_walk {

inline CorPoint transform(const CorMatrix& m, float x, float y) {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

inline void extend_path_bounds(CorPathAccumulator& path, CorPoint p) {
    if (!path.has_points) {
        path.bbox = {p.x, p.y, p.x, p.y};
        path.has_points = true;
        return;
    }
    path.bbox.x0 = std::min(path.bbox.x0, p.x);
    path.bbox.y0 = std::min(path.bbox.y0, p.y);
    path.bbox.x1 = std::max(path.bbox.x1, p.x);
    path.bbox.y1 = std::max(path.bbox.y1, p.y);
}

inline CorRect intersect(const CorRect& a, const CorRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

inline void add_path_points(CorPathAccumulator& path, const CorMatrix& ctm, std::initializer_list<CorPoint> user_points,
                            bool starts_subpath) {
    CorPoint last{};
    bool first = true;
    for (CorPoint p : user_points) {
        const CorPoint page = transform(ctm, p.x, p.y);
        extend_path_bounds(path, page);
        if (first && starts_subpath) path.subpath_start = page;
        first = false;
        last = page;
    }
    path.current_point = last;
    path.has_current_point = true;
}

// Painting ends the path; a pending W or W* narrows the clip to the path's bounds.
inline void end_path(CorPathAccumulator& path, CorGraphicsState& state) {
    if (path.clip_pending && path.has_points) {
        state.clip = state.has_clip ? intersect(state.clip, path.bbox) : path.bbox;
        state.has_clip = true;
    }
    path = CorPathAccumulator{};
}

inline void set_text_line(CorTextState& text, float tx, float ty) {
    const CorMatrix move{1, 0, 0, 1, tx, ty};
    CorMatrix line;
    multiply_matrix(move, text.tlm, line);
    text.tlm = line;
    text.tm = line;
}

inline void next_line(CorTextState& text) { set_text_line(text, 0, -text.leading); }

// `name` finds the font in the resource maps; `shown_name` is what the characters carry (the
// Tf name, or the ExtGState name for a font that gs selects).
template <typename E>
void set_font(CorContentRun<E>& run, const std::string& name, const std::string& shown_name, float size) {
    CorGraphicsState& s = run.state;
    s.text.font_name = shown_name;
    s.text.font_size = size;
    // Streams switch between a few fonts again and again; the last selection is reused while
    // the name stays the same (the resources do not change during a run).
    if (!run.has_selection || run.selected_name != name) {
        run.selection = select_font(run.resources.fonts, run.vertical_fonts, name);
        run.selected_name = name;
        run.has_selection = true;
    }
    s.font = run.selection;
}

template <typename E, typename Consumer>
void show_string(CorContentRun<E>& run, Consumer& consumer, std::span<const uint8_t> bytes, size_t token_end,
                 uint32_t item) {
    consumer.show_string(run, CorShownString{bytes, token_end, item});
}

template <typename E, typename Consumer>
size_t operand_token_end(const CorContentRun<E>& run) {
    if constexpr (Consumer::kKeepsOperandPlaces) {
        return operand_place(run, 0).end;
    } else {
        return 0;
    }
}

// The string operand of Tj, ' or ", when there is one.
template <typename E, typename Consumer>
void show_string_operand(CorContentRun<E>& run, Consumer& consumer) {
    if (const CorPdfValue* text = typed_operand(run, 0, kValueString)) {
        show_string(run, consumer, text->string_bytes, operand_token_end<E, Consumer>(run), 0);
    }
}

// Every item of the array is shown, however long it is: redaction rewrites each of them.
template <typename E, typename Consumer>
void show_array(CorContentRun<E>& run, Consumer& consumer, const CorPdfValue& array) {
    const size_t token_end = operand_token_end<E, Consumer>(run);
    for_each_array_item(array, run.array_item, [&run, &consumer, token_end](const CorPdfValue& item, size_t index) {
        if (!run.work.charge(1)) return;
        if (item.kind == kValueString) {
            show_string(run, consumer, item.string_bytes, token_end, static_cast<uint32_t>(index));
        } else if (item.kind == kValueNumber) {
            // A number that is not finite moves nothing.
            const double adjustment = std::isfinite(item.number) ? item.number : 0.0;
            move_pen_by_adjustment(run.state, adjustment);
            consumer.text_adjustment(run, adjustment);
        }
    });
}

template <typename E, typename Consumer>
void begin_marked_content(CorContentRun<E>& run, Consumer& consumer, bool with_properties) {
    E entry{};
    consumer.begin_marked(run, entry, with_properties);
    if (run.marked.size() >= kMaxMarkedContentDepth) {
        consumer.limit_reached(run, CorWalkLimit::marked_content_depth);
        ++run.unkept_marked_depth;
        return;
    }
    run.marked.push_back(std::move(entry));
}

template <typename E, typename Consumer>
void end_marked_content(CorContentRun<E>& run, Consumer& consumer) {
    if (run.unkept_marked_depth > 0) {
        --run.unkept_marked_depth;
        return;
    }
    if (run.marked.empty()) return;
    E entry = std::move(run.marked.back());
    run.marked.pop_back();
    consumer.end_marked(run, entry, true);
}

template <typename E, typename Consumer>
void draw_object(CorContentRun<E>& run, Consumer& consumer) {
    const CorPdfValue* name = typed_operand(run, 0, kValueName);
    const CorFormXObject* form = nullptr;
    if (name && run.resources.forms) {
        const auto found = run.resources.forms->find(name->name);
        if (found != run.resources.forms->end()) form = &found->second;
    }
    consumer.draw_object(run, name, form);
}

// g, rg and k (fill) or G, RG and K (stroke): the colour and its device space.
inline void set_device_color(CorGraphicsState& s, bool fill, uint32_t colour, int32_t family, int32_t components) {
    (fill ? s.fill_color : s.stroke_color) = colour;
    (fill ? s.fill_space : s.stroke_space) = make_color_space(family, components);
}

// Acts on one operator with the operands on the stack.
template <typename E, typename Consumer>
void execute(CorContentRun<E>& run, Consumer& consumer, CorContentOp op) {
    using Op = CorContentOp;
    CorGraphicsState& s = run.state;
    float v[6];
    switch (op) {
        case Op::other:
        case Op::mark_point:
            return;
        case Op::begin_image:
            run.image_ended = skip_inline_image(run.content, run.cursor, run.image_spaces);
            return;
        case Op::begin_text:
            s.text.tm = CorMatrix{};
            s.text.tlm = CorMatrix{};
            s.direction = 0;
            s.in_text_object = true;
            return;
        case Op::end_text:
            // Text shown after ET (or before any BT) is drawn all the same, with the text
            // matrices as they stand: pdftotext and mutool both draw it, and redaction removes it.
            s.in_text_object = false;
            return;
        case Op::save:
            if (run.saved_states.size() < kMaxGraphicsStateDepth) {
                run.saved_states.push_back(s);
            } else {
                consumer.limit_reached(run, CorWalkLimit::graphics_state_depth);
                ++run.unsaved_depth;
            }
            return;
        case Op::restore:
            if (run.unsaved_depth > 0) {
                --run.unsaved_depth;
            } else if (!run.saved_states.empty()) {
                s = std::move(run.saved_states.back());
                run.saved_states.pop_back();
            }
            return;
        case Op::concat: {
            float m[6];
            if (!number_operands(run, m)) return;
            CorMatrix product;
            multiply_matrix(CorMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, s.ctm, product);
            s.ctm = product;
            return;
        }
        case Op::move_to: {
            float p[2];
            if (!number_operands(run, p)) return;
            add_path_points(run.path, s.ctm, {{p[0], p[1]}}, true);
            return;
        }
        case Op::line_to: {
            float p[2];
            if (!number_operands(run, p)) return;
            add_path_points(run.path, s.ctm, {{p[0], p[1]}}, false);
            return;
        }
        case Op::curve_to:
            if (!number_operands(run, v)) return;
            add_path_points(run.path, s.ctm, {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}}, false);
            return;
        case Op::curve_to_v:
        case Op::curve_to_y: {
            float p[4];
            if (!number_operands(run, p)) return;
            add_path_points(run.path, s.ctm, {{p[0], p[1]}, {p[2], p[3]}}, false);
            return;
        }
        case Op::close_path:
            if (run.path.has_current_point) {
                extend_path_bounds(run.path, run.path.subpath_start);
                run.path.current_point = run.path.subpath_start;
            }
            return;
        case Op::rectangle: {
            float r[4];
            if (!number_operands(run, r)) return;
            const float x = r[0], y = r[1], w = r[2], h = r[3];
            add_path_points(run.path, s.ctm, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
            run.path.current_point = run.path.subpath_start;
            return;
        }
        case Op::clip:
            run.path.clip_pending = true;
            return;
        case Op::paint:
            end_path(run.path, s);
            return;
        case Op::draw_object:
            draw_object(run, consumer);
            return;
        case Op::begin_marked_props:
            begin_marked_content(run, consumer, true);
            return;
        case Op::begin_marked:
            begin_marked_content(run, consumer, false);
            return;
        case Op::mark_point_props:
            return;
        case Op::end_marked:
            end_marked_content(run, consumer);
            return;
        case Op::set_font: {
            const CorPdfValue* name = typed_operand(run, 1, kValueName);
            float size = 0;
            if (!name || !number_operand(run, 0, size)) return;
            set_font(run, name->name, name->name, size);
            return;
        }
        case Op::set_gstate: {
            // A graphics state parameter dictionary with /Font [font size] selects a font as Tf does.
            const CorPdfValue* name = typed_operand(run, 0, kValueName);
            if (!name) return;
            const auto found = run.resources.gstate_fonts.find(name->name);
            if (found == run.resources.gstate_fonts.end()) return;
            set_font(run, found->second.font_key, name->name, finite_or_zero(found->second.size));
            return;
        }
        case Op::char_spacing:
            if (number_operand(run, 0, v[0])) s.text.char_spacing = v[0];
            return;
        case Op::word_spacing:
            if (number_operand(run, 0, v[0])) s.text.word_spacing = v[0];
            return;
        case Op::horizontal_scaling:
            if (number_operand(run, 0, v[0])) s.text.horizontal_scaling = v[0];
            return;
        case Op::leading:
            if (number_operand(run, 0, v[0])) s.text.leading = v[0];
            return;
        case Op::rise:
            if (number_operand(run, 0, v[0])) s.text.rise = v[0];
            return;
        case Op::render_mode:
            if (const CorPdfValue* mode = typed_operand(run, 0, kValueNumber)) {
                s.render_mode = render_mode_from_number(mode->number);
            }
            return;
        case Op::fill_space:
        case Op::stroke_space: {
            const CorPdfValue* name = typed_operand(run, 0, kValueName);
            if (!name) return;
            CorColorSpaceDef& space = op == Op::fill_space ? s.fill_space : s.stroke_space;
            space = lookup_color_space(run.resources.color_spaces, name->name, space);
            return;
        }
        case Op::fill_color:
        case Op::fill_color_n:
            color_to_rgb(s.fill_space, operand_stack(run), s.fill_color);
            return;
        case Op::stroke_color:
        case Op::stroke_color_n:
            color_to_rgb(s.stroke_space, operand_stack(run), s.stroke_color);
            return;
        case Op::fill_gray:
        case Op::stroke_gray: {
            if (!number_operand(run, 0, v[0])) return;
            const uint32_t level = static_cast<uint32_t>(unit_to_byte(v[0]));
            const uint32_t colour = (level << 16) | (level << 8) | level;
            set_device_color(s, op == Op::fill_gray, colour, CorColorFamily::Gray, 1);
            return;
        }
        case Op::fill_rgb:
        case Op::stroke_rgb: {
            float rgb[3];
            if (!number_operands(run, rgb)) return;
            const uint32_t colour = pack_rgb(rgb[0], rgb[1], rgb[2]);
            set_device_color(s, op == Op::fill_rgb, colour, CorColorFamily::Rgb, 3);
            return;
        }
        case Op::fill_cmyk:
        case Op::stroke_cmyk: {
            float cmyk[4];
            if (!number_operands(run, cmyk)) return;
            const uint32_t colour = cmyk_to_rgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
            set_device_color(s, op == Op::fill_cmyk, colour, CorColorFamily::Cmyk, 4);
            return;
        }
        case Op::text_matrix:
            if (!number_operands(run, v)) return;
            s.text.tm = CorMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
            s.text.tlm = s.text.tm;
            return;
        case Op::text_move: {
            float t[2];
            if (!number_operands(run, t)) return;
            set_text_line(s.text, t[0], t[1]);
            return;
        }
        case Op::text_move_leading: {
            float t[2];
            if (!number_operands(run, t)) return;
            s.text.leading = -t[1];
            set_text_line(s.text, t[0], t[1]);
            return;
        }
        case Op::next_line:
            next_line(s.text);
            return;
        case Op::show:
            show_string_operand(run, consumer);
            return;
        case Op::show_array:
            if (const CorPdfValue* array = typed_operand(run, 0, kValueArray)) show_array(run, consumer, *array);
            return;
        case Op::next_line_show:
            next_line(s.text);
            show_string_operand(run, consumer);
            return;
        case Op::spacing_show: {
            float word = 0, character = 0;
            if (!number_operand(run, 2, word) || !number_operand(run, 1, character)) return;
            s.text.word_spacing = word;
            s.text.char_spacing = character;
            next_line(s.text);
            show_string_operand(run, consumer);
            return;
        }
    }
}

// A stream that piles up operands without operators keeps only the newest ones; dropping half
// at a time keeps the cost per operand constant. The dropped slots go to the end, for reuse.
template <typename E>
void make_room_for_operand(CorContentRun<E>& run) {
    if (run.operand_count < kMaxOperandCount) return;
    constexpr auto kDropped = static_cast<std::ptrdiff_t>(kMaxOperandCount / 2);
    const auto count = static_cast<std::ptrdiff_t>(run.operand_count);
    std::rotate(run.operands.begin(), run.operands.begin() + kDropped, run.operands.begin() + count);
    if (!run.operand_places.empty()) {
        std::rotate(run.operand_places.begin(), run.operand_places.begin() + kDropped,
                    run.operand_places.begin() + count);
    }
    run.operand_count -= kMaxOperandCount / 2;
}

// The slot for the operand that starts at `cursor`: for an array or a string, a kept one of its
// kind where there is one.
template <typename E>
CorPdfValue& push_operand_slot(CorContentRun<E>& run, std::span<const uint8_t> bytes, size_t cursor) {
    make_room_for_operand(run);
    if (run.operand_count == run.operands.size()) run.operands.emplace_back();
    CorPdfValue& slot = run.operands[run.operand_count++];
    const uint8_t first = bytes[cursor];
    const bool dictionary = first == '<' && cursor + 1 < bytes.size() && bytes[cursor + 1] == '<';
    std::vector<CorPdfValue>* spare = nullptr;
    if (first == '[') {
        spare = &run.spare_arrays;
    } else if (first == '(' || (first == '<' && !dictionary)) {
        spare = &run.spare_strings;
    }
    if (spare && !spare->empty() && slot.kind != spare->back().kind) {
        std::swap(slot, spare->back());
        spare->pop_back();
    }
    return slot;
}

// Empties the stack after an operator, keeping its array and string operands for reuse.
template <typename E>
void clear_operands(CorContentRun<E>& run) {
    for (size_t i = 0; i < run.operand_count; ++i) {
        CorPdfValue& value = run.operands[i];
        std::vector<CorPdfValue>* spare = nullptr;
        if (value.kind == kValueArray) {
            spare = &run.spare_arrays;
        } else if (value.kind == kValueString) {
            spare = &run.spare_strings;
        }
        if (spare && spare->size() < kMaxSpareOperands) {
            spare->emplace_back();
            std::swap(spare->back(), value);
        }
    }
    run.operand_count = 0;
}

template <typename E, typename Consumer>
void run_tokens(CorContentRun<E>& run, Consumer& consumer) {
    const std::span<const uint8_t> bytes = run.content;
    size_t& cursor = run.cursor;
    auto slot = [&run, bytes](size_t start) -> CorPdfValue& { return push_operand_slot(run, bytes, start); };
    while (!run.work.exhausted()) {
        if constexpr (Consumer::kCanStop) {
            if (run.stopped) return;
        }
        const CorContentToken token = next_content_token(bytes, cursor, slot);
        switch (token.kind) {
            case CorContentTokenKind::end:
                return;
            case CorContentTokenKind::operand:
                if constexpr (Consumer::kKeepsOperandPlaces) {
                    if (run.operand_places.size() < run.operand_count) run.operand_places.resize(run.operand_count);
                    run.operand_places[run.operand_count - 1] = CorOperandPlace{token.start, token.end};
                    run.previous_end = token.end;
                    if (run.operand_count == kMaxOperandCount) consumer.limit_reached(run, CorWalkLimit::operands);
                }
                continue;
            case CorContentTokenKind::stray:
                if constexpr (Consumer::kKeepsOperandPlaces) run.previous_end = token.end;
                continue;
            case CorContentTokenKind::unreadable:
                --run.operand_count;
                if constexpr (Consumer::kKeepsOperandPlaces) run.previous_end = token.end;
                continue;
            case CorContentTokenKind::keyword:
                break;
        }
        if (!run.work.charge(1)) return;
        const CorContentOp op = content_operator_of(content_token_text(bytes, token));
        if constexpr (Consumer::kKeepsOperandPlaces) run.token = token;
        consumer.begin_operator(run, op);
        if constexpr (Consumer::kCanStop) {
            if (run.stopped) return;
        }
        execute(run, consumer, op);
        consumer.end_operator(run, op);
        if constexpr (Consumer::kKeepsOperandPlaces) run.previous_end = std::max(token.end, run.cursor);
        clear_operands(run);
    }
}

// The operators alone, their operands stepped over: q and Q keep the depth, BDC, BMC and EMC the
// marked-content depth (counted, nothing kept), BI skips its image. The cursor and the last
// token stay local between the operators the consumer is told of (this runs over every page's
// old content before text is inserted, so it is kept lean).
template <typename E, typename Consumer>
void step_tokens(CorContentRun<E>& run, Consumer& consumer) {
    using Op = CorContentOp;
    const std::span<const uint8_t> bytes = run.content;
    size_t cursor = run.cursor;
    CorContentToken last = run.token;
    while (true) {
        const CorContentToken token = skip_content_token(bytes, cursor);
        if (token.kind == CorContentTokenKind::end) break;
        last = token;
        if (token.kind != CorContentTokenKind::keyword || token.end - token.start > 3) continue;
        // Only a keyword starting with q, Q, B or E can be one of the six; the table decides.
        const uint8_t first = bytes[token.start];
        if (first != 'q' && first != 'Q' && first != 'B' && first != 'E') continue;
        const Op op = content_operator_of(content_token_text(bytes, token));
        if (op != Op::save && op != Op::restore && op != Op::begin_image && op != Op::begin_marked &&
            op != Op::begin_marked_props && op != Op::end_marked) {
            continue;
        }
        run.cursor = cursor;
        run.token = token;
        consumer.begin_operator(run, op);
        if (op == Op::save) {
            ++run.unsaved_depth;
        } else if (op == Op::restore) {
            if (run.unsaved_depth > 0) --run.unsaved_depth;
        } else if (op == Op::begin_marked || op == Op::begin_marked_props) {
            ++run.unkept_marked_depth;
        } else if (op == Op::end_marked) {
            // An EMC with no sequence open closes nothing, as readers read it.
            if (run.unkept_marked_depth > 0) --run.unkept_marked_depth;
        } else {
            run.image_ended = skip_inline_image(bytes, run.cursor, run.image_spaces);
        }
        consumer.end_operator(run, op);
        cursor = run.cursor;
        if (run.stopped) break;
    }
    run.cursor = cursor;
    run.token = last;
}

template <typename E, typename Consumer>
void run_stream(CorContentRun<E>& run, Consumer& consumer) {
    if constexpr (!Consumer::kReadsOperands) {
        step_tokens(run, consumer);
        return;
    } else {
        run.operands.reserve(kInitialOperandCapacity);
        run.spare_arrays.reserve(kMaxSpareOperands);
        run.spare_strings.reserve(kMaxSpareOperands);
        if constexpr (Consumer::kKeepsOperandPlaces) run.operand_places.resize(kInitialOperandCapacity);

        run_tokens(run, consumer);

        // Sequences the stream never closed end with it.
        while (!run.marked.empty()) {
            E entry = std::move(run.marked.back());
            run.marked.pop_back();
            consumer.end_marked(run, entry, false);
        }
    }
}

// A page's run, and every Form's, starts clipped to the media box when there are page boxes.
template <typename E>
void start_at_media_box(CorContentRun<E>& run) {
    if (!run.page_boxes) return;
    const auto& box = run.page_boxes->media_box;
    run.state.clip = {box[0], box[1], box[2], box[3]};
    run.state.has_clip = true;
}

}  // namespace content_walk

// Walks a page's content (or one stream on its own) with `consumer`. `work` carries the page's
// work allowance through every Form level.
template <typename Consumer>
void walk_content(const CorWalkStart& start, CorPageWork& work, Consumer& consumer) {
    using Entry = typename Consumer::MarkedEntry;
    CorContentRun<Entry> run{.content = start.content, .resources = start.resources,
                             .vertical_fonts = start.vertical_fonts, .depth = start.depth,
                             .page_boxes = start.page_boxes, .work = work, .form_number = start.form_number,
                             .image_spaces = &start.resources.color_spaces};
    if (run.work.exhausted()) return;
    run.state.ctm = start.ctm;
    run.start_ctm = start.ctm;
    content_walk::start_at_media_box(run);
    content_walk::run_stream(run, consumer);
}

// Walks a stream drawn from `drawer` with `consumer`, one level below it. A Form runs in the state
// of its Do: the drawer's clip, colours, colour spaces and render mode hold in it, and so does its
// text state (font, Tc, Tw, Tz, TL, Ts) until the Form sets its own, as every reader draws it;
// the text matrices start anew, outside a text object. A pattern cell starts in a state of its own.
template <typename E, typename Consumer>
void walk_nested(const CorContentRun<E>& drawer, const CorNestedStream& nested, Consumer& consumer) {
    CorContentRun<E> run{.content = nested.content, .resources = nested.resources,
                         .vertical_fonts = nested.vertical_fonts, .depth = drawer.depth + 1,
                         .page_boxes = drawer.page_boxes, .work = drawer.work, .drawer = &drawer,
                         .form_number = nested.object_number, .image_spaces = &nested.resources.color_spaces};
    if (run.work.exhausted()) return;
    if (nested.inherits_state) {
        const CorGraphicsState& d = drawer.state;
        CorGraphicsState& s = run.state;
        multiply_matrix(nested.matrix, d.ctm, s.ctm);
        content_walk::start_at_media_box(run);
        if (d.has_clip) {
            s.clip = s.has_clip ? content_walk::intersect(s.clip, d.clip) : d.clip;
            s.has_clip = true;
        }
        s.fill_color = d.fill_color;
        s.stroke_color = d.stroke_color;
        s.fill_space = d.fill_space;
        s.stroke_space = d.stroke_space;
        s.render_mode = std::clamp(d.render_mode, 0, 7);
        s.text = d.text;
        s.text.tm = CorMatrix{};
        s.text.tlm = CorMatrix{};
        s.font = d.font;
    } else {
        run.state.ctm = nested.matrix;
    }
    run.start_ctm = run.state.ctm;
    content_walk::run_stream(run, consumer);
}

}  // namespace CorExtract
