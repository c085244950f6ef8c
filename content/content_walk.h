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
// This header is the walk's contract: the records a consumer is handed, the concepts of what it
// provides, and the entry points (walk_content, and walk_form, walk_pattern_cell and
// walk_reached_stream for what a consumer follows). How a run reads its stream and acts on each
// operator is in content_walk_operators.h: templates over the consumer, so that the walk is
// inlined into each consumer's file, included at the end of this header. The operators whose
// work does not depend on the consumer (the operator table, paths, colours, text positioning,
// the start states) are in content_walk.cpp.
#pragma once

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

// The entry points. A consumer includes this header alone: the definitions follow it, in the
// walk's operators (content_walk_operators.h).

// Walks a page's content (or one stream on its own) with `consumer`. `work` carries the page's
// work allowance through every Form level.
template <CorReadingConsumer Consumer>
void walk_content(const CorWalkStart& start, CorPageWork& work, Consumer& consumer);

// Follows a Form that the walk decided to enter (drawn.descent == enter; nothing else is
// entered) with `consumer` (the drawing's own, or one the consumer makes for the Form), in the
// state of its Do (content_walk::form_start_state) and the Form's resources: the content the walk
// loaded (drawn.content). The run is paid from the page's work allowance first: false, with the
// allowance spent, when it cannot pay (the walk ends there and tells its consumers).
template <typename E, CorReadingConsumer Consumer>
bool walk_form(const CorContentRun<E>& drawer, const CorDrawnObject& drawn, Consumer& consumer,
               const CorVerticalFontsByName* vertical_fonts = nullptr);

// Follows the cell of a tiling pattern that the walk decided to enter and loaded
// (painted.descent == enter, painted.cell with its content) with `consumer`: its content, read in
// the cell's own resources (pattern_cell_resources), in a state of its own in pattern space
// (identity ctm: see pattern_space), the text state fresh. Paid from the page's work allowance as
// a Form is; false when it cannot pay (or there is no cell to enter).
template <typename E, CorReadingConsumer Consumer>
bool walk_pattern_cell(const CorContentRun<E>& painter, const CorPaintedPattern& painted, Consumer& consumer,
                       const CorVerticalFontsByName* vertical_fonts = nullptr);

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
                               Consumer& consumer);

}  // namespace CorExtract

#include "content/content_walk_operators.h"
