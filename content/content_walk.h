// The one content interpreter. It tokenises a page's (or a Form's, or a pattern cell's) content
// with the one token reader (content_lexing.h), checks operands, keeps the graphics state (ctm,
// the clip as extraction needs it, colours) and the text state, selects fonts, skips inline
// images, keeps the q/Q stack and the marked-content stack within their bounds, decides which
// Forms and tiling pattern cells are entered (never one inside itself, none past the depth limit,
// each run paid from the page's one work allowance, each read in the resources it names), loads
// what it enters (a Form's content, a pattern's cell, decoded strictly for a consumer that asks:
// CorNestedLoading), and places every glyph of a shown string and moves the pen past it
// (place_string_glyphs), handing the consumer each placed glyph. What is done with all that is a
// consumer's: text extraction (content_interpreter.cpp), redaction's rewriter
// (edit/redact/content_rewriter.cpp), what a redaction leaves drawn (edit/redact/drawn_forms.cpp,
// which reads no text and has the walk also enter what it reaches otherwise: walk_reached_stream),
// and the end state of content that insertion draws after (content_end_state.cpp, which has the
// operands stepped over by a stepper of its own). No
// consumer keeps a state of its own, so none can place a glyph elsewhere than another, or enter a
// Form that the walk does not.
//
// A consumer is a record given as a template parameter (static dispatch: the walk is inlined
// into each consumer's file); what it must have is the concept CorReadingConsumer below, and
// CorPlaceKeepingConsumer for one that also has the walk keep where each operand's bytes are;
// the concepts list what a consumer provides, the walk does everything else (it moves the pen,
// loads what is entered). The walk tells it of every Do and every pattern painted with, with what
// it decided; a consumer follows what the walk enters (walk_form, walk_pattern_cell) or leaves
// it, and can only add its own work to the walk's allowance, never follow what the walk does not
// enter. A stream that content reaches otherwise (a soft mask's group, a Type 3 glyph procedure)
// a consumer may ask the walk to enter (walk_reached_stream): the walk decides about it as about
// a Form, loads it and pays for it.
// The operators and the parts of the state that do not depend on the consumer (the operator
// table, paths, colours, text positioning, the start states) are in content_walk.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "content/color_spaces.h"
#include "content/content_lexing.h"
#include "content/content_resources.h"
#include "content/form_xobjects.h"
#include "content/graphics_state.h"
#include "content/inline_images.h"
#include "content/resource_fonts.h"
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

// The one operator table: the operator a keyword names.
CorContentOp content_operator_of(std::string_view keyword);

// The bounds of hostile content the walk tells its consumer about.
enum class CorWalkLimit : uint8_t {
    operands,              // kMaxOperandCount operands are waiting for an operator
    graphics_state_depth,  // a q past kMaxGraphicsStateDepth
    marked_content_depth,  // a BDC or BMC past kMaxMarkedContentDepth
    work,                  // the page's work allowance ran out: the stream (and those drawing it) end there
};

// What the walk decided about a Form that a Do names, or a tiling pattern whose cell a colour
// operator paints with.
enum class CorDescent : uint8_t {
    enter,          // it is entered when the consumer follows it (walk_form, walk_pattern_cell)
    not_a_form,     // Do: the resources give the name no Form (an image, a name that names nothing)
    inside_itself,  // it is one of the streams drawing this one: readers draw nothing for it there
    too_deep,       // it would lie more than kMaxFormDepth levels below the page
    empty,          // a Form without content
    repeated,       // a pattern painted before in this stream: its cell lies on the same lattice
    unreadable,     // Do, decoding strictly: the Form's data does not decode (CorDrawnObject::reason)
};

// How the walk decodes the content of the Forms and pattern cells it enters.
enum class CorNestedDecoding : uint8_t {
    // As the Form maps decoded it: leniently, data whose filter fails read raw (often such data is
    // not filtered at all), as extraction reads it.
    as_loaded,
    // Every filter must decode (CorNestedLoading::strict_content): a consumer that writes content
    // back must not read undecodable data as content. A Form that does not decode is `unreadable`.
    strict,
};

// Object `number`'s stream decoded strictly: null, with `reason` saying why, when it cannot be.
using CorStrictContentLoader =
    std::function<std::shared_ptr<const std::vector<uint8_t>>(int32_t number, std::string& reason)>;

// A tiling pattern's cell, as the walk loads it to enter it: the pattern, the cell's content (null
// when it does not decode, with `reason`), and the resources it is read in, loaded when first
// asked for (pattern_cell_resources).
struct CorPatternCell {
    CorTilingPattern pattern;
    std::shared_ptr<const std::vector<uint8_t>> content;
    std::string reason;
    std::shared_ptr<const CorContentResources> resources;
};

// What the walk loads the Forms and pattern cells it enters with, shared by every run of one walk
// (a page's content and everything it draws).
struct CorNestedLoading {
    CorNestedDecoding decoding = CorNestedDecoding::as_loaded;
    CorStrictContentLoader strict_content{};  // with `strict`
    // The document that pattern cells are read from; null: no cell is loaded (a consumer that
    // enters none, such as extraction, pays nothing for the patterns it meets).
    CorPdfDocument* document = nullptr;
    // The cells loaded by this walk, by pattern object: each is read once.
    std::map<int32_t, CorPatternCell> cells{};
};

// A Do: its name operand (or null), the object the resources name by it (0: none; the Form's,
// when they give it a Form), the Form record (or null), and the walk's decision. A Form the walk
// enters comes with its content as the walk decoded it (CorNestedDecoding); one that does not
// decode strictly, with the reason.
struct CorDrawnObject {
    const CorPdfValue* name = nullptr;
    int32_t object_number = 0;
    const CorFormXObject* form = nullptr;
    CorDescent descent = CorDescent::not_a_form;
    std::shared_ptr<const std::vector<uint8_t>> content;
    std::string reason;
};

// A pattern that scn or SCN paints with (a name on top of the operands that the resources list
// under /Pattern): its name, its object, and the walk's decision about its cell. When the walk
// loads cells (CorNestedLoading::document) and enters this one, `cell` is the pattern's cell;
// null there: the pattern is no tiling pattern, and has no cell.
struct CorPaintedPattern {
    const std::string& name;
    int32_t object_number = 0;
    CorDescent descent = CorDescent::not_a_form;
    CorPatternCell* cell = nullptr;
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

// The last font a run selected and what it set: streams switch between a few fonts again and
// again, and the selection is reused while the name stays the same (the resources do not change
// during a run).
struct CorSelectedFont {
    std::string name;
    bool known = false;
    CorFontSelection selection;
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
    // A pattern cell: drawn in a state of its own, read in its own resources alone.
    bool pattern_cell = false;
    // For a run without drawer: the streams drawing its content, outermost first (see
    // CorWalkStart::drawn_by).
    std::span<const int32_t> drawn_by{};
    // How the Forms and pattern cells it enters are loaded (null: as the Form maps have them, and
    // no pattern cell).
    CorNestedLoading* loading = nullptr;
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
    CorSelectedFont selected_font{};
    CorPathAccumulator path{};
    // The patterns whose cells this stream entered.
    std::vector<int32_t> painted_patterns{};

    // q operators still open: those whose state is kept and those beyond the bound.
    size_t graphics_depth() const { return saved_states.size() + unsaved_depth; }
    // Marked-content sequences still open.
    size_t marked_depth() const { return marked.size() + unkept_marked_depth; }
};

// Operand access from the top of a stack (0 = the last pushed).
inline const CorPdfValue* operand(std::span<const CorPdfValue> operands, size_t from_top) {
    if (from_top >= operands.size()) return nullptr;
    return &operands[operands.size() - 1 - from_top];
}

inline bool number_operand(std::span<const CorPdfValue> operands, size_t from_top, float& out) {
    const CorPdfValue* value = operand(operands, from_top);
    if (!value || value->kind != kValueNumber) return false;
    out = finite_or_zero(value->number);
    return true;
}

// The top N operands as numbers, in the order they were written.
template <size_t N>
bool number_operands(std::span<const CorPdfValue> operands, float (&out)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!number_operand(operands, N - 1 - i, out[i])) return false;
    }
    return true;
}

inline const CorPdfValue* typed_operand(std::span<const CorPdfValue> operands, size_t from_top, int32_t kind) {
    const CorPdfValue* value = operand(operands, from_top);
    return (value && value->kind == kind) ? value : nullptr;
}

template <typename E>
std::span<const CorPdfValue> operand_stack(const CorContentRun<E>& run) {
    return {run.operands.data(), run.operand_count};
}

template <typename E>
const CorPdfValue* typed_operand(const CorContentRun<E>& run, size_t from_top, int32_t kind) {
    return typed_operand(operand_stack(run), from_top, kind);
}

template <typename E>
const CorOperandPlace& operand_place(const CorContentRun<E>& run, size_t from_top) {
    return run.operand_places[run.operand_count - 1 - from_top];
}

// What every consumer has: the record it keeps per open marked-content sequence, and the hooks
// the walk calls before it acts on an operator (every one it acts on) and after.
template <typename C>
concept CorWalkConsumer = requires { typename C::MarkedEntry; } &&
                          requires(C& consumer, CorContentRun<typename C::MarkedEntry>& run, CorContentOp op) {
                              { consumer.begin_operator(run, op) } -> std::same_as<void>;
                              { consumer.end_operator(run, op) } -> std::same_as<void>;
                          };

// A consumer that reads shown text. The walk places every glyph of a string of Tj, TJ, ' or "
// (place_string_glyphs, text_showing.h) and moves the pen past it, and moves the pen by every
// number of a TJ array; the consumer is handed what was placed:
//   begin_string(run, shown)  a string starts, in run.state as it is shown
//   show_glyph(run, glyph)    one of its glyphs, where it is drawn, before the pen moves past it
//                         (no allocation per glyph: the glyph is the walk's)
//   end_string(run, shown)    every glyph was placed (fewer, when the page's work ran out) and the
//                         pen moved past them
//   text_adjustment(run, n)   a number of a TJ array, once the pen moved by it
template <typename C>
concept CorTextReadingConsumer =
    requires(C& consumer, CorContentRun<typename C::MarkedEntry>& run, const CorShownString& shown,
             const CorPlacedGlyph& glyph, double number) {
        { consumer.begin_string(run, shown) } -> std::same_as<void>;
        { consumer.show_glyph(run, glyph) } -> std::same_as<void>;
        { consumer.end_string(run, shown) } -> std::same_as<void>;
        { consumer.text_adjustment(run, number) } -> std::same_as<void>;
    };

// A consumer that has the walk read every operand and interpret every operator:
//   kKeepsOperandPlaces   whether the walk keeps where each operand's and operator's bytes are
//                         (operand_place, run.token, run.previous_end): CorPlaceKeepingConsumer
//   kCanStop              whether it may set run.stopped to end the walk of a stream
//   kReadsText            whether it reads shown text (CorTextReadingConsumer); one that does not
//                         is told of no string or TJ number, and no glyph is placed for it
//   draw_object(run, drawn)   Do, with the walk's decision: a Form it enters is followed with
//                         walk_form, or left
//   paint_pattern(run, painted)  scn or SCN with a pattern the resources list, with the walk's
//                         decision: a tiling pattern's cell it enters is followed with
//                         walk_pattern_cell, or left
//   begin_marked(run, entry, with_properties)  BDC or BMC (the entry is dropped past the bound)
//   end_marked(run, entry, closed)  EMC, or the stream's end (closed false)
//   limit_reached(run, limit)  a bound of hostile content was reached; the walk goes on as
//                         extraction reads such content unless the consumer stops it (past the
//                         work allowance, it has ended already)
template <typename C>
concept CorReadingConsumer =
    CorWalkConsumer<C> &&
    requires {
        typename std::bool_constant<C::kKeepsOperandPlaces>;
        typename std::bool_constant<C::kCanStop>;
        typename std::bool_constant<C::kReadsText>;
    } &&
    (!C::kReadsText || CorTextReadingConsumer<C>) &&
    requires(C& consumer, CorContentRun<typename C::MarkedEntry>& run, const CorDrawnObject& drawn,
             const CorPaintedPattern& painted, typename C::MarkedEntry& entry, bool flag, CorWalkLimit limit) {
        { consumer.draw_object(run, drawn) } -> std::same_as<void>;
        { consumer.paint_pattern(run, painted) } -> std::same_as<void>;
        { consumer.begin_marked(run, entry, flag) } -> std::same_as<void>;
        { consumer.end_marked(run, entry, flag) } -> std::same_as<void>;
        { consumer.limit_reached(run, limit) } -> std::same_as<void>;
    };

// A reading consumer that writes content back from the bytes it read: the walk keeps where each
// operand's and operator's bytes are.
template <typename C>
concept CorPlaceKeepingConsumer = CorReadingConsumer<C> && C::kKeepsOperandPlaces;

// What selecting the font named `name` in `fonts` (and `vertical`, when given) sets.
CorFontSelection select_font(const CorFontMaps& fonts, const CorVerticalFontsByName* vertical,
                             const std::string& name);

// The work a Form run (or a pattern cell's) costs the page up front: scanning its bytes, so that
// a Form drawn many times costs the page its size every time.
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
    // The stream's object number (-1: the page), and for a Form's stream rewritten on its own the
    // streams that drew it where it was read, outermost first (-1: the page): none of them is
    // entered from it, and its resources are inherited through them.
    int32_t form_number = -1;
    std::span<const int32_t> drawn_by{};
    // How the Forms and pattern cells it draws are loaded; null: as the Form maps have them.
    CorNestedLoading* loading = nullptr;
};

// Loads what a Do the walk enters draws: the Form's content, decoded as `loading` says (null:
// as loaded); a Form that does not decode strictly becomes `unreadable`.
void load_drawn_form(CorNestedLoading* loading, CorDrawnObject& drawn);
// Object `number`'s stream decoded as `loading` says (CorNestedDecoding): null, with `reason`,
// when it does not decode strictly, or when the loading has no document to read it from.
std::shared_ptr<const std::vector<uint8_t>> load_nested_stream(const CorNestedLoading& loading, int32_t number,
                                                               std::string& reason);
// The cell of the pattern `number`, loaded once per walk; null when it is no tiling pattern.
CorPatternCell* load_pattern_cell(CorNestedLoading& loading, int32_t number);
// The resources a cell is read in (its own alone: load_pattern_cell_resources), read from the
// loading's document when first asked for; null when there is none to read them from.
const std::shared_ptr<const CorContentResources>& pattern_cell_resources(const CorNestedLoading* loading,
                                                                         CorPatternCell& cell);

// Calls visit(number, pattern_cell) for the streams that `run`'s content is read in and drawn
// from, innermost first: its own (a Form's or a pattern cell's object number; -1: the page), then
// those of the runs that drew it, then the start's drawn_by from its last; until visit returns
// false. A Form without resources of its own reads its drawer's; a pattern cell reads its own
// alone.
template <typename E, typename Visit>
void for_each_drawing_stream(const CorContentRun<E>& run, Visit&& visit) {
    const CorContentRun<E>* level = &run;
    while (true) {
        if (!visit(level->form_number, level->pattern_cell)) return;
        if (level->drawer == nullptr) break;
        level = level->drawer;
    }
    for (auto number = level->drawn_by.rbegin(); number != level->drawn_by.rend(); ++number) {
        if (!visit(*number, false)) return;
    }
}

// Whether object `number` is one of the streams drawing `run`'s content (its own included).
template <typename E>
bool is_drawing(const CorContentRun<E>& run, int32_t number) {
    if (number < 1) return false;
    bool found = false;
    for_each_drawing_stream(run, [&found, number](int32_t drawing, bool) {
        found = drawing == number;
        return !found;
    });
    return found;
}

// Where the space of a Form drawn now lies in the page's user space: its /Matrix on the ctm of its
// Do (as the walk starts the Forms it enters).
template <typename E>
CorMatrix form_space(const CorContentRun<E>& run, const CorMatrix& form_matrix) {
    CorMatrix placement;
    multiply_matrix(form_matrix, run.state.ctm, placement);
    return placement;
}

// Where a tiling pattern's space lies in the page's user space: the pattern's /Matrix on the space
// `run`'s stream starts in (a pattern is placed in the default space of the content that paints
// with it, whatever that content has done to its ctm since).
template <typename E>
CorMatrix pattern_space(const CorContentRun<E>& run, const CorMatrix& pattern_matrix) {
    CorMatrix placement;
    multiply_matrix(pattern_matrix, run.start_ctm, placement);
    return placement;
}

namespace content_walk {

// The state a page's run (or a stream's on its own) starts in: `ctm`, clipped to the media box
// when there are page boxes.
CorGraphicsState start_state(const CorMatrix& ctm, const CorPageBoxes* page_boxes);
// The state a Form starts in, drawn in `drawer`'s state through its /Matrix. The drawer's clip,
// colours, colour spaces and render mode hold in it, and so does its text state (font, Tc, Tw,
// Tz, TL, Ts) until the Form sets its own, as every reader draws it; the text matrices start
// anew, outside a text object.
CorGraphicsState form_start_state(const CorGraphicsState& drawer, const CorMatrix& form_matrix,
                                  const CorPageBoxes* page_boxes);

// The operator families whose work depends on nothing but the state and the operands.
// cm, BT and ET.
void execute_state_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorGraphicsState& state);
// m, l, c, v, y, h, re, W, W* and the painting operators: the path's bounds, and the clip a
// painting narrows.
void execute_path_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorGraphicsState& state,
                           CorPathAccumulator& path);
// Tc, Tw, Tz, TL, Ts, Tr, Tm, Td, TD and T*.
void execute_text_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorTextState& text,
                           int32_t& render_mode);
// cs, CS, sc, scn, SC, SCN, g, G, rg, RG, k and K, with the colour spaces the resources name.
void execute_color_operator(CorContentOp op, std::span<const CorPdfValue> operands,
                            const CorColorSpacesByName& spaces, CorGraphicsState& state);
// T* as ' and " move to the next line before they show.
void next_line(CorTextState& text);

// A font that Tf (or gs with a font) selects, and where from.
struct CorFontChoice {
    const CorFontMaps& fonts;                       // the resources' font maps
    const CorVerticalFontsByName* vertical = nullptr;  // the fonts among them written vertically
    const std::string& name;                        // finds the font in the maps
    const std::string& shown_name;  // what the characters carry: the Tf name, or the ExtGState's name
                                    // for a font that gs selects
    float size = 0;
};

// Tf (and gs with a font): sets the choice's font and size in `state`, reusing `selected` while
// the name stays the same.
void set_font(const CorFontChoice& choice, CorSelectedFont& selected, CorGraphicsState& state);

// A string shown: its glyphs placed, each handed to a consumer that reads text, and the pen moved
// past them.
template <typename E, typename Consumer>
void show_string(CorContentRun<E>& run, Consumer& consumer, std::span<const uint8_t> bytes, size_t token_end,
                 uint32_t item) {
    if constexpr (Consumer::kReadsText) {
        const CorShownString shown{bytes, token_end, item};
        consumer.begin_string(run, shown);
        place_string_glyphs(run.state, bytes, run.work,
                            [&run, &consumer](const CorPlacedGlyph& glyph) { consumer.show_glyph(run, glyph); });
        consumer.end_string(run, shown);
    }
}

template <typename E, typename Consumer>
size_t operand_token_end(const CorContentRun<E>& run) {
    if constexpr (CorPlaceKeepingConsumer<Consumer>) {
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
            if constexpr (Consumer::kReadsText) {
                // A number that is not finite moves nothing.
                const double adjustment = std::isfinite(item.number) ? item.number : 0.0;
                move_pen_by_adjustment(run.state, adjustment);
                consumer.text_adjustment(run, adjustment);
            }
        }
    });
}

// Tj, TJ, ' and ".
template <typename E, typename Consumer>
void execute_show_operator(CorContentRun<E>& run, Consumer& consumer, CorContentOp op) {
    using Op = CorContentOp;
    CorTextState& text = run.state.text;
    switch (op) {
        case Op::show:
            show_string_operand(run, consumer);
            return;
        case Op::show_array:
            if (const CorPdfValue* array = typed_operand(run, 0, kValueArray)) show_array(run, consumer, *array);
            return;
        case Op::next_line_show:
            next_line(text);
            show_string_operand(run, consumer);
            return;
        case Op::spacing_show: {
            const std::span<const CorPdfValue> operands = operand_stack(run);
            float word = 0, character = 0;
            if (!number_operand(operands, 2, word) || !number_operand(operands, 1, character)) return;
            text.word_spacing = word;
            text.char_spacing = character;
            next_line(text);
            show_string_operand(run, consumer);
            return;
        }
        default:
            return;
    }
}

// Tf, and gs, whose graphics state parameter dictionary with /Font [font size] selects a font as
// Tf does.
template <typename E>
void execute_font_operator(CorContentRun<E>& run, CorContentOp op) {
    const std::span<const CorPdfValue> operands = operand_stack(run);
    if (op == CorContentOp::set_font) {
        const CorPdfValue* name = typed_operand(operands, 1, kValueName);
        float size = 0;
        if (!number_operand(operands, 0, size)) return;
        // A Tf that names no font selects the stand-in, as a name the resources lack does.
        const std::string& font_name = name ? name->name : kStandInFontKey;
        set_font(CorFontChoice{.fonts = run.resources.fonts, .vertical = run.vertical_fonts, .name = font_name,
                               .shown_name = font_name, .size = size},
                 run.selected_font, run.state);
        return;
    }
    const CorPdfValue* name = typed_operand(operands, 0, kValueName);
    if (!name) return;
    const auto found = run.resources.gstate_fonts.find(name->name);
    if (found == run.resources.gstate_fonts.end()) return;
    set_font(CorFontChoice{.fonts = run.resources.fonts, .vertical = run.vertical_fonts,
                           .name = found->second.font_key, .shown_name = name->name,
                           .size = finite_or_zero(found->second.size)},
             run.selected_font, run.state);
}

// q and Q.
template <typename E, typename Consumer>
void execute_stack_operator(CorContentRun<E>& run, Consumer& consumer, CorContentOp op) {
    if (op == CorContentOp::save) {
        if (run.saved_states.size() < kMaxGraphicsStateDepth) {
            run.saved_states.push_back(run.state);
        } else {
            consumer.limit_reached(run, CorWalkLimit::graphics_state_depth);
            ++run.unsaved_depth;
        }
        return;
    }
    if (run.unsaved_depth > 0) {
        --run.unsaved_depth;
    } else if (!run.saved_states.empty()) {
        run.state = std::move(run.saved_states.back());
        run.saved_states.pop_back();
    }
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

// Do: the object its name names, and whether the Form it is, if any, is entered.
template <typename E, typename Consumer>
void draw_object(CorContentRun<E>& run, Consumer& consumer) {
    CorDrawnObject drawn;
    drawn.name = typed_operand(run, 0, kValueName);
    if (drawn.name != nullptr) {
        if (run.resources.forms) {
            const auto found = run.resources.forms->find(drawn.name->name);
            if (found != run.resources.forms->end()) drawn.form = &found->second;
        }
        if (drawn.form != nullptr) {
            drawn.object_number = drawn.form->object_number;
        } else if (run.resources.objects) {
            const auto found = run.resources.objects->xobjects.find(drawn.name->name);
            if (found != run.resources.objects->xobjects.end()) drawn.object_number = found->second;
        }
    }
    if (is_drawing(run, drawn.object_number)) {
        drawn.descent = CorDescent::inside_itself;
    } else if (drawn.form == nullptr) {
        drawn.descent = CorDescent::not_a_form;
    } else if (!drawn.form->content || drawn.form->content->empty() || !drawn.form->resources) {
        drawn.descent = CorDescent::empty;
    } else if (run.depth + 1 > kMaxFormDepth) {
        drawn.descent = CorDescent::too_deep;
    } else {
        drawn.descent = CorDescent::enter;
        load_drawn_form(run.loading, drawn);
    }
    consumer.draw_object(run, drawn);
}

// scn or SCN naming a pattern the resources list: whether its cell is entered.
template <typename E, typename Consumer>
void paint_pattern(CorContentRun<E>& run, Consumer& consumer) {
    const CorPdfValue* name = typed_operand(run, 0, kValueName);
    if (name == nullptr || !run.resources.objects) return;
    const auto found = run.resources.objects->patterns.find(name->name);
    if (found == run.resources.objects->patterns.end()) return;
    CorPaintedPattern painted{.name = name->name, .object_number = found->second};
    std::vector<int32_t>& painted_before = run.painted_patterns;
    if (is_drawing(run, painted.object_number)) {
        painted.descent = CorDescent::inside_itself;
    } else if (run.depth + 1 > kMaxFormDepth) {
        painted.descent = CorDescent::too_deep;
    } else if (std::find(painted_before.begin(), painted_before.end(), painted.object_number) != painted_before.end()) {
        painted.descent = CorDescent::repeated;
    } else {
        painted_before.push_back(painted.object_number);
        painted.descent = CorDescent::enter;
        if (run.loading != nullptr && run.loading->document != nullptr) {
            painted.cell = load_pattern_cell(*run.loading, painted.object_number);
        }
    }
    consumer.paint_pattern(run, painted);
}

// BI (whose image is stepped over), Do and the marked-content operators BDC, BMC, DP, MP, EMC.
template <typename E, typename Consumer>
void execute_object_operator(CorContentRun<E>& run, Consumer& consumer, CorContentOp op) {
    using Op = CorContentOp;
    switch (op) {
        case Op::begin_image:
            run.image_ended = skip_inline_image(run.content, run.cursor, run.image_spaces);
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
        case Op::end_marked:
            end_marked_content(run, consumer);
            return;
        default:
            return;  // DP and MP mark a point: nothing of the state changes
    }
}

// Acts on one operator with the operands on the stack, by its family.
template <typename E, typename Consumer>
void execute(CorContentRun<E>& run, Consumer& consumer, CorContentOp op) {
    using Op = CorContentOp;
    switch (op) {
        case Op::other:
            return;
        case Op::save:
        case Op::restore:
            execute_stack_operator(run, consumer, op);
            return;
        case Op::concat:
        case Op::begin_text:
        case Op::end_text:
            execute_state_operator(op, operand_stack(run), run.state);
            return;
        case Op::move_to:
        case Op::line_to:
        case Op::curve_to:
        case Op::curve_to_v:
        case Op::curve_to_y:
        case Op::close_path:
        case Op::rectangle:
        case Op::clip:
        case Op::paint:
            execute_path_operator(op, operand_stack(run), run.state, run.path);
            return;
        case Op::begin_image:
        case Op::draw_object:
        case Op::begin_marked_props:
        case Op::begin_marked:
        case Op::mark_point_props:
        case Op::mark_point:
        case Op::end_marked:
            execute_object_operator(run, consumer, op);
            return;
        case Op::set_font:
        case Op::set_gstate:
            execute_font_operator(run, op);
            return;
        case Op::char_spacing:
        case Op::word_spacing:
        case Op::horizontal_scaling:
        case Op::leading:
        case Op::rise:
        case Op::render_mode:
        case Op::text_matrix:
        case Op::text_move:
        case Op::text_move_leading:
        case Op::next_line:
            execute_text_operator(op, operand_stack(run), run.state.text, run.state.render_mode);
            return;
        case Op::fill_space:
        case Op::stroke_space:
        case Op::fill_color:
        case Op::stroke_color:
        case Op::fill_color_n:
        case Op::stroke_color_n:
        case Op::fill_gray:
        case Op::stroke_gray:
        case Op::fill_rgb:
        case Op::stroke_rgb:
        case Op::fill_cmyk:
        case Op::stroke_cmyk:
            execute_color_operator(op, operand_stack(run), run.resources.color_spaces, run.state);
            if (op == Op::fill_color_n || op == Op::stroke_color_n) paint_pattern(run, consumer);
            return;
        case Op::show:
        case Op::show_array:
        case Op::next_line_show:
        case Op::spacing_show:
            execute_show_operator(run, consumer, op);
            return;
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

template <typename E, CorReadingConsumer Consumer>
void run_tokens(CorContentRun<E>& run, Consumer& consumer) {
    constexpr bool kKeepsPlaces = CorPlaceKeepingConsumer<Consumer>;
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
                if constexpr (kKeepsPlaces) {
                    if (run.operand_places.size() < run.operand_count) run.operand_places.resize(run.operand_count);
                    run.operand_places[run.operand_count - 1] = CorOperandPlace{token.start, token.end};
                    run.previous_end = token.end;
                    if (run.operand_count == kMaxOperandCount) consumer.limit_reached(run, CorWalkLimit::operands);
                }
                continue;
            case CorContentTokenKind::stray:
                if constexpr (kKeepsPlaces) run.previous_end = token.end;
                continue;
            case CorContentTokenKind::unreadable:
                --run.operand_count;
                if constexpr (kKeepsPlaces) run.previous_end = token.end;
                continue;
            case CorContentTokenKind::keyword:
                break;
        }
        if (!run.work.charge(1)) return;
        const CorContentOp op = content_operator_of(content_token_text(bytes, token));
        if constexpr (kKeepsPlaces) run.token = token;
        consumer.begin_operator(run, op);
        if constexpr (Consumer::kCanStop) {
            if (run.stopped) return;
        }
        execute(run, consumer, op);
        consumer.end_operator(run, op);
        if constexpr (kKeepsPlaces) run.previous_end = std::max(token.end, run.cursor);
        clear_operands(run);
    }
}

template <typename E, CorReadingConsumer Consumer>
void run_stream(CorContentRun<E>& run, Consumer& consumer) {
    run.operands.reserve(kInitialOperandCapacity);
    run.spare_arrays.reserve(kMaxSpareOperands);
    run.spare_strings.reserve(kMaxSpareOperands);
    if constexpr (CorPlaceKeepingConsumer<Consumer>) run.operand_places.resize(kInitialOperandCapacity);

    run_tokens(run, consumer);
    if (run.work.exhausted()) consumer.limit_reached(run, CorWalkLimit::work);

    // Sequences the stream never closed end with it.
    while (!run.marked.empty()) {
        E entry = std::move(run.marked.back());
        run.marked.pop_back();
        consumer.end_marked(run, entry, false);
    }
}

}  // namespace content_walk

// Walks a page's content (or one stream on its own) with `consumer`. `work` carries the page's
// work allowance through every Form level.
template <CorReadingConsumer Consumer>
void walk_content(const CorWalkStart& start, CorPageWork& work, Consumer& consumer) {
    using Entry = typename Consumer::MarkedEntry;
    CorContentRun<Entry> run{.content = start.content, .resources = start.resources,
                             .vertical_fonts = start.vertical_fonts, .depth = start.depth,
                             .page_boxes = start.page_boxes, .work = work, .form_number = start.form_number,
                             .drawn_by = start.drawn_by, .loading = start.loading,
                             .image_spaces = &start.resources.color_spaces};
    if (run.work.exhausted()) return;
    run.state = content_walk::start_state(start.ctm, start.page_boxes);
    run.start_ctm = start.ctm;
    content_walk::run_stream(run, consumer);
}

// A stream one level below the one drawing it: a Form's content or a pattern cell's.
struct CorNestedStart {
    std::span<const uint8_t> content;
    const CorContentResources& resources;  // what it is read in
    // The fonts written vertically among the resources' fonts (null: every font horizontal).
    const CorVerticalFontsByName* vertical_fonts = nullptr;
    int32_t object_number = 0;  // the Form's or the pattern's
    bool pattern_cell = false;
    CorGraphicsState state;  // what it starts in
};

namespace content_walk {

// A run one level below `drawer`, of the start's content read in its resources, started in its
// state.
template <typename E, CorReadingConsumer Consumer>
void walk_nested(const CorContentRun<E>& drawer, CorNestedStart&& start, Consumer& consumer) {
    CorContentRun<E> run{.content = start.content, .resources = start.resources,
                         .vertical_fonts = start.vertical_fonts, .depth = drawer.depth + 1,
                         .page_boxes = drawer.page_boxes, .work = drawer.work, .drawer = &drawer,
                         .form_number = start.object_number, .pattern_cell = start.pattern_cell,
                         .loading = drawer.loading, .image_spaces = &start.resources.color_spaces};
    if (run.work.exhausted()) return;
    run.state = std::move(start.state);
    run.start_ctm = run.state.ctm;
    run_stream(run, consumer);
}

}  // namespace content_walk

// Follows a Form that the walk decided to enter (drawn.descent == enter; nothing else is
// entered) with `consumer` (the drawing's own, or one the consumer makes for the Form), in the
// state of its Do (content_walk::form_start_state) and the Form's resources: the content the walk
// loaded (drawn.content). The run is paid from the page's work allowance first: false, with the
// allowance spent, when it cannot pay (the walk ends there and tells its consumers).
template <typename E, CorReadingConsumer Consumer>
bool walk_form(const CorContentRun<E>& drawer, const CorDrawnObject& drawn, Consumer& consumer,
               const CorVerticalFontsByName* vertical_fonts = nullptr) {
    if (drawn.descent != CorDescent::enter) return false;
    const CorFormXObject& form = *drawn.form;
    const std::vector<uint8_t>& bytes = *drawn.content;
    if (!drawer.work.charge(form_run_cost(bytes.size()))) return false;
    content_walk::walk_nested(
        drawer,
        CorNestedStart{.content = bytes, .resources = *form.resources, .vertical_fonts = vertical_fonts,
                       .object_number = form.object_number,
                       .state = content_walk::form_start_state(drawer.state, form.matrix, drawer.page_boxes)},
        consumer);
    return true;
}

// Follows the cell of a tiling pattern that the walk decided to enter and loaded
// (painted.descent == enter, painted.cell with its content) with `consumer`: its content, read in
// the cell's own resources (pattern_cell_resources), in a state of its own in pattern space
// (identity ctm: see pattern_space), the text state fresh. Paid from the page's work allowance as
// a Form is; false when it cannot pay (or there is no cell to enter).
template <typename E, CorReadingConsumer Consumer>
bool walk_pattern_cell(const CorContentRun<E>& painter, const CorPaintedPattern& painted, Consumer& consumer,
                       const CorVerticalFontsByName* vertical_fonts = nullptr) {
    if (painted.descent != CorDescent::enter || painted.cell == nullptr || !painted.cell->content) return false;
    const std::shared_ptr<const CorContentResources>& resources =
        pattern_cell_resources(painter.loading, *painted.cell);
    if (!resources) return false;
    const std::vector<uint8_t>& content = *painted.cell->content;
    if (!painter.work.charge(form_run_cost(content.size()))) return false;
    content_walk::walk_nested(painter,
                              CorNestedStart{.content = content,
                                             .resources = *resources,
                                             .vertical_fonts = vertical_fonts,
                                             .object_number = painted.object_number,
                                             .pattern_cell = true,
                                             .state = CorGraphicsState{}},
                              consumer);
    return true;
}

// A stream that content reaches other than by Do or by painting with a pattern: the group of a
// soft mask that gs sets, a glyph procedure of the Type 3 font that Tf selects. Extraction and
// redaction read no text from them and the walk enters none of them of its own accord; a consumer
// that records what content draws asks the walk to enter one with `resources`, what it is read
// in. The walk decides about it as about a Form (inside_itself, too_deep), loads it as it loads
// what it enters (empty: no content; unreadable: it does not decode strictly, or there is no
// document to read it from) and enters it, in a state of its own, paid from the page's work
// allowance; the decision is returned (a run it cannot pay for returns enter, with the allowance
// spent).
template <typename E, CorReadingConsumer Consumer>
CorDescent walk_reached_stream(const CorContentRun<E>& reacher, int32_t number, const CorContentResources& resources,
                               Consumer& consumer) {
    if (is_drawing(reacher, number)) return CorDescent::inside_itself;
    if (reacher.depth + 1 > kMaxFormDepth) return CorDescent::too_deep;
    std::string reason;
    const std::shared_ptr<const std::vector<uint8_t>> content =
        reacher.loading == nullptr ? nullptr : load_nested_stream(*reacher.loading, number, reason);
    if (!content) return CorDescent::unreadable;
    if (content->empty()) return CorDescent::empty;
    if (!reacher.work.charge(form_run_cost(content->size()))) return CorDescent::enter;
    content_walk::walk_nested(reacher,
                              CorNestedStart{.content = *content, .resources = resources, .object_number = number,
                                             .state = CorGraphicsState{}},
                              consumer);
    return CorDescent::enter;
}

}  // namespace CorExtract
