#include "edit/redact/content_rewriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "content/color_conversion.h"
#include "content/content_interpreter.h"
#include "content/content_lexing.h"
#include "content/font_code_loaders.h"
#include "content/graphics_state.h"
#include "content/page_resources.h"
#include "content/width_loader.h"
#include "content/text_showing.h"
#include "core/dictionary_entry.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "edit/redact/marked_content.h"
#include "edit/redact/operand_writer.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// Text in a clipping mode (Tr 4 to 7) adds its glyphs to the clip, which ET sets; a text object
// that showed none sets no clip at all. One whose clipping glyphs all went therefore leaves this
// in its place after ET: the clip of a path that is a single point, which is empty under any
// matrix (pdftoppm and mutool both paint nothing through it, where a zero-size rectangle or a
// glyph at size 0 still leaves a pixel, or nothing clipped, in one of them).
constexpr std::string_view kEmptyClip = "0 0 m W n";

// Lattice steps of a tiling pattern tried against the rectangles; past this every glyph of the
// pattern's cell goes.
constexpr size_t kMaxPatternTiles = 4096;

enum class Op {
    other,
    begin_text,
    end_text,
    save,
    restore,
    concat,
    set_font,
    text_matrix,
    text_move,
    text_move_leading,
    next_line,
    leading,
    char_spacing,
    word_spacing,
    horizontal_scale,
    rise,
    render_mode,
    show,
    show_array,
    next_line_show,
    spacing_show,
    draw_object,
    begin_image,
    begin_marked_props,
    begin_marked,
    end_marked,
    mark_point_props,
    set_color_name,
    set_gstate,
};

Op classify(std::string_view keyword) {
    switch (keyword.size()) {
        case 1:
            if (keyword[0] == 'q') return Op::save;
            if (keyword[0] == 'Q') return Op::restore;
            if (keyword[0] == '\'') return Op::next_line_show;
            if (keyword[0] == '"') return Op::spacing_show;
            return Op::other;
        case 2:
            if (keyword == "BT") return Op::begin_text;
            if (keyword == "ET") return Op::end_text;
            if (keyword == "cm") return Op::concat;
            if (keyword == "Tf") return Op::set_font;
            if (keyword == "Tm") return Op::text_matrix;
            if (keyword == "Td") return Op::text_move;
            if (keyword == "TD") return Op::text_move_leading;
            if (keyword == "T*") return Op::next_line;
            if (keyword == "TL") return Op::leading;
            if (keyword == "Tc") return Op::char_spacing;
            if (keyword == "Tw") return Op::word_spacing;
            if (keyword == "Tz") return Op::horizontal_scale;
            if (keyword == "Ts") return Op::rise;
            if (keyword == "Tr") return Op::render_mode;
            if (keyword == "Tj") return Op::show;
            if (keyword == "TJ") return Op::show_array;
            if (keyword == "Do") return Op::draw_object;
            if (keyword == "BI") return Op::begin_image;
            if (keyword == "DP") return Op::mark_point_props;
            if (keyword == "gs") return Op::set_gstate;
            return Op::other;
        case 3:
            if (keyword == "BDC") return Op::begin_marked_props;
            if (keyword == "BMC") return Op::begin_marked;
            if (keyword == "EMC") return Op::end_marked;
            if (keyword == "scn" || keyword == "SCN") return Op::set_color_name;
            return Op::other;
        default:
            return Op::other;
    }
}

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

// How one stream is rewritten.
struct StreamSettings {
    std::span<const uint8_t> content;
    CorMatrix ctm;
    const CorRedactFonts* fonts = nullptr;
    std::shared_ptr<const CorFormXObjectsByName> forms;
    int32_t depth = 0;
    const Scope* scope = nullptr;
    const CorGlyphIds* forced = nullptr;           // glyphs decided in advance (a Form's final rewrite)
    CorGlyphIds* record = nullptr;                 // receives the ids of what goes (a drawing of a Form)
    const CorFormRedactions* final_forms = nullptr;  // with `forced`: what nested Forms lose
    // The text state at the Do that draws this stream (a Form), which holds in it until it sets
    // its own; null for a page. drawer_fonts: the fonts the drawer measured that state's font
    // with (the font is the drawer's object, whatever the Form's resources call by its name).
    const CorRedactTextState* drawer_text = nullptr;
    const CorRedactFonts* drawer_fonts = nullptr;
};

struct Rewrite {
    CorRedactionContext& context;
    const StreamSettings& settings;
    CorPdfDocument* document = nullptr;

    std::string out;
    CorMatrix ctm;
    CorRedactTextState text;
    bool in_text = false;
    // In the current text object: whether glyphs shown in a clipping mode went, and whether any
    // stays (each adds to the clip that ET sets).
    bool clip_lost = false;
    bool clip_kept = false;
    std::vector<CorRedactSavedState> saved;
    // Whether the font of the text state is the drawer's (see current_fonts); saved with q.
    bool inherited_font = false;
    std::vector<bool> saved_inherited_font;
    // Slots reused; the first `operand_count` are pending, each read from the bytes
    // [operand_starts[i], operand_ends[i]) of the content, which are what is written back.
    std::vector<CorPdfValue> operands;
    std::vector<size_t> operand_starts;
    std::vector<size_t> operand_ends;
    size_t operand_count = 0;
    CorPdfValue array_item;  // the item being shown of a TJ array longer than the lexer keeps
    std::string tj_line;     // the TJ being rewritten, item by item
    std::vector<MarkedSequence> marked;
    size_t removed = 0;  // glyphs and operators this stream (and the Forms it follows) removed
    // Whether the stream (or a Form it follows) left out a Do of a Form drawing it: see
    // draw_object.
    bool cut_cycle = false;
    bool stopped = false;
    std::set<int32_t> followed_patterns;  // tiling patterns this stream has followed
    // With the context's instances: where the output names instances, and the original Forms
    // it still draws.
    std::vector<CorInstanceSlot> slots;
    std::set<CorKeptDrawing> kept;
    std::set<int32_t> kept_numbers;
    mutable std::optional<CorResourceRefs> xobject_names;  // of the stream's resources, read once
    // ExtGState names met by gs and the font each sets (an empty key: none), found on first use.
    CorGStateFontsByName gstate_fonts;
    bool color_spaces_known = false;
    CorColorSpacesByName color_spaces;  // the scope's colour spaces, read on the first inline image

    Rewrite(CorRedactionContext& run_context, const StreamSettings& run_settings)
        : context(run_context), settings(run_settings), document(run_context.document), ctm(run_settings.ctm) {
        if (settings.drawer_text != nullptr) {
            // A Form starts with the text state of its drawing; only the text matrices start anew.
            text = *settings.drawer_text;
            text.tm = CorMatrix{};
            text.tlm = CorMatrix{};
            inherited_font = settings.drawer_fonts != nullptr && names_other_font(*settings.drawer_fonts);
        }
    }

    // Whether the stream's fonts give the drawer's font name to another font.
    bool names_other_font(const CorRedactFonts& drawer) const {
        const std::string& name = text.font_name;
        const CorFontMaps& own = settings.fonts->maps;
        const auto mine = own.widths.find(name);
        const auto theirs = drawer.maps.widths.find(name);
        if ((mine == own.widths.end()) != (theirs == drawer.maps.widths.end())) return true;
        if (mine != own.widths.end() && mine->second != theirs->second) return true;
        const auto my_codes = own.code_bytes.find(name);
        const auto their_codes = drawer.maps.code_bytes.find(name);
        if ((my_codes == own.code_bytes.end()) != (their_codes == drawer.maps.code_bytes.end())) return true;
        return my_codes != own.code_bytes.end() && my_codes->second != their_codes->second;
    }

    // The fonts glyphs are measured with now: the drawer's while the stream shows text in the font
    // it inherited under a name its own resources give to another font.
    const CorRedactFonts& current_fonts() const {
        return inherited_font ? *settings.drawer_fonts : *settings.fonts;
    }

    const CorPdfValue* last_operand(int32_t kind) const {
        if (operand_count == 0 || operands[operand_count - 1].kind != kind) return nullptr;
        return &operands[operand_count - 1];
    }

    // The last n operands as numbers, when they all are.
    bool last_numbers(size_t n, float* values) const {
        if (operand_count < n) return false;
        for (size_t i = 0; i < n; ++i) {
            const CorPdfValue& value = operands[operand_count - n + i];
            if (value.kind != kValueNumber) return false;
            values[i] = finite_or_zero(value.number);  // as extraction reads operands
        }
        return true;
    }

    // A text-state number (TL, Tc, Tw, Tz, Ts): taken from the last operand when it is one; the
    // operator is written as it stands.
    void set_text_number(float& field, std::string_view keyword) {
        float value = 0;
        if (last_numbers(1, &value)) field = value;
        write_operands_and(keyword);
    }

    // The operands before `count` as the content has them, with the bytes between them: kept
    // operands are copied, never written anew, so every reader reads them as it read the
    // original (a glued "--5", a name with # escapes, a string in any of its forms).
    void write_operands_before(size_t count) {
        if (count == 0) return;
        out.push_back(' ');
        out.append(reinterpret_cast<const char*>(settings.content.data() + operand_starts[0]),
                   operand_ends[count - 1] - operand_starts[0]);
    }

    void write_operand_at(size_t index) {
        out.push_back(' ');
        out.append(reinterpret_cast<const char*>(settings.content.data() + operand_starts[index]),
                   operand_ends[index] - operand_starts[index]);
    }

    void write_operands() { write_operands_before(operand_count); }

    void write_operands_and(std::string_view keyword) {
        write_operands();
        write_operator_line(out, keyword);
    }

    // The scope's named colour spaces, which give the size of an inline image that names one, as
    // extraction reads them; null without a document.
    const CorColorSpacesByName* image_color_spaces() {
        if (document == nullptr) return nullptr;
        if (!color_spaces_known) {
            color_spaces_known = true;
            load_color_space_resources(*document, scope_resources(*document, context.page_index, *settings.scope),
                                       color_spaces);
        }
        return &color_spaces;
    }

    // gs with an ExtGState that sets /Font selects that font, as extraction reads it: from the
    // stream's own resources, else from those of the streams that draw it (extraction gives a
    // Form its drawer's fonts beneath its own).
    void select_gstate_font(const std::string& name) {
        if (document == nullptr) return;
        auto [known, inserted] = gstate_fonts.try_emplace(name);
        if (inserted) {
            for (const Scope* scope = settings.scope; scope != nullptr;
                 scope = scope->own_resources_only ? nullptr : scope->parent) {
                const CorGStateFontsByName fonts =
                    list_gstate_fonts(*document, scope_resources(*document, context.page_index, *scope));
                const auto found = fonts.find(name);
                if (found != fonts.end()) {
                    known->second = found->second;
                    break;
                }
            }
        }
        if (known->second.font_key.empty()) return;
        text.font_name = known->second.font_key;
        text.font_size = known->second.size;
        inherited_font = false;  // the font now comes from this stream's own scope
    }

    void mark_lost() {
        for (MarkedSequence& sequence : marked) sequence.lost = true;
    }

    void note_removals(size_t count) {
        if (count == 0) return;
        removed += count;
        mark_lost();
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
    void append_tj_elements(std::string& line, const std::vector<CorTjElement>& elements, bool& first) const {
        for (const CorTjElement& element : elements) {
            if (element.kind == kTjTextSpaceMove) {
                // At font size 0 no TJ number moves the pen: the move is made at size 1.
                if (text.font_name.empty() || text.horizontal_scale == 0) continue;
                line += "] TJ\n /";
                line += text.font_name;
                line += " 1 Tf\n[";
                append_compact_number(line, -element.number * 1000.0 / (text.horizontal_scale / 100.0));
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

    void write_tj_line(const std::vector<CorTjElement>& elements) {
        if (elements.empty()) return;
        out.push_back('[');
        bool first = true;
        append_tj_elements(out, elements, first);
        out += "] TJ\n";
    }

    std::vector<CorTjElement> show_string(const CorPdfValue& string, size_t string_end, uint32_t item) {
        size_t count = 0;
        std::vector<CorTjElement> elements = redact_glyphs(string.string_bytes, text, ctm, current_fonts(),
                                                           selection_for(make_string_id(string_end, item)), &count);
        note_removals(count);
        if (in_text && text.render_mode >= 4) {
            clip_lost = clip_lost || count > 0;
            clip_kept = clip_kept || (count == 0 && !string.string_bytes.empty()) ||
                        std::any_of(elements.begin(), elements.end(), [](const CorTjElement& element) {
                            return element.kind == kTjString && !element.bytes.empty();
                        });
        }
        return elements;
    }

    // Shows the string operand of Tj, ' or " (when there is one): true when it loses a glyph,
    // `elements` then holding the TJ of the glyphs kept; otherwise the operator is written as
    // the content has it.
    bool show_string_operand(std::string_view keyword, std::vector<CorTjElement>& elements) {
        const size_t removed_before = removed;
        if (const CorPdfValue* string = last_operand(kValueString)) {
            elements = show_string(*string, operand_ends[operand_count - 1], 0);
        }
        if (removed != removed_before) return true;
        write_operands_and(keyword);
        return false;
    }

    // The elements of the rewritten TJ are kept as items are shown, and written out as text each
    // time they reach kMaxValueArrayItems: an array of millions of items costs output bytes in
    // proportion to its own, never elements for all of them.
    void show_array(const CorPdfValue& array, size_t array_end) {
        const size_t removed_before = removed;
        std::vector<CorTjElement> elements;
        tj_line.assign(1, '[');
        bool first = true;
        bool any = false;
        const bool vertical = find_vertical_font(current_fonts(), text.font_name) != nullptr;
        // Every item, however long the array: a glyph past the items the lexer keeps is still
        // one extraction shows, and one the rewritten TJ must keep or lose.
        for_each_array_item(array, array_item, [&](const CorPdfValue& item, size_t i) {
            if (item.kind == kValueString) {
                std::vector<CorTjElement> part = show_string(item, array_end, static_cast<uint32_t>(i));
                std::move(part.begin(), part.end(), std::back_inserter(elements));
            } else if (item.kind == kValueNumber) {
                // As extraction moves the pen: a number that is not finite moves nothing.
                const double adjustment = std::isfinite(item.number) ? item.number : 0.0;
                const float number = finite_or_zero(adjustment);
                if (vertical) {
                    // In vertical writing a TJ number moves the pen along y, unscaled.
                    const float ty = -number / 1000.0f * text.font_size;
                    text.tm.e += ty * text.tm.c;
                    text.tm.f += ty * text.tm.d;
                } else {
                    const float tx =
                        finite_or_zero(-adjustment * text.font_size * 0.001) * text.horizontal_scale / 100.0f;
                    text.tm.e += tx * text.tm.a;
                    text.tm.f += tx * text.tm.b;
                }
                elements.push_back(CorTjElement{kTjNumber, {}, adjustment});
            }
            if (elements.size() >= kMaxValueArrayItems) {
                any = true;
                append_tj_elements(tj_line, elements, first);
                elements.clear();
            }
        });
        if (removed == removed_before) {
            write_operands_and("TJ");
        } else if (any || !elements.empty()) {
            append_tj_elements(tj_line, elements, first);
            out += tj_line;
            out += "] TJ\n";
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
    void begin_marked_sequence(bool with_properties) {
        if (marked.size() >= kMaxMarkedContentDepth) {
            // Deeper sequences would go untracked: replacement text they hold could outlive
            // the glyphs it stands for.
            fail("its marked content nests deeper than " + std::to_string(kMaxMarkedContentDepth) + " levels");
            return;
        }
        MarkedSequence sequence;
        sequence.forms_from = context.pending.drawn_forms.size();
        if (with_properties && operand_count > 0) {
            const CorPdfValue& properties = operands[operand_count - 1];
            write_operands_before(operand_count - 1);
            const size_t at = out.size();
            write_operand_at(operand_count - 1);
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
            write_operands_and(with_properties ? "BDC" : "BMC");
        }
        marked.push_back(std::move(sequence));
    }

    void end_marked_sequence() {
        write_operands_and("EMC");
        if (marked.empty()) return;
        const MarkedSequence sequence = std::move(marked.back());
        marked.pop_back();
        patch_sequence(sequence);
        if (sequence.lost && !marked.empty()) marked.back().lost = true;
    }

    // A marked point whose properties give replacement text at the current text position: that
    // text goes when the position lies in a rectangle.
    void mark_point(size_t token_end) {
        const CorPdfValue* properties = operand_count > 0 ? &operands[operand_count - 1] : nullptr;
        std::string list;
        CorPropertyListPlace place;
        if (properties != nullptr && properties->kind == kValueDictionary) {
            list = properties->dict_text;
        } else if (properties != nullptr && properties->kind == kValueName && document != nullptr) {
            list = named_property_list(properties->name, place);
        }
        if (list.empty() || !has_replacement_text(list)) {
            write_operands_and("DP");
            return;
        }
        CorMatrix point_space;
        multiply_matrix(text.tm, ctm, point_space);
        const CorRect point{point_space.e, point_space.f, point_space.e, point_space.f};
        bool inside = false;
        for (const CorRect& rect : context.rects) inside = inside || rects_touch(point, rect);
        const bool goes = operator_removed(token_end, inside);
        if (place.holder > 0 && settings.record == nullptr) {
            (goes ? context.properties.stripped : context.properties.kept).insert(place);
        }
        if (!goes) {
            write_operands_and("DP");
            return;
        }
        note_removals(1);
        write_operands_before(operand_count - 1);
        out += " " + remove_replacement_text(list);
        write_operator_line(out, "DP");
    }

    // The Form named `name` as the document has it, for XObjects the Form maps left out: its
    // placement, and whether it is a Form at all.
    bool resolve_unlisted_form(const std::string& name, CorRect& box) {
        if (document == nullptr) return false;
        const std::string& resources = scope_resources(*document, context.page_index, *settings.scope);
        const std::string xobjects = find_xobject_dictionary(*document, resources);
        if (xobjects.empty()) return false;
        const CorResourceRefs entries = parse_resource_refs(xobjects);
        const auto found = entries.find(name);
        if (found == entries.end()) return false;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, found->second);
        std::string dict = object->dict_text;
        if (!dictionary_has_key(dict, "/Subtype")) dict = extract_first_dict(object->value_text);
        if (get_name_value(*document, dict, "/Subtype") != "Form") return false;
        CorMatrix matrix;
        std::string array;
        if (get_array_value(*document, dict, "/Matrix", array)) parse_matrix_array(array, matrix);
        CorRect bbox;
        if (!get_array_value(*document, dict, "/BBox", array) || !parse_rect_array(array, bbox)) {
            // Without a readable box the Form may cover anything.
            const float huge = 1e30f;
            box = CorRect{-huge, -huge, huge, huge};
            return true;
        }
        CorMatrix placement;
        multiply_matrix(matrix, ctm, placement);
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

    void fail(std::string why) {
        if (context.failure.empty()) context.failure = std::move(why);
        stopped = true;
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
    void write_instance_do(size_t instance) {
        if (operand_count > 0) write_operands_before(operand_count - 1);
        const size_t at = out.size();
        if (operand_count > 0) write_operand_at(operand_count - 1);
        slots.push_back(CorInstanceSlot{at, out.size() - at, instance});
        write_operator_line(out, "Do");
    }

    void draw_object(size_t token_end);
    void draw_form_instance(const CorFormXObject& form, const std::shared_ptr<const std::vector<uint8_t>>& content,
                            const CorMatrix& form_ctm, const std::string& name);
    void follow_pattern(const std::string& name);
    void run();
};

std::string rewrite_stream(CorRedactionContext& context, const StreamSettings& settings, size_t* removed);

void Rewrite::draw_object(size_t token_end) {
    const CorPdfValue* name_token = last_operand(kValueName);
    const std::string name = name_token != nullptr ? name_token->name : std::string();
    const CorFormXObject* form = nullptr;
    if (settings.forms) {
        const auto found = settings.forms->find(name);
        if (found != settings.forms->end()) form = &found->second;
    }

    if (settings.forced != nullptr) {
        // A Form's final rewrite: nested Forms are rewritten on their own; a Do that a drawing
        // dropped goes.
        if (operator_removed(token_end, false)) {
            ++removed;
            mark_lost();
            return;
        }
        if (form != nullptr && settings.final_forms != nullptr && !on_drawing_chain(form->object_number) &&
            form_loses_anything(*settings.final_forms, form->object_number)) {
            mark_lost();
        }
        write_operands_and("Do");
        return;
    }

    // A Form drawn inside itself: readers stop there and draw nothing. Drawn from an instance,
    // the Form would no longer be a repeat of what draws it (the instance is another object),
    // and readers would go on into it, showing text they never showed: so in a drawing that
    // gets instances, the Do goes, and every Form of the chain is drawn from an instance that
    // stops where readers stopped.
    if (context.instances != nullptr && settings.depth > 0 &&
        on_drawing_chain(form != nullptr ? form->object_number : xobject_number(name))) {
        cut_cycle = true;
        return;
    }
    // Elsewhere a Form drawn again inside itself is a Do that is not followed (the loader's maps
    // may hold a Form that draws them).
    if (form != nullptr && on_drawing_chain(form->object_number)) form = nullptr;

    const bool followable = form != nullptr && form->content && !form->content->empty() && form->resources &&
                            settings.depth + 1 <= kMaxFormDepth && context.forms != nullptr;
    if (followable) {
        std::shared_ptr<const std::vector<uint8_t>> content = form->content;
        if (context.form_contents != nullptr && document != nullptr) {
            std::string reason;
            content = load_form_content_strictly(*document, form->object_number, *context.form_contents, reason);
            if (!content) {
                CorRect box;
                if (!resolve_unlisted_form(name, box) || box_meets_rects(box)) {
                    fail("Form XObject " + std::to_string(form->object_number) + " cannot be read: " + reason);
                    return;
                }
                keep_drawing(form->object_number, name);
                write_operands_and("Do");
                return;
            }
        }
        if (content->empty()) keep_drawing(form->object_number, name);
        if (!content->empty()) {
            const int64_t cost = kFormRunWork + static_cast<int64_t>(content->size()) / kFormBytesPerWorkUnit;
            if (context.form_work_left < cost) {
                fail("its Forms draw one another too often to be followed");
                return;
            }
            context.form_work_left -= cost;
            CorMatrix form_ctm;
            multiply_matrix(form->matrix, ctm, form_ctm);
            if (context.instances != nullptr) {
                draw_form_instance(*form, content, form_ctm, name);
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
            const CorRedactFonts fonts{form->resources->fonts, &entry.vertical};
            StreamSettings nested;
            nested.content = *content;
            nested.ctm = form_ctm;
            nested.fonts = &fonts;
            nested.forms = form->resources->forms;
            nested.depth = settings.depth + 1;
            nested.scope = &scope;
            nested.record = &entry.removed;
            nested.drawer_text = &text;
            nested.drawer_fonts = &current_fonts();
            size_t nested_removed = 0;
            rewrite_stream(context, nested, &nested_removed);
            compact_form_redaction(entry);
            if (!context.failure.empty()) {
                stopped = true;
                return;
            }
            note_removals(nested_removed);
            if (settings.record == nullptr && context.pending_enabled && !marked.empty()) {
                context.pending.drawn_forms.push_back(form->object_number);
            }
        }
        write_operands_and("Do");
        return;
    }

    // Not followed: an image, a Form past the nesting depth, a Form drawn again inside itself,
    // one the loader left out (its work budget), or a name that resolves to nothing. A Form
    // among them whose box meets a rectangle could show text there: its Do goes.
    CorRect box;
    const bool meets = !context.rects.empty() && context.forms != nullptr &&
                       resolve_unlisted_form(name, box) && box_meets_rects(box);
    if (operator_removed(token_end, meets)) {
        ++removed;
        mark_lost();
        return;
    }
    keep_drawing(form != nullptr ? form->object_number : 0, name);
    write_operands_and("Do");
}

// One drawing of a Form, rewritten on its own: when it loses nothing the Do keeps naming the
// original; otherwise it names an instance holding the rewrite.
void Rewrite::draw_form_instance(const CorFormXObject& form, const std::shared_ptr<const std::vector<uint8_t>>& content,
                                 const CorMatrix& form_ctm, const std::string& name) {
    Scope scope;
    scope.parent = settings.scope;
    scope.form_number = form.object_number;
    const auto [vertical, fresh] = context.form_vertical_fonts.try_emplace(form.object_number);
    if (fresh && document != nullptr) {
        vertical->second =
            load_vertical_fonts(*document, scope_resources(*document, context.page_index, scope), vertical_cache());
    }
    const CorRedactFonts fonts{form.resources->fonts, &vertical->second};
    StreamSettings nested;
    nested.content = *content;
    nested.ctm = form_ctm;
    nested.fonts = &fonts;
    nested.forms = form.resources->forms;
    nested.depth = settings.depth + 1;
    nested.scope = &scope;
    nested.drawer_text = &text;
    nested.drawer_fonts = &current_fonts();
    Rewrite drawing(context, nested);
    drawing.run();
    if (!context.failure.empty()) {
        stopped = true;
        return;
    }
    if (drawing.removed == 0 && !drawing.cut_cycle) {
        keep_drawing(form.object_number, name);
        write_operands_and("Do");
        return;
    }
    note_removals(drawing.removed);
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
            fail("its Forms would need too many rewritten copies");
            return;
        }
    }
    write_instance_do(index);
}

// A tiling pattern paints its cell's content at every step of a lattice over whatever it fills,
// text included. Where the fill lies is not tracked here, so a glyph of the cell goes when any
// of its copies, at any step, meets a rectangle (like a Form drawn several times, the pattern
// loses it wherever it is painted). The cell is rewritten in pattern space against the
// rectangles brought there and repeated over the steps that reach its box; Forms it draws
// are not followed, and go where their box meets those rectangles.
void Rewrite::follow_pattern(const std::string& name) {
    if (settings.forced != nullptr || context.forms == nullptr || context.rects.empty() || document == nullptr) return;
    if (settings.depth + 1 > kMaxFormDepth) return;
    const std::string& resources = scope_resources(*document, context.page_index, *settings.scope);
    std::string patterns;
    get_dict_value(*document, resources, "/Pattern", patterns);
    if (patterns.empty()) return;
    const CorResourceRefs entries = parse_resource_refs(patterns);
    const auto found = entries.find(name);
    if (found == entries.end() || !followed_patterns.insert(found->second).second) return;
    const int32_t number = found->second;
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
    const std::string& dict = object->dict_text;
    if (!object->has_stream || get_int_value(*document, dict, "/PatternType", 0) != 1) return;

    std::string reason;
    std::shared_ptr<const std::vector<uint8_t>> content =
        context.form_contents != nullptr ? load_form_content_strictly(*document, number, *context.form_contents, reason)
                                         : nullptr;
    if (!content) {
        fail("pattern " + std::to_string(number) + " cannot be read: " + reason);
        return;
    }
    if (content->empty()) return;
    const int64_t cost = kFormRunWork + static_cast<int64_t>(content->size()) / kFormBytesPerWorkUnit;
    if (context.form_work_left < cost) {
        fail("its Forms draw one another too often to be followed");
        return;
    }
    context.form_work_left -= cost;

    // The rectangles in pattern space, repeated over the lattice steps that reach the cell.
    CorMatrix matrix;
    std::string array;
    if (get_array_value(*document, dict, "/Matrix", array)) parse_matrix_array(array, matrix);
    CorMatrix placement;
    multiply_matrix(matrix, settings.ctm, placement);
    CorRect cell;
    const bool has_cell = get_array_value(*document, dict, "/BBox", array) && parse_rect_array(array, cell);
    const double step_x = std::fabs(get_number_value(*document, dict, "/XStep", 0));
    const double step_y = std::fabs(get_number_value(*document, dict, "/YStep", 0));
    const double determinant = static_cast<double>(placement.a) * placement.d - static_cast<double>(placement.b) * placement.c;
    std::vector<CorRect> tiles;
    bool everything = !has_cell || !(step_x > 0) || !(step_y > 0) || !std::isfinite(step_x) || !std::isfinite(step_y) ||
                      determinant == 0 || !std::isfinite(determinant);
    if (!everything) {
        cell = CorRect{std::min(cell.x0, cell.x1), std::min(cell.y0, cell.y1), std::max(cell.x0, cell.x1),
                       std::max(cell.y0, cell.y1)};
        const CorMatrix inverse{static_cast<float>(placement.d / determinant),
                                static_cast<float>(-placement.b / determinant),
                                static_cast<float>(-placement.c / determinant),
                                static_cast<float>(placement.a / determinant),
                                static_cast<float>((static_cast<double>(placement.c) * placement.f -
                                                    static_cast<double>(placement.d) * placement.e) / determinant),
                                static_cast<float>((static_cast<double>(placement.b) * placement.e -
                                                    static_cast<double>(placement.a) * placement.f) / determinant)};
        for (const CorRect& rect : context.rects) {
            const CorRect local = transform_rect_bounds(rect, inverse);
            // Steps i, j with the rectangle moved back by (i * step_x, j * step_y) meeting the cell.
            const double i0 = std::ceil((local.x0 - cell.x1) / step_x);
            const double i1 = std::floor((local.x1 - cell.x0) / step_x);
            const double j0 = std::ceil((local.y0 - cell.y1) / step_y);
            const double j1 = std::floor((local.y1 - cell.y0) / step_y);
            if (std::isnan(i0) || std::isnan(i1) || std::isnan(j0) || std::isnan(j1)) {
                everything = true;  // a placement too degenerate to map the rectangle back
                break;
            }
            if (!(i1 >= i0) || !(j1 >= j0)) continue;
            if ((i1 - i0 + 1) * (j1 - j0 + 1) > static_cast<double>(kMaxPatternTiles - tiles.size())) {
                everything = true;
                break;
            }
            for (double i = i0; i <= i1; ++i) {
                for (double j = j0; j <= j1; ++j) {
                    tiles.push_back(CorRect{static_cast<float>(local.x0 - i * step_x), static_cast<float>(local.y0 - j * step_y),
                                            static_cast<float>(local.x1 - i * step_x), static_cast<float>(local.y1 - j * step_y)});
                }
            }
        }
    }
    if (everything) {
        constexpr float kHuge = 1e30f;
        tiles.assign(1, CorRect{-kHuge, -kHuge, kHuge, kHuge});
    }
    if (tiles.empty()) return;

    // The cell's fonts, from the pattern's own resources.
    CorFormXObject record;
    record.object_number = number;
    auto cell_resources = std::make_shared<CorContentResources>();
    cell_resources->forms = std::make_shared<const CorFormXObjectsByName>();
    record.resources = cell_resources;
    const std::string pattern_resources = find_xobject_resources(*document, dict, "");
    for (const auto& [font_name, font_number] : list_font_resources(*document, pattern_resources)) {
        CorFontMaps& fonts = cell_resources->fonts;
        fonts.widths[font_name] = cached_font_widths(*document, font_number);
        fonts.code_bytes[font_name] = cached_font_code_bytes(*document, font_number);
        fonts.codespaces[font_name] = cached_font_codespaces(*document, font_number);
        fonts.font_metrics[font_name] = cached_font_metrics(*document, font_number);
    }
    CorFormRedaction& entry = form_redaction_entry(*context.forms, record, content);
    if (!entry.drawer_known) {
        entry.drawer_known = true;
        entry.vertical = load_vertical_fonts(*document, pattern_resources, vertical_cache());
    }
    const CorRedactFonts fonts{entry.fonts, &entry.vertical};
    Scope scope;
    scope.form_number = number;
    scope.own_resources_only = true;
    StreamSettings nested;
    nested.content = *content;
    nested.fonts = &fonts;
    nested.forms = record.resources->forms;
    nested.depth = settings.depth + 1;
    nested.scope = &scope;
    nested.record = &entry.removed;
    const std::span<const CorRect> page_rects = context.rects;
    context.rects = tiles;
    rewrite_stream(context, nested, nullptr);
    context.rects = page_rects;
    compact_form_redaction(entry);
    if (!context.failure.empty()) stopped = true;
}

void Rewrite::run() {
    const std::span<const uint8_t> content = settings.content;
    const size_t end = content.size();
    // Rewritten content is about as long as the decoded stream (strings in hexadecimal, numbers
    // compacted); reserving it once spares the output the copies of growing.
    out.reserve(end + end / 2);
    // One slot more than the operands kept: each token is read into the next free slot, where an
    // operand stays and an operator is handled, so no token is ever copied.
    operands.resize(kMaxOperandCount + 1);
    operand_starts.resize(kMaxOperandCount + 1);
    operand_ends.resize(kMaxOperandCount + 1);
    auto slot = [this](size_t) -> CorPdfValue& { return operands[operand_count]; };
    size_t position = 0;
    size_t previous_end = 0;  // where the token before the current one ended
    while (position < end && !stopped) {
        if (operand_count == kMaxOperandCount) {
            // Past the bound operands would be dropped, where readers keep others (some the
            // first ones, some the last): which string an operator shows is no longer one reading.
            fail("its content piles up more than " + std::to_string(kMaxOperandCount) + " operands before an operator");
            break;
        }
        const CorContentToken token = next_content_token(content, position, slot);
        if (token.kind == CorContentTokenKind::end) break;
        const size_t next = token.end;
        const size_t previous_token_end = previous_end;
        previous_end = next;
        if (token.kind == CorContentTokenKind::stray || token.kind == CorContentTokenKind::unreadable) continue;
        if (token.kind == CorContentTokenKind::operand) {
            operand_starts[operand_count] = token.start;
            operand_ends[operand_count] = next;
            ++operand_count;
            continue;
        }
        const std::string_view keyword = content_token_text(content, token);

        float v[6];
        switch (classify(keyword)) {
            case Op::begin_text:
                in_text = true;
                clip_lost = false;
                clip_kept = false;
                text.tm = CorMatrix{};
                text.tlm = CorMatrix{};
                append_line(out, "BT");
                break;
            case Op::end_text:
                append_line(out, "ET");
                if (in_text && clip_lost && !clip_kept) append_line(out, kEmptyClip);
                in_text = false;
                break;
            case Op::save:
                if (saved.size() >= kMaxGraphicsStateDepth) {
                    // A state saved past the bound would not come back at its Q, where every
                    // reader restores it: glyphs after would be placed elsewhere than they show.
                    fail("its content nests q deeper than " + std::to_string(kMaxGraphicsStateDepth) + " levels");
                    break;
                }
                saved.push_back(CorRedactSavedState{ctm, text, in_text});
                saved_inherited_font.push_back(inherited_font);
                write_operands_and("q");
                break;
            case Op::restore:
                if (!saved.empty()) {
                    ctm = saved.back().ctm;
                    text = std::move(saved.back().text);
                    in_text = saved.back().in_text_object;
                    saved.pop_back();
                    inherited_font = saved_inherited_font.back();
                    saved_inherited_font.pop_back();
                }
                write_operands_and("Q");
                break;
            case Op::concat:
                if (last_numbers(6, v)) {
                    CorMatrix product;
                    multiply_matrix(CorMatrix{v[0], v[1], v[2], v[3], v[4], v[5]}, ctm, product);
                    ctm = product;
                }
                write_operands_and("cm");
                break;
            case Op::set_font:
                // A name and a number, or the operator sets nothing (as extraction reads it).
                if (operand_count >= 2 && operands[operand_count - 1].kind == kValueNumber &&
                    operands[operand_count - 2].kind == kValueName) {
                    text.font_size = finite_or_zero(operands[operand_count - 1].number);
                    text.font_name = operands[operand_count - 2].name;
                    inherited_font = false;
                }
                write_operands_and("Tf");
                break;
            case Op::text_matrix:
                if (last_numbers(6, v)) {
                    text.tm = CorMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
                    text.tlm = text.tm;
                }
                write_operands_and("Tm");
                break;
            case Op::text_move:
                if (last_numbers(2, v)) translate_text_line_matrix(text, v[0], v[1]);
                write_operands_and("Td");
                break;
            case Op::text_move_leading:
                if (last_numbers(2, v)) {
                    text.leading = -v[1];
                    translate_text_line_matrix(text, v[0], v[1]);
                }
                write_operands_and("TD");
                break;
            case Op::next_line:
                translate_text_line_matrix(text, 0, -text.leading);
                append_line(out, "T*");
                break;
            case Op::leading:
                set_text_number(text.leading, "TL");
                break;
            case Op::char_spacing:
                set_text_number(text.char_spacing, "Tc");
                break;
            case Op::word_spacing:
                set_text_number(text.word_spacing, "Tw");
                break;
            case Op::horizontal_scale:
                set_text_number(text.horizontal_scale, "Tz");
                break;
            case Op::rise:
                set_text_number(text.rise, "Ts");
                break;
            case Op::render_mode:
                if (last_numbers(1, v)) text.render_mode = render_mode_from_number(v[0]);
                write_operands_and("Tr");
                break;
            // Text is shown with the current text state inside or outside BT ... ET: viewers draw
            // both, and extraction reports both. An operator that loses no glyph is written as
            // the content has it.
            case Op::show: {
                std::vector<CorTjElement> elements;
                if (show_string_operand("Tj", elements)) write_tj_line(elements);
                break;
            }
            case Op::show_array:
                if (const CorPdfValue* array = last_operand(kValueArray)) {
                    show_array(*array, operand_ends[operand_count - 1]);
                } else {
                    write_operands_and("TJ");
                }
                break;
            case Op::next_line_show: {
                translate_text_line_matrix(text, 0, -text.leading);
                std::vector<CorTjElement> elements;
                if (show_string_operand("'", elements)) {
                    append_line(out, "T*");
                    write_tj_line(elements);
                }
                break;
            }
            case Op::spacing_show: {
                // Two numbers first, or the operator does nothing at all (as extraction reads it).
                if (operand_count < 3 || operands[operand_count - 3].kind != kValueNumber ||
                    operands[operand_count - 2].kind != kValueNumber) {
                    write_operands_and("\"");
                    break;
                }
                text.word_spacing = finite_or_zero(operands[operand_count - 3].number);
                text.char_spacing = finite_or_zero(operands[operand_count - 2].number);
                translate_text_line_matrix(text, 0, -text.leading);
                std::vector<CorTjElement> elements;
                if (!show_string_operand("\"", elements)) break;
                write_operand_at(operand_count - 3);
                write_operator_line(out, "Tw");
                write_operand_at(operand_count - 2);
                write_operator_line(out, "Tc");
                append_line(out, "T*");
                write_tj_line(elements);
                break;
            }
            case Op::draw_object:
                draw_object(next);
                break;
            case Op::begin_image: {
                // Where extraction ends the image, so that the text after it is the text it reads.
                size_t image_end = next;
                skip_inline_image(content.first(end), image_end, image_color_spaces());
                if (image_end > previous_token_end && image_end <= end) {
                    out.append(reinterpret_cast<const char*>(content.data() + previous_token_end),
                               image_end - previous_token_end);
                    out.push_back('\n');
                }
                position = std::max(position, image_end);
                previous_end = position;
                break;
            }
            case Op::begin_marked_props:
                begin_marked_sequence(true);
                break;
            case Op::begin_marked:
                begin_marked_sequence(false);
                break;
            case Op::end_marked:
                end_marked_sequence();
                break;
            case Op::mark_point_props:
                mark_point(next);
                break;
            case Op::set_color_name:
                if (const CorPdfValue* name = last_operand(kValueName)) follow_pattern(name->name);
                if (stopped) break;
                write_operands_and(keyword);
                break;
            case Op::set_gstate:
                if (const CorPdfValue* name = last_operand(kValueName)) select_gstate_font(name->name);
                write_operands_and("gs");
                break;
            case Op::other:
                write_operands_and(keyword);
                break;
        }
        operand_count = 0;
    }
    // Sequences the stream never closed: their properties go as well when they lost a glyph.
    while (!marked.empty()) {
        patch_sequence(marked.back());
        marked.pop_back();
    }
}

std::string rewrite_stream(CorRedactionContext& context, const StreamSettings& settings, size_t* removed) {
    Rewrite rewrite(context, settings);
    rewrite.run();
    if (removed != nullptr) *removed = rewrite.removed;
    return std::move(rewrite.out);
}

}  // namespace

std::string rewrite_page_stream(CorRedactionContext& context, std::span<const uint8_t> content, const CorMatrix& ctm,
                                const CorRedactFonts& fonts,
                                const std::shared_ptr<const CorFormXObjectsByName>& forms,
                                std::vector<CorInstanceSlot>* slots, std::set<CorKeptDrawing>* kept) {
    Scope scope;
    StreamSettings settings;
    settings.content = content;
    settings.ctm = ctm;
    settings.fonts = &fonts;
    settings.forms = forms;
    settings.scope = &scope;
    Rewrite rewrite(context, settings);
    rewrite.run();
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
    settings.content = request.content;
    settings.fonts = request.fonts;
    settings.forms = request.nested;
    settings.scope = &scopes.back();
    settings.forced = request.removals;
    settings.final_forms = request.all;
    std::string result = rewrite_stream(context, settings, nullptr);
    if (request.properties != nullptr) request.properties->merge(context.properties);
    return result;
}

std::string rewrite_content_stream(std::span<const uint8_t> content, const CorMatrix& ctm,
                                   std::span<const CorRect> rects, const CorFontMaps& maps,
                                   const std::shared_ptr<const CorFormXObjectsByName>& forms,
                                   ReplacedStreamMap* replaced_streams, int32_t depth) {
    CorFormRedactions recorded;
    CorRedactionContext context;
    context.rects = rects;
    context.forms = &recorded;
    const CorRedactFonts fonts{maps};
    Scope scope;
    StreamSettings settings;
    settings.content = content;
    settings.ctm = ctm;
    settings.fonts = &fonts;
    settings.forms = forms;
    settings.depth = depth;
    settings.scope = &scope;
    std::string result = rewrite_stream(context, settings, nullptr);
    if (replaced_streams != nullptr) {
        normalize_form_redactions(recorded);
        for (const auto& [number, form] : recorded) {
            if (number > 0) (*replaced_streams)[number] = rewrite_redacted_form(form, recorded, nullptr);
        }
    }
    return result;
}

}  // namespace CorExtract
