#include "edit/redact/content_rewriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "content/color_conversion.h"
#include "content/content_lexing.h"
#include "content/content_walk.h"
#include "content/graphics_state.h"
#include "content/page_geometry.h"
#include "content/text_showing.h"
#include "core/dictionary_entry.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "edit/redact/marked_content.h"
#include "edit/redact/operand_writer.h"
#include "edit/redact/pattern_lattice.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// Why a page fails when the walk's work allowance ran out: the rest of its content would be lost,
// and what the Forms or patterns past that point show would stay.
constexpr const char* kOutOfWork = "its content, with the Forms and patterns it draws, takes more work than a page is allowed";

// Text in a clipping mode (Tr 4 to 7) adds its glyphs to the clip, which ET sets; a text object
// that showed none sets no clip at all. One whose clipping glyphs all went therefore leaves this
// in its place after ET: the clip of a path that is a single point, which is empty under any
// matrix (pdftoppm and mutool both paint nothing through it, where a zero-size rectangle or a
// glyph at size 0 still leaves a pixel, or nothing clipped, in one of them).
constexpr std::string_view kEmptyClip = "0 0 m W n";

// One open marked-content sequence. When its properties carry replacement text, `patch_at` and
// `patch_length` locate them in the output, and `replacement` is what goes there if it loses a
// glyph.
struct MarkedSequence {
    bool tracked = false;
    bool lost = false;
    CorPropertyListPlace place;  // where the named property list it uses is written, if any
    size_t forms_from = 0;       // the first of the page's drawn Forms drawn inside it
    size_t patch_at = 0;
    size_t patch_length = 0;
    std::string replacement;
};

// How one stream is rewritten.
struct StreamSettings {
    const CorGlyphIds* forced = nullptr;           // glyphs decided in advance (a Form's final rewrite)
    CorGlyphIds* record = nullptr;                 // receives the ids of what goes (a drawing of a Form)
    const CorFormRedactions* final_forms = nullptr;  // with `forced`: what nested Forms lose
};

// The rewriter of one stream, a consumer of the content walk (content/content_walk.h): the walk
// keeps every state and places every glyph; the rewriter decides each glyph and writes the
// operators it keeps or changes.
struct Rewrite {
    using MarkedEntry = MarkedSequence;
    using Run = CorContentRun<MarkedSequence>;
    static constexpr bool kKeepsOperandPlaces = true;
    static constexpr bool kCanStop = true;
    static constexpr bool kReadsText = true;

    CorRedactionContext& context;
    const StreamSettings& settings;
    CorPdfDocument* document = nullptr;

    std::string out;
    // In the current text object: whether glyphs shown in a clipping mode went, and whether any
    // stays (each adds to the clip that ET sets).
    bool clip_lost = false;
    bool clip_kept = false;
    // The text-showing operator being rewritten: the elements of its kept glyphs, and whether
    // it lost any. A TJ's elements are written out as text each time they reach
    // kMaxValueArrayItems: an array of millions of items costs output bytes in proportion to its
    // own, never elements for all of them.
    std::vector<CorTjElement> elements;
    size_t removed_before = 0;
    bool showing_array = false;
    bool tj_first = true;
    bool tj_any = false;
    std::string tj_line;  // the TJ being rewritten, item by item
    std::optional<CorStringRedaction> string_redaction;  // the string being shown
    size_t removed = 0;  // glyphs and operators this stream (and the Forms it follows) removed
    // The text object being read, for the context's counts: whether one is open (BT, or text
    // shown outside one), and whether it lost a glyph yet.
    bool text_object_open = false;
    bool text_object_lost = false;
    // Whether the stream (or a Form it follows) left out a Do of a Form drawing it: see
    // draw_object.
    bool cut_cycle = false;
    // With the context's instances: where the output names instances, and the original Forms
    // it still draws.
    std::vector<CorInstanceSlot> slots;
    std::set<CorKeptDrawing> kept;
    std::set<int32_t> kept_numbers;

    Rewrite(CorRedactionContext& run_context, const StreamSettings& run_settings, size_t content_size)
        : context(run_context), settings(run_settings), document(run_context.document) {
        // Rewritten content is about as long as the decoded stream (strings in hexadecimal,
        // numbers compacted); reserving it once spares the output the copies of growing.
        out.reserve(content_size + content_size / 2);
    }

    void mark_lost(Run& run) {
        for (MarkedSequence& sequence : run.marked) sequence.lost = true;
    }

    void note_removals(Run& run, size_t count) {
        if (count == 0) return;
        removed += count;
        mark_lost(run);
    }

    // A text object starts (BT, or text shown outside one): counted when the rectangles decide.
    void open_text_object() {
        text_object_open = true;
        text_object_lost = false;
        if (settings.forced == nullptr) ++context.scanned_text_objects;
    }

    void note_text_object_loss(size_t count) {
        if (count == 0 || text_object_lost) return;
        text_object_lost = true;
        if (settings.forced == nullptr) ++context.text_objects_losing_glyphs;
    }

    CorGlyphSelection selection_for(uint64_t string_id) const {
        CorGlyphSelection selection;
        selection.rects = context.rects;
        selection.forced = settings.forced;
        selection.removed = settings.record;
        selection.string_id = string_id;
        return selection;
    }

    // Whether the operator ending at token_end is removed: by the list in a final rewrite, else
    // by `geometric` (the caller's test), in which case a drawing of a Form records it.
    bool operator_removed(size_t token_end, bool geometric) {
        const CorGlyphId id{make_string_id(token_end, kOperatorItem), 0};
        if (settings.forced != nullptr) return std::binary_search(settings.forced->begin(), settings.forced->end(), id);
        if (geometric && settings.record != nullptr) settings.record->push_back(id);
        return geometric;
    }

    // Appends the elements to the items of a TJ line being written into `line` (its "[" already
    // there; `first` tells whether no item has been written since).
    static void append_tj_elements(const Run& run, std::string& line, const std::vector<CorTjElement>& elements,
                                   bool& first) {
        const CorTextState& text = run.state.text;
        for (const CorTjElement& element : elements) {
            if (element.kind == kTjTextSpaceMove) {
                // At font size 0 no TJ number moves the pen: the move is made at size 1.
                if (text.font_name.empty() || text.horizontal_scaling == 0) continue;
                line += "] TJ\n /";
                line += text.font_name;
                line += " 1 Tf\n[";
                append_compact_number(line, -element.number * 1000.0 / (text.horizontal_scaling / 100.0));
                line += "] TJ\n /";
                line += text.font_name;
                write_number_operand(line, text.font_size);
                line += " Tf\n[";
                first = true;
                continue;
            }
            if (!first) line.push_back(' ');
            first = false;
            if (element.kind == kTjString) {
                append_hex_string(line, element.bytes);
            } else {
                append_compact_number(line, element.number);
            }
        }
    }

    void write_tj_line(const Run& run) {
        if (elements.empty()) return;
        out.push_back('[');
        bool first = true;
        append_tj_elements(run, out, elements, first);
        out += "] TJ\n";
    }

    // The operands before `count` as the content has them, with the bytes between them: kept
    // operands are copied, never written anew, so every reader reads them as it read the
    // original (a glued "--5", a name with # escapes, a string in any of its forms).
    void write_operands_before(const Run& run, size_t count) {
        if (count == 0) return;
        out.push_back(' ');
        out.append(reinterpret_cast<const char*>(run.content.data() + run.operand_places[0].start),
                   run.operand_places[count - 1].end - run.operand_places[0].start);
    }

    void write_operand_at(const Run& run, size_t index) {
        const CorOperandPlace& place = run.operand_places[index];
        out.push_back(' ');
        out.append(reinterpret_cast<const char*>(run.content.data() + place.start), place.end - place.start);
    }

    void write_operands_and(const Run& run, std::string_view keyword) {
        write_operands_before(run, run.operand_count);
        write_operator_line(out, keyword);
    }

    // Each glyph the walk places is decided as it is placed; the elements of the string's kept
    // glyphs are added to those of the operator once every glyph was.
    void begin_string(Run& run, const CorShownString& shown) {
        CorGlyphSelection selection = selection_for(make_string_id(shown.token_end, shown.item));
        if (run.drawer == nullptr) selection.kept = context.kept_glyphs;
        if (!text_object_open) open_text_object();
        string_redaction.emplace(shown.bytes, run.state, selection);
    }

    void show_glyph(Run&, const CorPlacedGlyph& glyph) { string_redaction->decide(glyph); }

    void end_string(Run& run, const CorShownString& shown) {
        const size_t count = string_redaction->removed;
        std::vector<CorTjElement> part = string_redaction->finish();
        string_redaction.reset();
        note_removals(run, count);
        note_text_object_loss(count);
        if (run.state.in_text_object && run.state.render_mode >= 4) {
            clip_lost = clip_lost || count > 0;
            clip_kept = clip_kept || (count == 0 && !shown.bytes.empty()) ||
                        std::any_of(part.begin(), part.end(), [](const CorTjElement& element) {
                            return element.kind == kTjString && !element.bytes.empty();
                        });
        }
        if (elements.empty()) {
            elements = std::move(part);
        } else {
            std::move(part.begin(), part.end(), std::back_inserter(elements));
        }
        write_out_long_array(run);
    }

    void text_adjustment(Run& run, double adjustment) {
        elements.push_back(CorTjElement{kTjNumber, {}, adjustment});
        write_out_long_array(run);
    }

    void write_out_long_array(const Run& run) {
        if (!showing_array || elements.size() < kMaxValueArrayItems) return;
        tj_any = true;
        append_tj_elements(run, tj_line, elements, tj_first);
        elements.clear();
    }

    bool lost_glyphs() const { return removed != removed_before; }

    void begin_operator(Run& run, CorContentOp op) {
        switch (op) {
            case CorContentOp::show:
            case CorContentOp::show_array:
            case CorContentOp::next_line_show:
            case CorContentOp::spacing_show:
                elements.clear();
                removed_before = removed;
                showing_array = op == CorContentOp::show_array;
                if (showing_array) {
                    tj_line.assign(1, '[');
                    tj_first = true;
                    tj_any = false;
                }
                return;
            case CorContentOp::end_text:
                append_line(out, "ET");
                if (run.state.in_text_object && clip_lost && !clip_kept) append_line(out, kEmptyClip);
                text_object_open = false;
                return;
            case CorContentOp::end_marked:
                write_operands_and(run, "EMC");
                return;
            default:
                return;
        }
    }

    void end_operator(Run& run, CorContentOp op) {
        switch (op) {
            case CorContentOp::begin_text:
                clip_lost = false;
                clip_kept = false;
                open_text_object();
                append_line(out, "BT");
                return;
            case CorContentOp::end_text:
            case CorContentOp::end_marked:
            case CorContentOp::draw_object:
            case CorContentOp::begin_marked_props:
            case CorContentOp::begin_marked:
                return;  // written before, or by their hooks
            case CorContentOp::next_line:
                append_line(out, "T*");
                return;
            // Text is shown with the current text state inside or outside BT ... ET: viewers draw
            // both, and extraction reports both. An operator that loses no glyph is written as
            // the content has it.
            case CorContentOp::show:
                if (lost_glyphs()) {
                    write_tj_line(run);
                } else {
                    write_operands_and(run, "Tj");
                }
                return;
            case CorContentOp::show_array:
                if (!lost_glyphs()) {
                    write_operands_and(run, "TJ");
                } else if (tj_any || !elements.empty()) {
                    append_tj_elements(run, tj_line, elements, tj_first);
                    out += tj_line;
                    out += "] TJ\n";
                }
                return;
            case CorContentOp::next_line_show:
                if (lost_glyphs()) {
                    append_line(out, "T*");
                    write_tj_line(run);
                } else {
                    write_operands_and(run, "'");
                }
                return;
            case CorContentOp::spacing_show: {
                // The walk shows nothing without two numbers first.
                if (!lost_glyphs()) {
                    write_operands_and(run, "\"");
                    return;
                }
                const size_t count = run.operand_count;
                write_operand_at(run, count - 3);
                write_operator_line(out, "Tw");
                write_operand_at(run, count - 2);
                write_operator_line(out, "Tc");
                append_line(out, "T*");
                write_tj_line(run);
                return;
            }
            case CorContentOp::begin_image: {
                // The image as the content has it, to where the walk ends it, so that the text
                // after it is the text extraction reads.
                const size_t image_end = run.cursor;
                if (image_end > run.previous_end && image_end <= run.content.size()) {
                    out.append(reinterpret_cast<const char*>(run.content.data() + run.previous_end),
                               image_end - run.previous_end);
                    out.push_back('\n');
                }
                return;
            }
            case CorContentOp::mark_point_props:
                mark_point(run);
                return;
            default:
                write_operands_and(run, content_token_text(run.content, run.token));
                return;
        }
    }

    void limit_reached(Run& run, CorWalkLimit limit) {
        switch (limit) {
            case CorWalkLimit::operands:
                // Past the bound operands would be dropped, where readers keep others (some the
                // first ones, some the last): which string an operator shows is no longer one
                // reading.
                fail(run, "its content piles up more than " + std::to_string(kMaxOperandCount) +
                              " operands before an operator");
                return;
            case CorWalkLimit::graphics_state_depth:
                // A state saved past the bound would not come back at its Q, where every reader
                // restores it: glyphs after would be placed elsewhere than they show.
                fail(run, "its content nests q deeper than " + std::to_string(kMaxGraphicsStateDepth) + " levels");
                return;
            case CorWalkLimit::marked_content_depth:
                // Deeper sequences would go untracked: replacement text they hold could outlive
                // the glyphs it stands for.
                fail(run, "its marked content nests deeper than " + std::to_string(kMaxMarkedContentDepth) + " levels");
                return;
            case CorWalkLimit::work:
                fail(run, kOutOfWork);
                return;
        }
    }

    void patch_sequence(const MarkedSequence& sequence) {
        if (!sequence.tracked) return;
        // A page's sequence that drew Forms waits for what those Forms lose over the whole call:
        // other pages' rectangles may take glyphs from them too.
        const size_t forms_to = context.pending.drawn_forms.size();
        if (!sequence.lost && forms_to > sequence.forms_from && settings.forced == nullptr &&
            settings.record == nullptr && context.pending_enabled) {
            context.pending.sequences.push_back(CorPendingSequence{sequence.patch_at, sequence.patch_length,
                                                                   sequence.replacement, sequence.place,
                                                                   sequence.forms_from, forms_to});
            return;
        }
        // Only the streams whose output is kept say how property lists were used: a page's own
        // content, and a Form's final rewrite (a drawing of a Form only records its removals).
        if (sequence.place.holder > 0 && settings.record == nullptr) {
            (sequence.lost ? context.properties.stripped : context.properties.kept).insert(sequence.place);
        }
        if (!sequence.lost || sequence.patch_at + sequence.patch_length > out.size()) return;
        out.replace(sequence.patch_at, sequence.patch_length, sequence.replacement);
        // Sequences waiting further on in the output, and names of instances, move with the
        // replacement.
        const size_t end = sequence.patch_at + sequence.patch_length;
        for (CorInstanceSlot& slot : slots) {
            if (slot.at >= end) slot.at = slot.at + sequence.replacement.size() - sequence.patch_length;
        }
        for (CorPendingSequence& waiting : context.pending.sequences) {
            if (waiting.patch_at >= end) {
                waiting.patch_at = waiting.patch_at + sequence.replacement.size() - sequence.patch_length;
            }
        }
    }

    // The property list named `name` in the resources of the stream, and where in the file it is
    // written (an object of its own, or inline in the dictionary of the object holding it).
    std::string named_property_list(const Run& run, const std::string& name, CorPropertyListPlace& place) {
        int32_t list_object = 0;
        const CorResourceObjects* objects = run.resources.objects.get();
        std::string list =
            objects != nullptr ? find_property_list(*document, objects->properties, name, &list_object) : std::string();
        if (list.empty() || !has_replacement_text(list)) return list;
        // The owner whose resources the stream uses: the Form (or pattern) itself, or whoever
        // draws a Form without resources of its own, up to the page.
        for_each_drawing_stream(run, [&](int32_t number, bool pattern_cell) {
            bool has_resources = false;
            const bool is_page = number < 0;
            const int32_t owner = is_page ? page_object() : number;
            if (owner >= 1 && locate_property_list(*document, owner, is_page, name, place, has_resources)) return false;
            place = CorPropertyListPlace{};
            return !has_resources && !pattern_cell;
        });
        if (place.holder < 1 && list_object > 0) place = CorPropertyListPlace{list_object, {}};
        return list;
    }

    CorVerticalFontCache* vertical_cache() const {
        return context.form_contents != nullptr ? &context.form_contents->vertical_fonts : nullptr;
    }

    int32_t page_object() const {
        if (document == nullptr || context.page_index < 0 ||
            static_cast<size_t>(context.page_index) >= document->page_objects.size()) {
            return 0;
        }
        return document->page_objects[static_cast<size_t>(context.page_index)];
    }

    // The property list that the last operand names or holds, and where it is in the output
    // once written.
    void begin_marked(Run& run, MarkedSequence& sequence, bool with_properties) {
        sequence.forms_from = context.pending.drawn_forms.size();
        const size_t count = run.operand_count;
        if (with_properties && count > 0) {
            const CorPdfValue& properties = run.operands[count - 1];
            write_operands_before(run, count - 1);
            const size_t at = out.size();
            write_operand_at(run, count - 1);
            std::string list;
            CorPropertyListPlace place;
            if (properties.kind == kValueDictionary) {
                list = properties.dict_text;
            } else if (properties.kind == kValueName && document != nullptr) {
                list = named_property_list(run, properties.name, place);
            }
            if (!list.empty() && has_replacement_text(list)) {
                sequence.tracked = true;
                sequence.place = std::move(place);
                sequence.patch_at = at;
                sequence.patch_length = out.size() - at;
                sequence.replacement = " " + remove_replacement_text(list);
            }
            write_operator_line(out, "BDC");
        } else {
            write_operands_and(run, with_properties ? "BDC" : "BMC");
        }
    }

    // EMC (written before), or the stream's end: sequences the stream never closed lose their
    // properties as well when they lost a glyph.
    void end_marked(Run& run, MarkedSequence& sequence, bool closed) {
        patch_sequence(sequence);
        if (closed && sequence.lost && !run.marked.empty()) run.marked.back().lost = true;
    }

    // A marked point whose properties give replacement text at the current text position: that
    // text goes when the position lies in a rectangle.
    void mark_point(Run& run) {
        const size_t count = run.operand_count;
        const CorPdfValue* properties = count > 0 ? &run.operands[count - 1] : nullptr;
        std::string list;
        CorPropertyListPlace place;
        if (properties != nullptr && properties->kind == kValueDictionary) {
            list = properties->dict_text;
        } else if (properties != nullptr && properties->kind == kValueName && document != nullptr) {
            list = named_property_list(run, properties->name, place);
        }
        if (list.empty() || !has_replacement_text(list)) {
            write_operands_and(run, "DP");
            return;
        }
        CorMatrix point_space;
        multiply_matrix(run.state.text.tm, run.state.ctm, point_space);
        const CorRect point{point_space.e, point_space.f, point_space.e, point_space.f};
        const bool goes = operator_removed(run.token.end, box_meets_rects(point));
        if (place.holder > 0 && settings.record == nullptr) {
            (goes ? context.properties.stripped : context.properties.kept).insert(place);
        }
        if (!goes) {
            write_operands_and(run, "DP");
            return;
        }
        note_removals(run, 1);
        write_operands_before(run, count - 1);
        out += " " + remove_replacement_text(list);
        write_operator_line(out, "DP");
    }

    // XObject `number` as the document has it, for what the walk does not enter (an XObject the
    // Form maps left out, a Form too deep or drawn inside itself): whether it is a Form at all,
    // and where its box lies.
    bool resolve_unentered_form(const Run& run, int32_t number, CorRect& box) {
        if (document == nullptr || number < 1) return false;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
        // The dictionary the object reader walked, as the Form loader reads it.
        const std::string& dict = object->dict_text;
        if (get_name_value(*document, dict, "/Subtype") != "Form") return false;
        CorMatrix matrix;
        std::string array;
        if (get_array_value(*document, dict, "/Matrix", array)) parse_matrix_array(array, matrix);
        CorRect bbox;
        if (!get_array_value(*document, dict, "/BBox", array) || !parse_rect_array(array, bbox)) {
            // Without a readable box the Form may cover anything.
            box = kEverywhere;
            return true;
        }
        box = transform_rect_bounds(CorRect{std::min(bbox.x0, bbox.x1), std::min(bbox.y0, bbox.y1),
                                             std::max(bbox.x0, bbox.x1), std::max(bbox.y0, bbox.y1)},
                                     form_space(run, matrix));
        return true;
    }

    bool box_meets_rects(const CorRect& box) const {
        for (const CorRect& rect : context.rects) {
            if (rects_touch(box, rect)) return true;
        }
        return false;
    }

    void fail(Run& run, std::string why) {
        if (context.failure.empty()) context.failure = std::move(why);
        run.stopped = true;
    }

    // The resources a Form takes from the stream `run` reads: "" when its dictionary has its own.
    std::string inherited_resources(const Run& run, int32_t form_number) const {
        if (document == nullptr || form_number < 1 || !run.resources.objects) return {};
        const std::shared_ptr<const CorPdfObject> form = load_object_shared(*document, form_number);
        if (find_dictionary_entry(form->dict_text, "Resources").kind != CorContentsEntryKind::absent) return {};
        return run.resources.objects->text;
    }

    // Notes that the output draws the original XObject `number` as it is; each once per stream.
    void keep_drawing(const Run& run, int32_t number) {
        if (context.instances == nullptr || settings.forced != nullptr || document == nullptr) return;
        if (number < 1 || !kept_numbers.insert(number).second) return;
        kept.insert(CorKeptDrawing{number, inherited_resources(run, number)});
    }

    // Writes the Do of an instance: its name operand is a slot, named once the call is done.
    void write_instance_do(const Run& run, size_t instance) {
        const size_t count = run.operand_count;
        if (count > 0) write_operands_before(run, count - 1);
        const size_t at = out.size();
        if (count > 0) write_operand_at(run, count - 1);
        slots.push_back(CorInstanceSlot{at, out.size() - at, instance});
        write_operator_line(out, "Do");
    }

    void draw_object(Run& run, const CorDrawnObject& drawn);
    void draw_form(Run& run, const CorDrawnObject& drawn);
    void draw_form_instance(Run& run, const CorDrawnObject& drawn);
    void paint_pattern(Run& run, const CorPaintedPattern& painted);
};
static_assert(CorPlaceKeepingConsumer<Rewrite>);

// The stream of `start` rewritten by `rewrite` from its start, with a page's work allowance. With
// checked Form contents the walk decodes what it enters strictly, and reads pattern cells when the
// rewrite follows them (a page's rewrite with rectangles).
void rewrite_walk(CorWalkStart start, Rewrite& rewrite) {
    CorRedactionContext& context = rewrite.context;
    CorNestedLoading loading;
    if (context.form_contents != nullptr && context.document != nullptr && context.forms != nullptr) {
        loading.decoding = CorNestedDecoding::strict;
        loading.strict_content = [&context](int32_t number, std::string& reason) {
            return load_form_content_strictly(*context.document, number, *context.form_contents, reason);
        };
        if (rewrite.settings.forced == nullptr && !context.rects.empty()) loading.document = context.document;
    }
    start.loading = &loading;
    CorPageWork work;
    walk_content(start, work, rewrite);
}

void Rewrite::draw_object(Run& run, const CorDrawnObject& drawn) {
    const size_t token_end = run.token.end;
    const CorFormXObject* form = drawn.form;

    if (settings.forced != nullptr) {
        // A Form's final rewrite: nested Forms are rewritten on their own; a Do that a drawing
        // dropped goes.
        if (operator_removed(token_end, false)) {
            note_removals(run, 1);
            return;
        }
        if (form != nullptr && settings.final_forms != nullptr && drawn.descent != CorDescent::inside_itself &&
            form_loses_anything(*settings.final_forms, form->object_number)) {
            mark_lost(run);
        }
        write_operands_and(run, "Do");
        return;
    }

    // A Form drawn inside itself: readers stop there and draw nothing. Drawn from an instance,
    // the Form would no longer be a repeat of what draws it (the instance is another object),
    // and readers would go on into it, showing text they never showed: so in a drawing that
    // gets instances, the Do goes, and every Form of the chain is drawn from an instance that
    // stops where readers stopped.
    if (context.instances != nullptr && run.depth > 0 && drawn.descent == CorDescent::inside_itself) {
        cut_cycle = true;
        return;
    }

    // A Form whose data does not decode (the walk decodes strictly for a page's rewrite) cannot be
    // rewritten: it stays only where it cannot show anything a rectangle takes.
    if (drawn.descent == CorDescent::unreadable) {
        CorRect box;
        if (!resolve_unentered_form(run, drawn.object_number, box) || box_meets_rects(box)) {
            fail(run, "Form XObject " + std::to_string(form->object_number) + " cannot be read: " + drawn.reason);
            return;
        }
        keep_drawing(run, form->object_number);
        write_operands_and(run, "Do");
        return;
    }

    if (drawn.descent == CorDescent::enter && context.forms != nullptr) {
        const std::shared_ptr<const std::vector<uint8_t>>& content = drawn.content;
        if (content->empty()) {
            keep_drawing(run, form->object_number);
            write_operands_and(run, "Do");
            return;
        }
        if (context.instances != nullptr) {
            draw_form_instance(run, drawn);
        } else {
            draw_form(run, drawn);
        }
        return;
    }

    // Not entered: an image, a Form past the nesting depth, a Form drawn again inside itself,
    // one the loader left out (its work budget), or a name that resolves to nothing. A Form
    // among them whose box meets a rectangle could show text there: its Do goes.
    CorRect box;
    const bool meets = !context.rects.empty() && context.forms != nullptr &&
                       resolve_unentered_form(run, drawn.object_number, box) && box_meets_rects(box);
    if (operator_removed(token_end, meets)) {
        note_removals(run, 1);
        return;
    }
    keep_drawing(run, drawn.object_number);
    write_operands_and(run, "Do");
}

// One drawing of a Form that is rewritten once for all its drawings: what it loses is recorded.
void Rewrite::draw_form(Run& run, const CorDrawnObject& drawn) {
    const CorFormXObject& form = *drawn.form;
    const std::shared_ptr<const std::vector<uint8_t>>& content = drawn.content;
    CorFormRedaction& entry = form_redaction_entry(*context.forms, form, content);
    if (!entry.drawer_known) {
        entry.drawer_known = true;
        entry.drawer_page = context.page_index;
        for_each_drawing_stream(run, [&entry](int32_t number, bool) {
            if (number >= 0) entry.drawer_forms.insert(entry.drawer_forms.begin(), number);
            return true;
        });
        if (document != nullptr && form.resources->objects) {
            entry.vertical = load_vertical_fonts(*document, form.resources->objects->fonts, vertical_cache());
        }
    }
    StreamSettings nested;
    nested.record = &entry.removed;
    Rewrite drawing(context, nested, content->size());
    const bool entered = walk_form(run, drawn, drawing, &entry.vertical);
    compact_form_redaction(entry);
    if (!entered) fail(run, kOutOfWork);
    if (!context.failure.empty()) {
        run.stopped = true;
        return;
    }
    note_removals(run, drawing.removed);
    if (settings.record == nullptr && context.pending_enabled && !run.marked.empty()) {
        context.pending.drawn_forms.push_back(form.object_number);
    }
    write_operands_and(run, "Do");
}

// One drawing of a Form, rewritten on its own: when it loses nothing the Do keeps naming the
// original; otherwise it names an instance holding the rewrite.
void Rewrite::draw_form_instance(Run& run, const CorDrawnObject& drawn) {
    const CorFormXObject& form = *drawn.form;
    const std::vector<uint8_t>& content = *drawn.content;
    const auto [vertical, fresh] = context.form_vertical_fonts.try_emplace(form.object_number);
    if (fresh && document != nullptr && form.resources->objects) {
        vertical->second = load_vertical_fonts(*document, form.resources->objects->fonts, vertical_cache());
    }
    StreamSettings nested;
    Rewrite drawing(context, nested, content.size());
    if (!walk_form(run, drawn, drawing, &vertical->second)) fail(run, kOutOfWork);
    if (!context.failure.empty()) {
        run.stopped = true;
        return;
    }
    if (drawing.removed == 0 && !drawing.cut_cycle) {
        keep_drawing(run, form.object_number);
        write_operands_and(run, "Do");
        return;
    }
    note_removals(run, drawing.removed);
    cut_cycle = cut_cycle || drawing.cut_cycle;
    CorFormInstance instance;
    instance.form_number = form.object_number;
    instance.content = std::move(drawing.out);
    instance.slots = std::move(drawing.slots);
    instance.kept = std::move(drawing.kept);
    instance.inherited_resources = inherited_resources(run, form.object_number);
    int64_t bytes = static_cast<int64_t>(instance.content.size() + instance.inherited_resources.size());
    for (const CorKeptDrawing& inner : instance.kept) bytes += static_cast<int64_t>(inner.inherited_resources.size());
    const size_t count = context.instances->list.size();
    const size_t index = context.instances->add(std::move(instance));
    if (index == count) {
        context.instance_bytes_left -= bytes;
        if (context.instance_bytes_left < 0) {
            fail(run, "its Forms would need too many rewritten copies");
            return;
        }
    }
    write_instance_do(run, index);
}

// A tiling pattern paints its cell's content at every step of a lattice over whatever it fills,
// text included (see pattern_lattice.h): the cell is rewritten in pattern space, where the walk
// places it, against the rectangles brought there from every step that reaches its box. Forms
// it draws are not entered, and go where their box meets those rectangles.
void Rewrite::paint_pattern(Run& run, const CorPaintedPattern& painted) {
    if (settings.forced != nullptr || context.forms == nullptr || context.rects.empty() || document == nullptr) return;
    // The walk loads the cell of a pattern it enters (none when it is no tiling pattern).
    if (painted.descent != CorDescent::enter || painted.cell == nullptr) return;
    const int32_t number = painted.object_number;
    CorPatternCell& cell = *painted.cell;
    const CorTilingPattern& pattern = cell.pattern;
    const std::shared_ptr<const std::vector<uint8_t>>& content = cell.content;
    if (!content) {
        fail(run, "pattern " + std::to_string(number) + " cannot be read: " + cell.reason);
        return;
    }
    if (content->empty()) return;
    const std::vector<CorRect> tiles = pattern_lattice_tiles(context.rects, pattern_space(run, pattern.matrix),
                                                             pattern.box, pattern.step_x, pattern.step_y);
    if (tiles.empty()) return;

    // What the cell loses is recorded under the pattern, made when the pattern is first met, with
    // the resources the walk read the cell in.
    auto known = context.forms->find(number);
    if (known == context.forms->end()) {
        CorFormXObject record;
        record.object_number = number;
        record.resources = pattern_cell_resources(run.loading, cell);
        CorFormRedaction& created = form_redaction_entry(*context.forms, record, content);
        created.drawer_known = true;
        created.vertical = load_vertical_fonts(*document, record.resources->objects->fonts, vertical_cache());
        known = context.forms->find(number);
    }
    CorFormRedaction& entry = known->second;
    StreamSettings nested;
    nested.record = &entry.removed;
    const std::span<const CorRect> page_rects = context.rects;
    context.rects = tiles;
    Rewrite cell_rewrite(context, nested, content->size());
    const bool entered = walk_pattern_cell(run, painted, cell_rewrite, &entry.vertical);
    context.rects = page_rects;
    compact_form_redaction(entry);
    if (!entered) fail(run, kOutOfWork);
    if (!context.failure.empty()) run.stopped = true;
}

}  // namespace

std::string rewrite_page_stream(CorRedactionContext& context, std::span<const uint8_t> content, const CorMatrix& ctm,
                                const CorContentResources& resources, const CorVerticalFontsByName* vertical,
                                std::vector<CorInstanceSlot>* slots, std::set<CorKeptDrawing>* kept) {
    const StreamSettings settings;
    Rewrite rewrite(context, settings, content.size());
    rewrite_walk({.content = content, .resources = resources, .vertical_fonts = vertical, .ctm = ctm}, rewrite);
    if (slots != nullptr) *slots = std::move(rewrite.slots);
    if (kept != nullptr) *kept = std::move(rewrite.kept);
    return std::move(rewrite.out);
}

std::string rewrite_stream_with_removals(const CorFormRewriteRequest& request) {
    CorRedactionContext context;
    context.document = request.form_number > 0 ? request.document : nullptr;
    context.page_index = request.drawer_page;
    // Where the Form was drawn: the page (when known), then the Forms between, so that a Form
    // without resources of its own finds its property lists where its drawing did.
    std::vector<int32_t> drawn_by;
    if (request.drawer_page >= 0) drawn_by.push_back(-1);
    drawn_by.insert(drawn_by.end(), request.drawer_forms.begin(), request.drawer_forms.end());
    StreamSettings settings;
    settings.forced = request.removals;
    settings.final_forms = request.all;
    Rewrite rewrite(context, settings, request.content.size());
    rewrite_walk({.content = request.content, .resources = *request.resources, .vertical_fonts = request.vertical,
                  .form_number = request.form_number, .drawn_by = drawn_by},
                 rewrite);
    if (request.properties != nullptr) request.properties->merge(context.properties);
    return std::move(rewrite.out);
}

std::string rewrite_content_stream(std::span<const uint8_t> content, const CorMatrix& ctm,
                                   std::span<const CorRect> rects, const CorFontMaps& maps,
                                   const std::shared_ptr<const CorFormXObjectsByName>& forms,
                                   ReplacedStreamMap* replaced_streams, int32_t depth) {
    CorFormRedactions recorded;
    CorRedactionContext context;
    context.rects = rects;
    context.forms = &recorded;
    CorContentResources resources;
    resources.fonts = maps;
    resources.forms = forms;
    const StreamSettings settings;
    Rewrite rewrite(context, settings, content.size());
    rewrite_walk({.content = content, .resources = resources, .ctm = ctm, .depth = depth}, rewrite);
    if (replaced_streams != nullptr) {
        normalize_form_redactions(recorded);
        for (const auto& [number, form] : recorded) {
            if (number > 0) (*replaced_streams)[number] = rewrite_redacted_form(form, recorded, nullptr);
        }
    }
    return std::move(rewrite.out);
}

}  // namespace CorExtract
