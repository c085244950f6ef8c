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
#include "content/page_resources.h"
#include "content/resource_fonts.h"
#include "content/text_showing.h"
#include "core/dictionary_entry.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/font_resources.h"
#include "edit/redact/marked_content.h"
#include "edit/redact/operand_writer.h"
#include "edit/redact/pattern_lattice.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// Text in a clipping mode (Tr 4 to 7) adds its glyphs to the clip, which ET sets; a text object
// that showed none sets no clip at all. One whose clipping glyphs all went therefore leaves this
// in its place after ET: the clip of a path that is a single point, which is empty under any
// matrix (pdftoppm and mutool both paint nothing through it, where a zero-size rectangle or a
// glyph at size 0 still leaves a pixel, or nothing clipped, in one of them).
constexpr std::string_view kEmptyClip = "0 0 m W n";

// The resources dictionary of the stream being rewritten, found on first need.
struct Scope {
    const Scope* parent = nullptr;
    int32_t form_number = -1;  // -1: the page itself
    bool own_resources_only = false;
    mutable bool known = false;
    mutable std::string resources;
};

const std::string& scope_resources(CorPdfDocument& document, int32_t page_index, const Scope& scope) {
    if (scope.known) return scope.resources;
    scope.known = true;
    if (scope.form_number < 0) {
        scope.resources = find_page_resources(document, page_index);
        return scope.resources;
    }
    const std::shared_ptr<const CorPdfObject> form = load_object_shared(document, scope.form_number);
    const std::string parent =
        scope.parent != nullptr && !scope.own_resources_only ? scope_resources(document, page_index, *scope.parent) : "";
    scope.resources = find_xobject_resources(document, form->dict_text, parent);
    return scope.resources;
}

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

// Redaction's walks are bounded by their own limits (Form work, instance bytes, operand and
// nesting bounds, which fail the page), never cut short: a page rewritten in part would lose the
// rest of its content.
constexpr int64_t kUnlimitedWork = INT64_MAX / 2;

// How one stream is rewritten.
struct StreamSettings {
    const Scope* scope = nullptr;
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
    size_t removed = 0;  // glyphs and operators this stream (and the Forms it follows) removed
    // The text object being read, for the context's counts: whether one is open (BT, or text
    // shown outside one), and whether it lost a glyph yet.
    bool text_object_open = false;
    bool text_object_lost = false;
    // Whether the stream (or a Form it follows) left out a Do of a Form drawing it: see
    // draw_object.
    bool cut_cycle = false;
    std::set<int32_t> followed_patterns;  // tiling patterns this stream has followed
    // With the context's instances: where the output names instances, and the original Forms
    // it still draws.
    std::vector<CorInstanceSlot> slots;
    std::set<CorKeptDrawing> kept;
    std::set<int32_t> kept_numbers;
    mutable std::optional<CorResourceRefs> xobject_names;  // of the stream's resources, read once
    std::optional<CorResourceRefs> pattern_names;          // likewise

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

    // The elements of the string's kept glyphs are added to those of the operator.
    void show_string(Run& run, const CorShownString& shown) {
        size_t count = 0;
        CorGlyphSelection selection = selection_for(make_string_id(shown.token_end, shown.item));
        if (run.drawer == nullptr) selection.kept = context.kept_glyphs;
        if (!text_object_open) open_text_object();
        std::vector<CorTjElement> part = redact_glyphs(shown.bytes, run.state, run.work, selection, &count);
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
            case CorContentOp::fill_color_n:
            case CorContentOp::stroke_color_n:
                if (const CorPdfValue* name = typed_operand(run, 0, kValueName)) follow_pattern(run, name->name);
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
    std::string named_property_list(const std::string& name, CorPropertyListPlace& place) {
        int32_t list_object = 0;
        std::string list = find_property_list(*document, scope_resources(*document, context.page_index, *settings.scope),
                                              name, &list_object);
        if (list.empty() || !has_replacement_text(list)) return list;
        // The owner whose resources the stream uses: the Form itself, or whoever draws a Form
        // without resources of its own, up to the page.
        for (const Scope* scope = settings.scope; scope != nullptr; scope = scope->parent) {
            bool has_resources = false;
            const bool is_page = scope->form_number < 0;
            const int32_t owner = is_page ? page_object() : scope->form_number;
            if (owner >= 1 && locate_property_list(*document, owner, is_page, name, place, has_resources)) break;
            place = CorPropertyListPlace{};
            if (has_resources || scope->own_resources_only) break;
        }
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
                list = named_property_list(properties.name, place);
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
            list = named_property_list(properties->name, place);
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

    // The Form named `name` as the document has it, for XObjects the Form maps left out: its
    // placement, and whether it is a Form at all.
    bool resolve_unlisted_form(const Run& run, const std::string& name, CorRect& box) {
        const int32_t number = xobject_number(name);
        if (number < 1) return false;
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
        CorMatrix placement;
        multiply_matrix(matrix, run.state.ctm, placement);
        box = transform_rect_bounds(CorRect{std::min(bbox.x0, bbox.x1), std::min(bbox.y0, bbox.y1),
                                             std::max(bbox.x0, bbox.x1), std::max(bbox.y0, bbox.y1)},
                                     placement);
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

    // The resources a Form takes from this stream: "" when its dictionary has its own.
    std::string inherited_resources(int32_t form_number) const {
        if (document == nullptr || form_number < 1) return {};
        const std::shared_ptr<const CorPdfObject> form = load_object_shared(*document, form_number);
        if (find_dictionary_entry(form->dict_text, "Resources").kind != CorContentsEntryKind::absent) return {};
        return scope_resources(*document, context.page_index, *settings.scope);
    }

    // The object the stream's resources name `name` as an XObject; 0 when none.
    int32_t xobject_number(const std::string& name) const {
        if (document == nullptr) return 0;
        if (!xobject_names) {
            xobject_names = parse_resource_refs(
                find_xobject_dictionary(*document, scope_resources(*document, context.page_index, *settings.scope)));
        }
        const auto found = xobject_names->find(name);
        return found == xobject_names->end() ? 0 : found->second;
    }

    // Whether Form `form_number` is one of the Forms drawing this stream: readers draw nothing
    // for a Form drawn again inside itself.
    bool on_drawing_chain(int32_t form_number) const {
        for (const Scope* scope = settings.scope; form_number >= 1 && scope != nullptr; scope = scope->parent) {
            if (scope->form_number == form_number) return true;
        }
        return false;
    }

    // Notes that the output draws the original Form `form_number` (or XObject named `name`,
    // when the number is not known) as it is; each Form once per stream.
    void keep_drawing(int32_t form_number, const std::string& name) {
        if (context.instances == nullptr || settings.forced != nullptr || document == nullptr) return;
        if (form_number >= 1 && kept_numbers.contains(form_number)) return;
        if (form_number < 1) form_number = xobject_number(name);
        if (form_number < 1) return;
        if (!kept_numbers.insert(form_number).second) return;
        kept.insert(CorKeptDrawing{form_number, inherited_resources(form_number)});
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

    void draw_object(Run& run, const CorPdfValue* name_token, const CorFormXObject* form);
    void draw_form_instance(Run& run, const CorFormXObject& form,
                            const std::shared_ptr<const std::vector<uint8_t>>& content, const std::string& name);
    void follow_pattern(Run& run, const std::string& name);
};
static_assert(CorPlaceKeepingConsumer<Rewrite>);

// The stream of `run` rewritten by `rewrite` from its start.
void rewrite_walk(const CorWalkStart& start, Rewrite& rewrite) {
    CorPageWork work;
    work.work_left = kUnlimitedWork;
    walk_content(start, work, rewrite);
}

void Rewrite::draw_object(Run& run, const CorPdfValue* name_token, const CorFormXObject* form) {
    const std::string name = name_token != nullptr ? name_token->name : std::string();
    const size_t token_end = run.token.end;

    if (settings.forced != nullptr) {
        // A Form's final rewrite: nested Forms are rewritten on their own; a Do that a drawing
        // dropped goes.
        if (operator_removed(token_end, false)) {
            note_removals(run, 1);
            return;
        }
        if (form != nullptr && settings.final_forms != nullptr && !on_drawing_chain(form->object_number) &&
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
    if (context.instances != nullptr && run.depth > 0 &&
        on_drawing_chain(form != nullptr ? form->object_number : xobject_number(name))) {
        cut_cycle = true;
        return;
    }
    // Elsewhere a Form drawn again inside itself is a Do that is not followed (the loader's maps
    // may hold a Form that draws them).
    if (form != nullptr && on_drawing_chain(form->object_number)) form = nullptr;

    const bool followable = form != nullptr && form_is_followable(run, *form) && context.forms != nullptr;
    if (followable) {
        std::shared_ptr<const std::vector<uint8_t>> content = form->content;
        if (context.form_contents != nullptr && document != nullptr) {
            std::string reason;
            content = load_form_content_strictly(*document, form->object_number, *context.form_contents, reason);
            if (!content) {
                CorRect box;
                if (!resolve_unlisted_form(run, name, box) || box_meets_rects(box)) {
                    fail(run, "Form XObject " + std::to_string(form->object_number) + " cannot be read: " + reason);
                    return;
                }
                keep_drawing(form->object_number, name);
                write_operands_and(run, "Do");
                return;
            }
        }
        if (content->empty()) {
            keep_drawing(form->object_number, name);
        } else {
            const int64_t cost = form_run_cost(content->size());
            if (context.form_work_left < cost) {
                fail(run, "its Forms draw one another too often to be followed");
                return;
            }
            context.form_work_left -= cost;
            if (context.instances != nullptr) {
                draw_form_instance(run, *form, content, name);
                return;
            }
            CorFormRedaction& entry = form_redaction_entry(*context.forms, *form, content);
            Scope scope;
            scope.parent = settings.scope;
            scope.form_number = form->object_number;
            if (!entry.drawer_known) {
                entry.drawer_known = true;
                entry.drawer_page = context.page_index;
                for (const Scope* drawer = settings.scope; drawer != nullptr; drawer = drawer->parent) {
                    if (drawer->form_number >= 0) entry.drawer_forms.insert(entry.drawer_forms.begin(), drawer->form_number);
                }
                if (document != nullptr) {
                    entry.vertical = load_vertical_fonts(*document, scope_resources(*document, context.page_index, scope),
                                                         vertical_cache());
                }
            }
            StreamSettings nested;
            nested.scope = &scope;
            nested.record = &entry.removed;
            Rewrite drawing(context, nested, content->size());
            walk_nested(run,
                        CorNestedStream{.content = *content, .resources = *form->resources,
                                        .vertical_fonts = &entry.vertical, .object_number = form->object_number,
                                        .matrix = form->matrix},
                        drawing);
            compact_form_redaction(entry);
            if (!context.failure.empty()) {
                run.stopped = true;
                return;
            }
            note_removals(run, drawing.removed);
            if (settings.record == nullptr && context.pending_enabled && !run.marked.empty()) {
                context.pending.drawn_forms.push_back(form->object_number);
            }
        }
        write_operands_and(run, "Do");
        return;
    }

    // Not followed: an image, a Form past the nesting depth, a Form drawn again inside itself,
    // one the loader left out (its work budget), or a name that resolves to nothing. A Form
    // among them whose box meets a rectangle could show text there: its Do goes.
    CorRect box;
    const bool meets = !context.rects.empty() && context.forms != nullptr &&
                       resolve_unlisted_form(run, name, box) && box_meets_rects(box);
    if (operator_removed(token_end, meets)) {
        note_removals(run, 1);
        return;
    }
    keep_drawing(form != nullptr ? form->object_number : 0, name);
    write_operands_and(run, "Do");
}

// One drawing of a Form, rewritten on its own: when it loses nothing the Do keeps naming the
// original; otherwise it names an instance holding the rewrite.
void Rewrite::draw_form_instance(Run& run, const CorFormXObject& form,
                                 const std::shared_ptr<const std::vector<uint8_t>>& content, const std::string& name) {
    Scope scope;
    scope.parent = settings.scope;
    scope.form_number = form.object_number;
    const auto [vertical, fresh] = context.form_vertical_fonts.try_emplace(form.object_number);
    if (fresh && document != nullptr) {
        vertical->second =
            load_vertical_fonts(*document, scope_resources(*document, context.page_index, scope), vertical_cache());
    }
    StreamSettings nested;
    nested.scope = &scope;
    Rewrite drawing(context, nested, content->size());
    walk_nested(run,
                CorNestedStream{.content = *content, .resources = *form.resources, .vertical_fonts = &vertical->second,
                                .object_number = form.object_number, .matrix = form.matrix},
                drawing);
    if (!context.failure.empty()) {
        run.stopped = true;
        return;
    }
    if (drawing.removed == 0 && !drawing.cut_cycle) {
        keep_drawing(form.object_number, name);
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
    instance.inherited_resources = inherited_resources(form.object_number);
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
// text included. Where the fill lies is not tracked here, so a glyph of the cell goes when any
// of its copies, at any step, meets a rectangle (like a Form drawn several times, the pattern
// loses it wherever it is painted). The cell is rewritten in pattern space against the
// rectangles brought there and repeated over the steps that reach its box; Forms it draws
// are not followed, and go where their box meets those rectangles.
void Rewrite::follow_pattern(Run& run, const std::string& name) {
    if (settings.forced != nullptr || context.forms == nullptr || context.rects.empty() || document == nullptr) return;
    if (run.depth + 1 > kMaxFormDepth) return;
    if (!pattern_names) {
        std::string patterns;
        get_dict_value(*document, scope_resources(*document, context.page_index, *settings.scope), "/Pattern", patterns);
        pattern_names = parse_resource_refs(patterns);
    }
    const auto found = pattern_names->find(name);
    if (found == pattern_names->end() || !followed_patterns.insert(found->second).second) return;
    const int32_t number = found->second;
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
    const std::string& dict = object->dict_text;
    if (!object->has_stream || get_int_value(*document, dict, "/PatternType", 0) != 1) return;

    std::string reason;
    std::shared_ptr<const std::vector<uint8_t>> content =
        context.form_contents != nullptr ? load_form_content_strictly(*document, number, *context.form_contents, reason)
                                         : nullptr;
    if (!content) {
        fail(run, "pattern " + std::to_string(number) + " cannot be read: " + reason);
        return;
    }
    if (content->empty()) return;
    const int64_t cost = form_run_cost(content->size());
    if (context.form_work_left < cost) {
        fail(run, "its Forms draw one another too often to be followed");
        return;
    }
    context.form_work_left -= cost;

    // The rectangles in pattern space, repeated over the lattice steps that reach the cell.
    CorMatrix matrix;
    std::string array;
    if (get_array_value(*document, dict, "/Matrix", array)) parse_matrix_array(array, matrix);
    CorMatrix placement;
    multiply_matrix(matrix, run.start_ctm, placement);
    std::optional<CorRect> cell;
    CorRect box;
    if (get_array_value(*document, dict, "/BBox", array) && parse_rect_array(array, box)) cell = box;
    const std::vector<CorRect> tiles =
        pattern_lattice_tiles(context.rects, placement, cell, get_number_value(*document, dict, "/XStep", 0),
                              get_number_value(*document, dict, "/YStep", 0));
    if (tiles.empty()) return;

    // The cell's fonts, from the pattern's own resources, with its colour spaces and the fonts
    // its graphics states set: read when the pattern is first met.
    auto known = context.forms->find(number);
    if (known == context.forms->end()) {
        CorFormXObject record;
        record.object_number = number;
        auto cell_resources = std::make_shared<CorContentResources>();
        cell_resources->forms = std::make_shared<const CorFormXObjectsByName>();
        const std::string pattern_resources = find_xobject_resources(*document, dict, "");
        load_own_content_resources(*document, pattern_resources, *cell_resources);
        record.resources = cell_resources;
        CorFormRedaction& created = form_redaction_entry(*context.forms, record, content);
        created.drawer_known = true;
        created.vertical = load_vertical_fonts(*document, pattern_resources, vertical_cache());
        known = context.forms->find(number);
    }
    CorFormRedaction& entry = known->second;
    Scope scope;
    scope.form_number = number;
    scope.own_resources_only = true;
    StreamSettings nested;
    nested.scope = &scope;
    nested.record = &entry.removed;
    const std::span<const CorRect> page_rects = context.rects;
    context.rects = tiles;
    Rewrite cell_rewrite(context, nested, content->size());
    walk_nested(run,
                CorNestedStream{.content = *content, .resources = *entry.resources, .vertical_fonts = &entry.vertical,
                                .object_number = number, .inherits_state = false},
                cell_rewrite);
    context.rects = page_rects;
    compact_form_redaction(entry);
    if (!context.failure.empty()) run.stopped = true;
}

}  // namespace

std::string rewrite_page_stream(CorRedactionContext& context, std::span<const uint8_t> content, const CorMatrix& ctm,
                                const CorContentResources& resources, const CorVerticalFontsByName* vertical,
                                std::vector<CorInstanceSlot>* slots, std::set<CorKeptDrawing>* kept) {
    Scope scope;
    StreamSettings settings;
    settings.scope = &scope;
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
    // The scopes of the drawing: the page (when known), the Forms between, then this Form, so
    // that a Form without resources of its own finds its property lists where its drawing did.
    const std::span<const int32_t> drawer_forms = request.drawer_forms;
    std::vector<Scope> scopes(drawer_forms.size() + 2);
    const size_t first = request.drawer_page >= 0 ? 0 : 1;
    for (size_t i = 0; i < drawer_forms.size(); ++i) scopes[i + 1].form_number = drawer_forms[i];
    scopes.back().form_number = request.form_number;
    for (size_t i = first + 1; i < scopes.size(); ++i) scopes[i].parent = &scopes[i - 1];
    if (request.drawer_page < 0 && drawer_forms.empty()) scopes.back().own_resources_only = true;
    StreamSettings settings;
    settings.scope = &scopes.back();
    settings.forced = request.removals;
    settings.final_forms = request.all;
    Rewrite rewrite(context, settings, request.content.size());
    rewrite_walk({.content = request.content, .resources = *request.resources, .vertical_fonts = request.vertical,
                  .form_number = request.form_number},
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
    Scope scope;
    StreamSettings settings;
    settings.scope = &scope;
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
