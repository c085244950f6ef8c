// The content walk's operators: how a run reads its stream's tokens into operands (keeping the
// buffers of array and string operands for reuse), acts on each operator by its family (the
// q/Q stack, text showing, fonts, Do, patterns, marked content, inline images) and calls its
// consumer around it, and the definitions of the entry points that content_walk.h declares. They
// are templates over the consumer, so that the walk is inlined into each consumer's file. This
// header is included at the end of content_walk.h, so a consumer includes that one alone; a file
// that acts on operators with its own stepper (content_end_state.cpp) includes this one too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content_lexing.h"
#include "content/content_walk.h"
#include "content/graphics_state.h"
#include "content/inline_images.h"
#include "content/text_showing.h"
#include "core/font_maps.h"

namespace CorExtract {

// Enough for every ordinary operator, so that the stack of a typical Form run grows no further.
inline constexpr size_t kInitialOperandCapacity = 16;
// Array or string operands kept for reuse; an operator rarely takes more than one of either.
inline constexpr size_t kMaxSpareOperands = 4;

// The one operator table: the operator a keyword names.
CorContentOp content_operator_of(std::string_view keyword);

// What selecting the font named `name` in `fonts` (and `vertical`, when given) sets.
CorFontSelection select_font(const CorFontMaps& fonts, const CorVerticalFontsByName* vertical,
                             const std::string& name);

// Loads what a Do the walk enters draws: the Form's content, decoded as `loading` says (null:
// as loaded); a Form that does not decode strictly becomes `unreadable`.
void load_drawn_form(CorNestedLoading* loading, CorDrawnObject& drawn);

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

// The entry points, as content_walk.h describes them.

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

template <typename E, CorReadingConsumer Consumer>
bool walk_form(const CorContentRun<E>& drawer, const CorDrawnObject& drawn, Consumer& consumer,
               const CorVerticalFontsByName* vertical_fonts) {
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

template <typename E, CorReadingConsumer Consumer>
bool walk_pattern_cell(const CorContentRun<E>& painter, const CorPaintedPattern& painted, Consumer& consumer,
                       const CorVerticalFontsByName* vertical_fonts) {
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
