#include "edit/redact/drawn_forms.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "content/content_resources.h"
#include "content/content_walk.h"
#include "content/form_xobjects.h"
#include "content/page_resources.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "edit/redact/content_decoding.h"

namespace CorExtract {

namespace {

// What a start records of its own operators (what it enters records everything): the Do
// operators of a rewritten stream draw instances or kept Forms, which are asked about on their
// own, and the paintings of a rewritten page take the copy of a pattern's cell.
struct StartRecording {
    bool draws = true;
    bool paints = true;
};
constexpr StartRecording kRecordAll{};
constexpr StartRecording kRecordPaints{.draws = false, .paints = true};
constexpr StartRecording kRecordNeither{.draws = false, .paints = false};

struct NoMarkedEntry {};
using Run = CorContentRun<NoMarkedEntry>;

// What one pass asks and what it found, with what its walks share: the one work allowance, the
// strict loading of what they enter, and the objects already followed.
struct Reach {
    CorPdfDocument& document;
    const std::set<int32_t>& forms_asked;
    const std::set<int32_t>& patterns_asked;
    std::set<int32_t> drawn;
    std::set<int32_t> painted;
    // Set where the content cannot tell: a stream that does not decode, the allowance spent.
    bool incomplete = false;
    CorPageWork work;
    CorFormContentCache contents;
    CorNestedLoading loading;
    // The resources of streams walked outside a page's Form maps, by text; kept for the whole pass,
    // since the keys of `followed` point into them.
    std::map<std::string, std::shared_ptr<const CorContentResources>> resources_by_text;
    // Forms (by their resources' maps), pattern cells (null maps) and reached streams (by the text
    // they are read in), with the least depth each was followed at.
    std::map<std::pair<int32_t, const void*>, int32_t> followed;
    std::map<std::pair<int32_t, std::string>, int32_t> reached;
    // Streams walked as starts of their own, with what they recorded.
    std::set<std::tuple<int32_t, std::string, bool, bool>> started;
    // may_draw by resources text and whether Do operators are recorded.
    std::map<std::pair<std::string, bool>, bool> may_draw_by_text;

    Reach(CorPdfDocument& document_, const std::set<int32_t>& forms, const std::set<int32_t>& patterns)
        : document(document_), forms_asked(forms), patterns_asked(patterns) {
        loading.decoding = CorNestedDecoding::strict;
        loading.strict_content = [this](int32_t number, std::string& reason) {
            return load_form_content_strictly(document, number, contents, reason);
        };
        loading.document = &document;
    }
    Reach(const Reach&) = delete;
    Reach& operator=(const Reach&) = delete;

    // Whether the content could not tell (see `incomplete`), or the allowance ran out.
    bool unknown() const { return incomplete || work.exhausted(); }
    bool done() const {
        return unknown() ||
               (drawn.size() == forms_asked.size() && painted.size() == patterns_asked.size());
    }

    void record_drawn(int32_t number) {
        if (forms_asked.contains(number)) drawn.insert(number);
    }
    void record_painted(int32_t number) {
        if (patterns_asked.contains(number)) painted.insert(number);
    }

    // The resources a stream read outside a page's Form maps is read in: those of `text`, with
    // the Forms they name (the Form maps of a page with that text, when one was loaded).
    // Null when the pass may load no more (see kMaxDrawnResourcesLoads): the content cannot tell.
    const CorContentResources* resources_for(const std::string& text) {
        std::shared_ptr<const CorContentResources>& slot = resources_by_text[text];
        if (slot) return slot.get();
        std::shared_ptr<const CorResourceObjects> objects = read_resource_objects(document, text);
        // Each load reads the Forms the resources name, and theirs: paid for by what they name.
        if (resources_by_text.size() > kMaxDrawnResourcesLoads ||
            !work.charge(kFormRunWork * static_cast<int64_t>(1 + objects->xobjects.size()))) {
            incomplete = true;
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font and per-Form caches
        auto resources = std::make_shared<CorContentResources>();
        load_own_content_resources(document, std::move(objects), *resources);
        const auto cached = document.resources_forms_cache.find(text);
        resources->forms = cached != document.resources_forms_cache.end()
                               ? cached->second
                               : load_form_xobjects(document, text, *resources);
        slot = std::move(resources);
        return slot.get();
    }

    // Whether content read in these resources can draw or paint anything, besides the Forms its
    // own Do operators draw when those are not recorded: content draws only what its resources
    // name, so a stream whose resources name no XObject, no pattern, no graphics state with a soft
    // mask or a font, and no Type 3 font draws nothing, and is not walked.
    bool may_draw(const std::string& text, StartRecording recording) {
        const auto known = may_draw_by_text.find({text, recording.draws});
        if (known != may_draw_by_text.end()) return known->second;
        const std::shared_ptr<const CorResourceObjects> objects = read_resource_objects(document, text);
        bool draws = (recording.draws && !objects->xobjects.empty()) || !objects->patterns.empty();
        for (auto font = objects->fonts.begin(); !draws && font != objects->fonts.end(); ++font) {
            draws = font->second >= 1 &&
                    get_name_value(document, load_object_shared(document, font->second)->dict_text, "/Subtype") ==
                        "Type3";
        }
        std::string states;
        if (!draws) get_dict_value(document, text, "/ExtGState", states);
        for (const auto& [name, value] : parse_resource_dictionary(states)) {
            std::shared_ptr<const CorPdfObject> holder;
            const std::map<std::string, std::string_view> entries =
                parse_resource_dictionary(resolve_value(document, value, holder));
            if (entries.contains("SMask") || entries.contains("Font")) {
                draws = true;
                break;
            }
        }
        may_draw_by_text.emplace(std::make_pair(text, recording.draws), draws);
        return draws;
    }

    // Whether a stream is followed at `depth`: not when it was followed as shallow before.
    template <typename Key>
    static bool first_at(std::map<Key, int32_t>& seen, Key key, int32_t depth) {
        const auto [entry, fresh] = seen.try_emplace(std::move(key), depth);
        if (fresh) return true;
        if (entry->second <= depth) return false;
        entry->second = depth;
        return true;
    }

    void walk_alone(int32_t number, const std::string& inherited, StartRecording recording);
    void walk_page(int32_t page_index, StartRecording recording);
    void walk_annotations(int32_t page_index);
};

// The consumer: it reads no text, and records what its run draws and paints.
struct ReachScan {
    using MarkedEntry = NoMarkedEntry;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = true;
    static constexpr bool kReadsText = false;

    Reach& reach;
    StartRecording recording;

    void begin_operator(Run& run, CorContentOp op) {
        if (reach.done()) {
            run.stopped = true;
            return;
        }
        if (op == CorContentOp::set_gstate) {
            reach_graphics_state(run);
        } else if (op == CorContentOp::set_font) {
            if (const CorPdfValue* name = typed_operand(run, 1, kValueName)) reach_type3_glyphs(run, name->name);
        }
    }
    void end_operator(Run&, CorContentOp) {}

    void draw_object(Run& run, const CorDrawnObject& drawn) {
        if (run.drawer == nullptr && !recording.draws) return;
        if (drawn.object_number < 1) return;
        reach.record_drawn(drawn.object_number);
        switch (drawn.descent) {
            case CorDescent::enter:
                if (Reach::first_at(reach.followed, {drawn.object_number, drawn.form->resources.get()},
                                    run.depth + 1)) {
                    walk_form(run, drawn, *this);
                }
                return;
            case CorDescent::unreadable:
                reach.incomplete = true;
                return;
            case CorDescent::not_a_form:
                // A Form without a record where this content is read: the Form loader left it out
                // (its work budget), or the content is a pattern cell's, whose Forms the walk does
                // not enter.
                reach_unlisted_form(run, drawn.object_number);
                return;
            default:
                return;  // drawn inside itself, past the depth, or empty: it draws nothing more here
        }
    }

    void paint_pattern(Run& run, const CorPaintedPattern& painted) {
        if (run.drawer != nullptr || recording.paints) reach.record_painted(painted.object_number);
        if (painted.descent != CorDescent::enter || painted.cell == nullptr) return;
        if (!painted.cell->content) {
            reach.incomplete = true;
            return;
        }
        if (Reach::first_at(reach.followed, {painted.object_number, nullptr}, run.depth + 1)) {
            walk_pattern_cell(run, painted, *this);
        }
    }

    void begin_marked(Run&, NoMarkedEntry&, bool) {}
    void end_marked(Run&, NoMarkedEntry&, bool) {}
    void limit_reached(Run&, CorWalkLimit limit) {
        if (limit == CorWalkLimit::work) reach.incomplete = true;
    }

    // The text the run's resources were read from ("" when none).
    static const std::string& resources_text(const Run& run) {
        static const std::string kNone;
        return run.resources.objects ? run.resources.objects->text : kNone;
    }

    // A stream the run reaches other than by Do or a pattern, read in its own resources or else in
    // `inherited`, entered by the walk on the consumer's asking.
    void reach_stream(Run& run, int32_t number, const std::string& inherited) {
        if (number < 1 || reach.done()) return;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(reach.document, number);
        if (!object->has_stream) return;
        std::string text = find_xobject_resources(reach.document, object->dict_text, inherited);
        if (!Reach::first_at(reach.reached, {number, text}, run.depth + 1)) return;
        const CorContentResources* resources = reach.resources_for(text);
        if (resources == nullptr) return;
        if (walk_reached_stream(run, number, *resources, *this) == CorDescent::unreadable) reach.incomplete = true;
    }

    void reach_unlisted_form(Run& run, int32_t number) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(reach.document, number);
        if (!object->has_stream || get_name_value(reach.document, object->dict_text, "/Subtype") != "Form") return;
        reach_stream(run, number, resources_text(run));
    }

    // gs: the group of the soft mask its parameters set (a Form, drawn), and the Type 3 font they
    // select.
    void reach_graphics_state(Run& run) {
        const CorPdfValue* name = typed_operand(run, 0, kValueName);
        if (name == nullptr || !run.resources.objects) return;
        const auto font = run.resources.gstate_fonts.find(name->name);
        if (font != run.resources.gstate_fonts.end()) reach_type3_glyphs(run, font->second.font_key);
        std::string states;
        get_dict_value(reach.document, resources_text(run), "/ExtGState", states);
        // The parameters written inline or held by another object.
        const std::map<std::string, std::string_view> entries = parse_resource_dictionary(states);
        const auto state = entries.find(name->name);
        if (state == entries.end()) return;
        std::shared_ptr<const CorPdfObject> holder;
        std::string mask;
        if (!get_dict_value(reach.document, resolve_value(reach.document, state->second, holder), "/SMask", mask)) {
            return;
        }
        const CorResourceRefs mask_entries = parse_resource_refs(mask);
        const auto group = mask_entries.find("G");
        if (group == mask_entries.end()) return;
        reach.record_drawn(group->second);
        reach_stream(run, group->second, resources_text(run));
    }

    // Tf (or gs) selecting the font `key` names: a Type 3 font's glyph procedures, read in the
    // font's resources or else the run's.
    void reach_type3_glyphs(Run& run, const std::string& key) {
        if (!run.resources.objects) return;
        const auto font = run.resources.objects->fonts.find(key);
        if (font == run.resources.objects->fonts.end() || font->second < 1) return;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(reach.document, font->second);
        if (get_name_value(reach.document, object->dict_text, "/Subtype") != "Type3") return;
        const std::string font_resources = find_xobject_resources(reach.document, object->dict_text, resources_text(run));
        std::string procedures;
        get_dict_value(reach.document, object->dict_text, "/CharProcs", procedures);
        for (const auto& procedure : parse_resource_refs(procedures)) {
            if (!reach.work.charge(kFormRunWork)) return;
            reach_stream(run, procedure.second, font_resources);
        }
    }
};
static_assert(CorReadingConsumer<ReachScan>);

// Object `number` walked as a start of its own (a Form kept or made an instance of, an
// annotation's appearance), in its own resources or else `inherited`.
void Reach::walk_alone(int32_t number, const std::string& inherited, StartRecording recording) {
    if (number < 1 || done()) return;
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (!object->has_stream || get_name_value(document, object->dict_text, "/Subtype") == "Image") return;
    std::string text = find_xobject_resources(document, object->dict_text, inherited);
    if (!may_draw(text, recording) || !started.emplace(number, text, recording.draws, recording.paints).second) {
        return;
    }
    std::string reason;
    const std::shared_ptr<const std::vector<uint8_t>> content = load_nested_stream(loading, number, reason);
    if (!content) {
        incomplete = true;
        return;
    }
    if (content->empty() || !work.charge(form_run_cost(content->size()))) return;
    const CorContentResources* resources = resources_for(text);
    if (resources == nullptr) return;
    ReachScan scan{*this, recording};
    walk_content(CorWalkStart{.content = *content, .resources = *resources, .form_number = number,
                              .loading = &loading},
                 work, scan);
}

void Reach::walk_page(int32_t page_index, StartRecording recording) {
    if (done() || !may_draw(find_page_resources(document, page_index), recording)) return;
    std::vector<uint8_t> content;
    std::string failure;
    if (!load_page_content_strictly(document, page_index, content, failure)) {
        incomplete = true;
        return;
    }
    if (content.empty() || !work.charge(form_run_cost(content.size()))) return;
    CorContentResources resources;
    load_page_resources(document, resources, page_index);
    ReachScan scan{*this, recording};
    walk_content(CorWalkStart{.content = content, .resources = resources, .loading = &loading}, work, scan);
}

// The appearance streams of the page's annotations (every state of every kind), each drawn.
void Reach::walk_annotations(int32_t page_index) {
    const std::shared_ptr<const CorPdfObject> page =
        load_object_shared(document, document.page_objects[static_cast<size_t>(page_index)]);
    for (const int32_t annotation : get_ref_array_value(document, page->dict_text, "/Annots")) {
        if (done() || !work.charge(kFormRunWork)) return;
        std::string appearances;
        get_dict_value(document, load_object_shared(document, annotation)->dict_text, "/AP", appearances);
        for (const auto& entry : parse_resource_refs(appearances)) {
            const std::shared_ptr<const CorPdfObject> value = load_object_shared(document, entry.second);
            if (value->has_stream) {
                record_drawn(entry.second);
                walk_alone(entry.second, {}, kRecordAll);
                continue;
            }
            for (const auto& state : parse_resource_refs(value->dict_text)) {
                if (!work.charge(1)) return;
                if (!load_object_shared(document, state.second)->has_stream) continue;
                record_drawn(state.second);
                walk_alone(state.second, {}, kRecordAll);
            }
        }
    }
}

// Every page's annotations, and the content of every page that the update does not rewrite, until
// the pass has its answer or runs out.
void walk_outside(Reach& reach, const std::set<int32_t>& rewritten_pages) {
    const int32_t pages = static_cast<int32_t>(reach.document.page_objects.size());
    for (int32_t page = 0; page < pages && !reach.done(); ++page) {
        reach.walk_annotations(page);
        if (!rewritten_pages.contains(page)) reach.walk_page(page, kRecordAll);
    }
}

// The pages rewritten, the instances and the Forms kept: `page_recording` says what the pages'
// own operators record, `instance_recording` what the instances' do (the kept Forms record all
// and are drawn).
void walk_rewritten(Reach& reach, const CorRewrittenDrawing& rewritten, StartRecording page_recording,
                    StartRecording instance_recording) {
    for (const CorKeptDrawing& drawing : rewritten.kept) {
        reach.record_drawn(drawing.form_number);
        reach.walk_alone(drawing.form_number, drawing.inherited_resources, kRecordAll);
    }
    for (const CorKeptDrawing& instance : rewritten.instances) {
        reach.walk_alone(instance.form_number, instance.inherited_resources, instance_recording);
    }
    for (const int32_t page : rewritten.pages) {
        if (page >= 0 && static_cast<size_t>(page) < reach.document.page_objects.size()) {
            reach.walk_page(page, page_recording);
        }
    }
}

}  // namespace

std::set<int32_t> find_still_drawn_forms(CorPdfDocument& document, const std::set<int32_t>& candidates,
                                         const CorRewrittenDrawing& rewritten) {
    if (candidates.empty()) return {};
    const std::set<int32_t> no_patterns;
    Reach reach(document, candidates, no_patterns);
    walk_rewritten(reach, rewritten, kRecordPaints, kRecordPaints);
    walk_outside(reach, rewritten.pages);
    if (reach.unknown()) return candidates;
    return reach.drawn;
}

std::set<int32_t> find_patterns_painted_elsewhere(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                                  const std::set<int32_t>& rewritten_pages) {
    if (patterns.empty()) return {};
    const std::set<int32_t> no_forms;
    Reach reach(document, no_forms, patterns);
    walk_outside(reach, rewritten_pages);
    if (reach.unknown()) return patterns;
    return reach.painted;
}

std::set<int32_t> find_patterns_painted_by(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                           const CorRewrittenDrawing& rewritten) {
    if (patterns.empty()) return {};
    const std::set<int32_t> no_forms;
    Reach reach(document, no_forms, patterns);
    walk_rewritten(reach, rewritten, kRecordNeither, kRecordPaints);
    if (reach.unknown()) return patterns;
    return reach.painted;
}

}  // namespace CorExtract
