#include "content/content_end_state.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "content/content_lexing.h"
#include "content/content_walk.h"
#include "content/content_walk_operators.h"
#include "content/inline_images.h"
#include "core/value_lexer.h"

namespace CorExtract {

namespace {

// What a writer draws after the content, as far as its end is judged: the restore stream's Q and
// a text object of its own; and the operators read there.
constexpr std::string_view kDrawnAfter = "\nQ\nq BT ET Q\n";
constexpr std::string_view kDrawnAfterOperators = "Q q BT ET Q ";

// An array or a dictionary the last value is still inside.
struct OpenContainer {
    bool dictionary = false;
    // A dictionary whose last key has no value yet: ">>" there would be read as that value.
    bool awaiting_value = false;
};

// What a value that runs to the end of the content leaves open there.
struct OpenValue {
    std::vector<OpenContainer> containers;  // outermost first
    size_t string_depth = 0;                // inside a literal string when above 0
    bool hex_string = false;
    bool comment = false;
};

// A value (a name, a number, a string, a container) ended: in a dictionary, a name in a key's
// place takes the next value, a value in a value's place makes room for the next key, and
// anything else in a key's place is passed over as readers pass over a key that is no name.
void value_ended(OpenValue& open, bool name) {
    if (open.containers.empty() || !open.containers.back().dictionary) return;
    OpenContainer& container = open.containers.back();
    container.awaiting_value = container.awaiting_value ? false : name;
}

// A ">>" or "]" closes the innermost container when it is of that kind; else it is a stray
// byte, passed over.
void close_container(OpenValue& open, bool dictionary) {
    if (open.containers.empty() || open.containers.back().dictionary != dictionary) return;
    open.containers.pop_back();
    value_ended(open, false);
}

// Steps over the value that starts the bytes as the readers step over it: a literal string to its
// balancing ")" (a backslash escapes the next byte), a hex string to its ">", a comment to its
// line end, containers to their own ends. False when containers nest deeper than
// kMaxClosedValueDepth.
bool scan_open_value(std::span<const uint8_t> bytes, OpenValue& open) {
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const uint8_t byte = bytes[i];
        if (open.string_depth > 0) {
            if (byte == '\\') {
                i += 2;
                continue;
            }
            if (byte == '(') ++open.string_depth;
            if (byte == ')' && --open.string_depth == 0) value_ended(open, false);
            ++i;
        } else if (open.hex_string) {
            if (byte == '>') {
                open.hex_string = false;
                value_ended(open, false);
            }
            ++i;
        } else if (open.comment) {
            open.comment = byte != '\n' && byte != '\r';
            ++i;
        } else if (is_pdf_whitespace(byte)) {
            ++i;
        } else if (byte == '%') {
            open.comment = true;
            ++i;
        } else if (byte == '(') {
            open.string_depth = 1;
            ++i;
        } else if (byte == '[' || (byte == '<' && i + 1 < size && bytes[i + 1] == '<')) {
            if (open.containers.size() >= kMaxClosedValueDepth) return false;
            open.containers.push_back({byte == '<', false});
            i += byte == '<' ? 2 : 1;
        } else if (byte == '<') {
            open.hex_string = true;
            ++i;
        } else if (byte == '>' && i + 1 < size && bytes[i + 1] == '>') {
            close_container(open, true);
            i += 2;
        } else if (byte == ']') {
            close_container(open, false);
            ++i;
        } else if (byte == '/') {
            i = content_keyword_end(bytes, i + 1);
            value_ended(open, true);
        } else if (is_content_delimiter(byte)) {
            ++i;  // a stray ) > { }: no value
        } else {
            i = content_keyword_end(bytes, i);
            value_ended(open, false);
        }
    }
    return true;
}

bool is_complete(const OpenValue& open) {
    return open.containers.empty() && open.string_depth == 0 && !open.hex_string;
}

// What ends everything left open: a line feed (which ends a comment, a name or a number, and
// after a backslash continues the string), the string, then each container from the innermost.
// A dictionary whose last key waits for a value gets null first, unless what was just closed
// inside it (the string, or a container) is that value.
std::string closing_of(const OpenValue& open) {
    std::string text = "\n";
    text.append(open.string_depth, ')');
    if (open.hex_string) text += '>';
    bool value_closed = open.string_depth > 0 || open.hex_string;
    for (auto container = open.containers.rbegin(); container != open.containers.rend(); ++container) {
        if (container->dictionary && container->awaiting_value && !value_closed) text += " null";
        text += container->dictionary ? " >>" : " ]";
        value_closed = true;
    }
    return text;
}

// Whether the content with `closing` and text drawn after it reads as meant: every token and
// inline image before the closing ends within it, and the operators after it are read as they
// are written. What an inline image's end is depends on what follows it, so the whole content is
// read again, with what a writer draws after it.
bool closing_ends_content(std::span<const uint8_t> content, const std::string& closing,
                          const CorColorSpacesByName* named_spaces) {
    std::vector<uint8_t> joined(content.begin(), content.end());
    joined.insert(joined.end(), closing.begin(), closing.end());
    const size_t closed_at = joined.size();
    joined.insert(joined.end(), kDrawnAfter.begin(), kDrawnAfter.end());
    const std::span<const uint8_t> bytes(joined);
    std::string after;
    size_t cursor = 0;
    for (CorContentToken token = skip_content_token(bytes, cursor); token.kind != CorContentTokenKind::end;
         token = skip_content_token(bytes, cursor)) {
        if (token.start < closed_at && token.end > closed_at) return false;
        if (token.start >= closed_at) {
            after += content_token_text(bytes, token);
            after += ' ';
        }
        if (token.kind == CorContentTokenKind::keyword && content_token_text(bytes, token) == "BI") {
            skip_inline_image(bytes, cursor, named_spaces);
            if (cursor > closed_at) return false;
        }
    }
    return after == kDrawnAfterOperators;
}

// Whether the keyword is one the stepper tells of: q, Q, BI, BT, ET, Do, BDC, BMC or EMC.
bool is_stepped_operator(CorContentOp op) {
    using Op = CorContentOp;
    return op == Op::save || op == Op::restore || op == Op::begin_image || op == Op::begin_text ||
           op == Op::end_text || op == Op::draw_object || op == Op::begin_marked || op == Op::begin_marked_props ||
           op == Op::end_marked;
}

// The operand token read onto the run's operand stack as the walk reads it (Do's name).
template <typename E>
void push_operand(CorContentRun<E>& run, const CorContentToken& token) {
    if (token.kind != CorContentTokenKind::operand) return;
    const std::span<const uint8_t> bytes = run.content;
    size_t at = token.start;
    next_content_token(bytes, at, [&run, bytes](size_t start) -> CorPdfValue& {
        return content_walk::push_operand_slot(run, bytes, start);
    });
}

// The operators alone, their operands stepped over: q and Q keep the depth, BDC, BMC and EMC the
// marked-content depth (counted, nothing kept), BI skips its image with the one inline-image
// reader, and Do has the last operand since the operator before it read as its operand (what the
// walk finds on top of its operand stack). The cursor and the last token stay local between the
// operators the consumer is told of (this runs over every page's old content before text is
// inserted, so it is kept lean).
// The consumer needs only the hooks every walk consumer has (CorWalkConsumer): it is told of q, Q,
// BI, BT, ET, Do, BDC, BMC and EMC alone, whose counts the stepper keeps (q in run.unsaved_depth,
// marked content in run.unkept_marked_depth, nothing kept); it may always set run.stopped, and
// finds the last token in run.token, and for Do its operand on the run's operand stack.
template <typename E, CorWalkConsumer Consumer>
void step_operators(CorContentRun<E>& run, Consumer& consumer) {
    using Op = CorContentOp;
    const std::span<const uint8_t> bytes = run.content;
    size_t cursor = run.cursor;
    CorContentToken last = run.token;
    // The operand on top of the walk's operand stack: the last one read since the last keyword. A
    // stray byte and a value that reads as nothing leave it on top, as the walk reads them.
    CorContentToken top_operand{};
    while (true) {
        const CorContentToken token = skip_content_token(bytes, cursor);
        if (token.kind == CorContentTokenKind::end) break;
        last = token;
        if (token.kind == CorContentTokenKind::operand) top_operand = token;
        if (token.kind != CorContentTokenKind::keyword) continue;
        const CorContentToken operand_token = top_operand;
        top_operand = CorContentToken{};
        if (token.end - token.start > 3) continue;
        // Only a keyword starting with q, Q, B, E or D can be one of the nine; the table decides.
        const uint8_t first = bytes[token.start];
        if (first != 'q' && first != 'Q' && first != 'B' && first != 'E' && first != 'D') continue;
        const Op op = content_operator_of(content_token_text(bytes, token));
        if (!is_stepped_operator(op)) continue;
        run.cursor = cursor;
        run.token = token;
        if (op == Op::draw_object) push_operand(run, operand_token);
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
        } else if (op == Op::begin_image) {
            run.image_ended = skip_inline_image(bytes, run.cursor, run.image_spaces);
        }
        consumer.end_operator(run, op);
        if (op == Op::draw_object) content_walk::clear_operands(run);
        cursor = run.cursor;
        if (run.stopped) break;
    }
    run.cursor = cursor;
    run.token = last;
}

struct EndStateEntry {};
using EndStateRun = CorContentRun<EndStateEntry>;

// The consumer of the Forms that the old content draws: each marked-content operator counts in
// the depth of the page's content (`open_marked`), as readers keep one stack for a page and its
// Forms (an EMC with nothing open closes nothing); the Forms the walk enters are followed, and
// nothing else is looked at.
struct FormMarkedScan {
    using MarkedEntry = EndStateEntry;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = false;
    static constexpr bool kReadsText = false;

    size_t& open_marked;

    void begin_operator(EndStateRun&, CorContentOp op) {
        if (op == CorContentOp::begin_marked || op == CorContentOp::begin_marked_props) {
            ++open_marked;
        } else if (op == CorContentOp::end_marked && open_marked > 0) {
            --open_marked;
        }
    }
    void end_operator(EndStateRun&, CorContentOp) {}
    // Past the page's work allowance the walk enters no more: what was counted until then stands.
    void draw_object(EndStateRun& run, const CorDrawnObject& drawn) { walk_form(run, drawn, *this); }
    void paint_pattern(EndStateRun&, const CorPaintedPattern&) {}
    void begin_marked(EndStateRun&, MarkedEntry&, bool) {}
    void end_marked(EndStateRun&, MarkedEntry&, bool) {}
    void limit_reached(EndStateRun&, CorWalkLimit) {}
};
static_assert(CorReadingConsumer<FormMarkedScan>);

// The end state's consumer: q, Q, BI, BT, ET, Do and the marked-content operators are all the end
// state depends on.
struct EndStateScan {
    using MarkedEntry = EndStateEntry;
    using Run = EndStateRun;

    CorContentEndState& state;
    const CorNamedSpacesSource& named_spaces;
    const CorContentResourcesSource& resources_source;
    // What the page's run reads its Do in: the Forms and the objects of the resources, set at the
    // first Do (the run holds it by reference).
    CorContentResources& drawn_resources;
    const CorColorSpacesByName* spaces = nullptr;
    bool spaces_asked = false;
    bool resources_asked = false;

    void begin_operator(Run& run, CorContentOp op) {
        if (op == CorContentOp::restore && run.graphics_depth() == 0) {
            ++state.unmatched_restores;
        } else if (op == CorContentOp::begin_image) {
            if (!spaces_asked && named_spaces) spaces = named_spaces();
            spaces_asked = true;
            run.image_spaces = spaces;
        } else if (op == CorContentOp::begin_text) {
            state.open_text = true;
        } else if (op == CorContentOp::end_text) {
            state.open_text = false;
        }
    }

    void end_operator(Run& run, CorContentOp op) {
        if (op == CorContentOp::draw_object) {
            if (!resources_asked && resources_source) {
                if (const CorContentResources* resources = resources_source()) {
                    drawn_resources.forms = resources->forms;
                    drawn_resources.objects = resources->objects;
                }
            }
            resources_asked = true;
            if (drawn_resources.forms) content_walk::draw_object(run, *this);
            return;
        }
        if (op != CorContentOp::begin_image) return;
        if (!run.image_ended) {
            state.unclosable = "its content ends inside an inline image";
            run.stopped = true;
        }
    }

    // A Form the walk enters: the sequences it leaves open join the page's.
    void draw_object(Run& run, const CorDrawnObject& drawn) {
        FormMarkedScan forms{.open_marked = run.unkept_marked_depth};
        walk_form(run, drawn, forms);
    }
};
static_assert(CorWalkConsumer<EndStateScan>);

}  // namespace

CorContentEndState find_content_end_state(std::span<const uint8_t> content, const CorNamedSpacesSource& named_spaces,
                                          const CorContentResourcesSource& resources) {
    CorContentEndState state;
    CorContentResources drawn_resources;
    EndStateScan scan{.state = state, .named_spaces = named_spaces, .resources_source = resources,
                      .drawn_resources = drawn_resources};
    CorPageWork work;
    EndStateRun run{.content = content, .resources = drawn_resources, .work = work};
    step_operators(run, scan);
    if (!state.unclosable.empty()) return state;
    const CorColorSpacesByName* spaces = scan.spaces;
    const CorContentToken last = run.token;
    state.open_saves = run.graphics_depth();
    state.open_marked = run.marked_depth();
    const bool value = last.kind == CorContentTokenKind::operand || last.kind == CorContentTokenKind::unreadable;
    if (!value || last.end < content.size()) return state;
    const std::span<const uint8_t> open_bytes = content.subspan(last.start);
    OpenValue open;
    if (!scan_open_value(open_bytes, open)) {
        state.unclosable = "its content ends inside values nested too deep to be closed";
        return state;
    }
    if (is_complete(open)) return state;
    state.closing = closing_of(open);
    if (!closing_ends_content(content, state.closing, spaces)) {
        state.closing.clear();
        state.unclosable = "its content ends inside a value that cannot be closed";
    }
    return state;
}

}  // namespace CorExtract
