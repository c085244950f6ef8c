#include "content/content_interpreter.h"

#include <vector>

#include "content/content_walk.h"
#include "content/form_xobjects.h"
#include "content/text_strings.h"

namespace CorExtract {
namespace {

// Text extraction as a consumer of the content walk: placed glyphs become characters of the
// assembler, ActualText of marked content takes the place of their own text, and every Form the
// walk enters is followed.
struct TextExtraction {
    using MarkedEntry = CorMarkedContentEntry;
    using Run = CorContentRun<MarkedEntry>;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = false;
    static constexpr bool kReadsText = true;

    CorTextAssembler& assembler;

    void flush_active_actual_text(Run& run) {
        if (CorMarkedContentEntry* active = find_active_actual_text(run.marked)) {
            flush_actual_text_entry(run.state, assembler, *active);
        }
    }

    void begin_operator(Run&, CorContentOp) {}

    void end_operator(Run& run, CorContentOp op) {
        if (op == CorContentOp::begin_text) {
            mark_text_object(assembler);
        } else if (op == CorContentOp::mark_point_props) {
            flush_active_actual_text(run);
            std::vector<int32_t> text = actual_text_from_operands(operand_stack(run));
            emit_codepoint_run(run.state, assembler, text);
        }
    }

    // Each placed glyph's text is decoded and tested against the clip; the string's glyphs go to
    // the assembler once it is placed.
    void begin_string(Run& run, const CorShownString&) { begin_text_string(run.work); }
    void show_glyph(Run& run, const CorPlacedGlyph& glyph) { add_shown_glyph(run.state, run.work, glyph); }
    void end_string(Run& run, const CorShownString&) { emit_shown_string(run.state, run.marked, assembler, run.work); }
    void text_adjustment(Run&, double) {}

    // Every Form the walk enters is read; extraction reads no pattern's cell.
    void draw_object(Run& run, const CorDrawnObject& drawn) { walk_form(run, drawn, *this); }
    void paint_pattern(Run&, const CorPaintedPattern&) {}

    // Text of an open sequence goes out before a sequence with properties starts.
    void begin_marked(Run& run, MarkedEntry& entry, bool with_properties) {
        if (!with_properties) return;
        flush_active_actual_text(run);
        entry = make_actual_text_entry(actual_text_from_operands(operand_stack(run)));
    }

    // ActualText of sequences the stream never closed still belongs to the page; once the
    // page's work is used up nothing more is added.
    void end_marked(Run& run, MarkedEntry& entry, bool closed) {
        if (!closed && run.work.exhausted()) return;
        flush_actual_text_entry(run.state, assembler, entry);
    }

    void limit_reached(Run&, CorWalkLimit) {}
};
static_assert(CorReadingConsumer<TextExtraction>);

}  // namespace

void interpret_content(std::span<const uint8_t> content, CorTextAssembler& assembler,
                       const CorContentResources& resources, const CorPageBoxes* page_boxes, CorPageWork* work) {
    CorPageWork own_work;
    TextExtraction extraction{assembler};
    walk_content(CorWalkStart{.content = content, .resources = resources, .page_boxes = page_boxes},
                 work ? *work : own_work, extraction);
}

}  // namespace CorExtract
