#include "edit/redact/drawn_forms.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "content/color_spaces.h"
#include "content/content_lexing.h"
#include "content/form_xobjects.h"
#include "content/inline_images.h"
#include "content/page_resources.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// A stream to read for what it draws, with the resources it takes from its drawer when it has
// none of its own.
struct Visit {
    int32_t number = 0;
    std::string inherited;
};

struct Walk {
    CorPdfDocument& document;
    const std::set<int32_t>& candidates;
    std::set<int32_t> drawn;
    std::vector<Visit> pending;
    std::set<std::pair<int32_t, size_t>> visited;  // queued: stream, hash of its inherited resources
    std::set<size_t> walked_resources;             // hashes of resources whose extras were walked
    size_t visits = 0;
    size_t bytes = 0;
    bool exhausted = false;
    // When set, the tiling patterns asked about: those named by the resources of a stream the
    // walk reads go to `painted`.
    const std::set<int32_t>* patterns = nullptr;
    std::set<int32_t> painted{};

    bool done() const {
        return exhausted ||
               (drawn.size() == candidates.size() && (patterns == nullptr || painted.size() == patterns->size()));
    }

    // Queues a stream once per resources it may inherit (only those of a stream without its own
    // matter, but telling needs its object: the hash keeps the queue small either way).
    void queue(int32_t number, const std::string& inherited) {
        if (number < 1 || !visited.insert({number, std::hash<std::string>{}(inherited)}).second) return;
        if (visited.size() > kMaxDrawnFormVisits) {
            exhausted = true;
            return;
        }
        pending.push_back(Visit{number, inherited});
    }

    void draw(int32_t number, const std::string& inherited) {
        if (number < 1) return;
        if (candidates.contains(number)) drawn.insert(number);
        queue(number, inherited);
    }

    // Counts a page or annotation read, within the same bound as the streams.
    bool count_visit() {
        if (++visits > kMaxDrawnFormVisits) exhausted = true;
        return !exhausted;
    }

    bool charge(size_t decoded) {
        bytes += decoded;
        if (bytes > kMaxDrawnFormBytes) exhausted = true;
        return !exhausted;
    }

    // A dictionary-valued entry, inline or through a reference.
    std::string dictionary_entry(std::string_view text, std::string_view key) {
        std::string value;
        get_dict_value(document, text, key, value);
        return value;
    }

    // Everything the resources name as an XObject: for content that cannot be read.
    void draw_every_xobject(const std::string& resources) {
        for (const auto& entry : parse_resource_refs(find_xobject_dictionary(document, resources))) {
            draw(entry.second, resources);
        }
    }

    // The Forms that the Do operators of the content name.
    void walk_content(std::span<const uint8_t> content, const std::string& resources) {
        walk_resource_extras(resources);
        std::optional<CorResourceRefs> xobjects;
        std::optional<CorColorSpacesByName> color_spaces;
        CorPdfValue operand;
        std::string last_name;
        size_t position = 0;
        auto slot = [&operand](size_t) -> CorPdfValue& { return operand; };
        while (position < content.size() && !exhausted) {
            const CorContentToken token = next_content_token(content, position, slot);
            if (token.kind == CorContentTokenKind::end) break;
            if (token.kind == CorContentTokenKind::operand) {
                if (operand.kind == kValueName) {
                    last_name = operand.name;
                } else {
                    last_name.clear();
                }
                continue;
            }
            if (token.kind != CorContentTokenKind::keyword) continue;
            const std::string_view keyword = content_token_text(content, token);
            if (keyword == "Do" && !last_name.empty()) {
                if (!xobjects) xobjects = parse_resource_refs(find_xobject_dictionary(document, resources));
                const auto found = xobjects->find(last_name);
                if (found != xobjects->end()) draw(found->second, resources);
            } else if (keyword == "BI") {
                // The image's data is no content: it ends where extraction and redaction end it.
                if (!color_spaces) {
                    color_spaces.emplace();
                    load_color_space_resources(document, resources, *color_spaces);
                }
                skip_inline_image(content, position, &*color_spaces);
            }
            last_name.clear();
        }
    }

    // What resources reach besides Do: tiling pattern cells, soft mask groups of graphics
    // states and Type 3 glyph procedures. Each is walked as a stream that may draw Forms; a soft
    // mask group counts as drawn itself.
    void walk_resource_extras(const std::string& resources) {
        if (resources.empty()) return;
        // Before the repeat is passed over: two streams with the same resources both paint.
        if (patterns != nullptr) {
            for (const auto& entry : parse_resource_refs(dictionary_entry(resources, "/Pattern"))) {
                if (patterns->contains(entry.second)) painted.insert(entry.second);
            }
        }
        if (!walked_resources.insert(std::hash<std::string>{}(resources)).second) return;
        for (const auto& entry : parse_resource_refs(dictionary_entry(resources, "/Pattern"))) {
            queue(entry.second, {});
        }
        // Graphics states and the soft masks they name: any Form referenced there may be drawn.
        const std::string states = dictionary_entry(resources, "/ExtGState");
        for (const auto& state : parse_resource_refs(states)) {
            const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, state.second);
            if (object->has_stream) continue;
            for (const auto& mask : parse_resource_refs(object->dict_text)) {
                const std::shared_ptr<const CorPdfObject> inner = load_object_shared(document, mask.second);
                if (inner->has_stream) {
                    draw(mask.second, resources);
                    continue;
                }
                for (const auto& group : parse_resource_refs(inner->dict_text)) draw(group.second, resources);
            }
        }
        for (const auto& state : parse_resource_refs(states)) draw_if_stream(state.second, resources);
        for (const auto& font : list_font_resources(document, resources)) {
            const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, font.second);
            if (get_name_value(document, object->dict_text, "/Subtype") != "Type3") continue;
            const std::string font_resources = find_xobject_resources(document, object->dict_text, resources);
            for (const auto& proc : parse_resource_refs(dictionary_entry(object->dict_text, "/CharProcs"))) {
                queue(proc.second, font_resources);
            }
        }
    }

    void draw_if_stream(int32_t number, const std::string& resources) {
        if (number >= 1 && load_object_shared(document, number)->has_stream) draw(number, resources);
    }

    void visit(const Visit& item) {
        if (!count_visit()) return;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, item.number);
        if (!object->has_stream || get_name_value(document, object->dict_text, "/Subtype") == "Image") return;
        const std::string resources = find_xobject_resources(document, object->dict_text, item.inherited);
        const std::vector<uint8_t> content = decode_stream(object->stream, object->dict_text, &document);
        if (!charge(content.size())) return;
        if (content.empty()) {
            draw_every_xobject(resources);
            walk_resource_extras(resources);
            return;
        }
        walk_content(content, resources);
    }

    void walk_page(int32_t page_index) {
        if (!count_visit()) return;
        const std::shared_ptr<const CorPdfObject> page =
            load_object_shared(document, document.page_objects[static_cast<size_t>(page_index)]);
        const std::string resources = find_page_resources(document, page_index);
        std::vector<int32_t> streams;
        if (!list_content_streams(document, page->dict_text, streams)) {
            draw_every_xobject(resources);
            walk_resource_extras(resources);
            return;
        }
        std::vector<uint8_t> content;
        for (const int32_t number : streams) {
            const std::shared_ptr<const CorPdfObject> stream = load_object_shared(document, number);
            const std::vector<uint8_t> decoded = decode_stream(stream->stream, stream->dict_text, &document);
            if (!charge(decoded.size())) return;
            if (decoded.empty() && !stream->stream.empty()) {
                draw_every_xobject(resources);
                walk_resource_extras(resources);
            }
            content.insert(content.end(), decoded.begin(), decoded.end());
            content.push_back('\n');
        }
        walk_content(content, resources);
    }

    // The appearance streams of the page's annotations (every state of every kind).
    void walk_annotations(int32_t page_index) {
        const std::shared_ptr<const CorPdfObject> page =
            load_object_shared(document, document.page_objects[static_cast<size_t>(page_index)]);
        for (const int32_t annotation : get_ref_array_value(document, page->dict_text, "/Annots")) {
            if (!count_visit()) return;
            const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, annotation);
            const std::string appearances = dictionary_entry(object->dict_text, "/AP");
            for (const auto& entry : parse_resource_refs(appearances)) {
                const std::shared_ptr<const CorPdfObject> value = load_object_shared(document, entry.second);
                if (value->has_stream) {
                    draw(entry.second, {});
                    continue;
                }
                for (const auto& state : parse_resource_refs(value->dict_text)) draw_if_stream(state.second, {});
            }
        }
    }

    void drain() {
        while (!pending.empty() && !exhausted && !done()) {
            const Visit item = std::move(pending.back());
            pending.pop_back();
            visit(item);
        }
    }
};

// Walks every page's annotations, and the content of every page that the update does not
// rewrite, until the walk has its answer or runs out.
void walk_pages_outside(Walk& walk, const CorPdfDocument& document, const std::set<int32_t>& rewritten_pages) {
    const int32_t pages = static_cast<int32_t>(document.page_objects.size());
    for (int32_t page = 0; page < pages && !walk.done(); ++page) {
        walk.walk_annotations(page);
        if (!rewritten_pages.contains(page)) walk.walk_page(page);
        walk.drain();
    }
}

}  // namespace

std::set<int32_t> find_still_drawn_forms(CorPdfDocument& document, const std::set<int32_t>& candidates,
                                         const std::set<int32_t>& rewritten_pages,
                                         const std::set<CorKeptDrawing>& kept,
                                         const std::vector<std::string>& rewritten_resources) {
    if (candidates.empty()) return {};
    Walk walk{document, candidates, {}, {}, {}, {}};
    for (const CorKeptDrawing& drawing : kept) walk.draw(drawing.form_number, drawing.inherited_resources);
    for (const std::string& resources : rewritten_resources) walk.walk_resource_extras(resources);
    walk.drain();
    walk_pages_outside(walk, document, rewritten_pages);
    if (walk.exhausted) return candidates;
    return walk.drawn;
}

std::set<int32_t> find_patterns_painted_elsewhere(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                                  const std::set<int32_t>& rewritten_pages) {
    if (patterns.empty()) return {};
    const std::set<int32_t> no_forms;
    Walk walk{document, no_forms, {}, {}, {}, {}};
    walk.patterns = &patterns;
    walk_pages_outside(walk, document, rewritten_pages);
    if (walk.exhausted) return patterns;
    return walk.painted;
}

std::set<int32_t> find_patterns_painted_by(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                           const std::set<CorKeptDrawing>& kept,
                                           const std::vector<std::string>& naming_resources,
                                           const std::vector<std::string>& reaching_resources) {
    if (patterns.empty()) return {};
    const std::set<int32_t> no_forms;
    Walk walk{document, no_forms, {}, {}, {}, {}};
    for (const std::string& reaching : reaching_resources) walk.walk_resource_extras(reaching);
    walk.patterns = &patterns;
    for (const std::string& naming : naming_resources) walk.walk_resource_extras(naming);
    for (const CorKeptDrawing& drawing : kept) walk.draw(drawing.form_number, drawing.inherited_resources);
    walk.drain();
    if (walk.exhausted) return patterns;
    return walk.painted;
}

}  // namespace CorExtract
