// Form XObjects of a page. Each Form gets its decoded content, the resources its content is
// interpreted with (its parent's maps overlaid with its own fonts and colour spaces and,
// recursively, the Forms of its own resources) and its /Matrix. A Form on the current path is not
// loaded again below itself, which ends every cycle.
//
// Bounding the work: Forms that reach each other through a shared resources dictionary make the
// unfolded tree grow with the factorial of their number, and a chain of diamonds doubles it at
// every level. Three measures keep it bounded without changing what a Form reached along one
// path gets:
//   - records are memoised per (Form, resources text it was found in, content of the parent's
//     maps). A memoised record is exact where each Form its subtree left out for being on the
//     path is on the current path too and no Form it loaded is. In a graph without cycles
//     every reuse is exact, so a DAG costs one record per Form and scope. The page's own
//     entries only take exact records; deeper, a Form on a cycle reuses the record already
//     built, so Forms sharing one resources dictionary cost about two records each;
//   - records are built only down to the interpreter's nesting limit;
//   - a work budget per page caps whatever is left.
#include "content/form_xobjects.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <span>
#include <utility>

#include "content/page_resources.h"
#include "core/dictionary_entry.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/font_resources.h"
#include "fonts/form_fonts.h"

namespace CorExtract {

namespace {

// Colour spaces of the maps handed to load_form_xobjects by its caller; Forms' own resources
// texts get ids from 0 upwards.
constexpr int32_t kCallerColorSource = -1;

// What a subtree's result depended on besides its own Forms and scope.
struct CorFormDependencies {
    std::vector<int32_t> cut;              // Forms left out for being on the path above
    std::unordered_set<int32_t> expanded;  // Forms loaded in the subtree
    bool depth_limited = false;            // the nesting limit cut the subtree
    bool over_budget = false;              // the work budget cut the subtree

    void merge(const CorFormDependencies& other) {
        for (const int32_t number : other.cut) {
            if (std::find(cut.begin(), cut.end(), number) == cut.end()) cut.push_back(number);
        }
        expanded.insert(other.expanded.begin(), other.expanded.end());
        depth_limited = depth_limited || other.depth_limited;
        over_budget = over_budget || other.over_budget;
    }
};

struct CorMemoRecord {
    CorFormXObject record;
    CorFormDependencies dependencies;
    int32_t level = 0;
};

// The fonts and colour spaces that one resources text sets on top of its parent's maps.
struct CorResourceOverlay {
    CorContentResources maps;  // its forms are not used
};

}  // namespace

struct CorFormLoadState {
    std::unordered_set<int32_t> visited;  // Forms on the current path
    int32_t level = 1;                    // nesting level of the records being built
    size_t work = 0;
    std::unordered_map<std::string, int32_t> text_ids;  // interned resources texts
    std::unordered_map<int32_t, CorResourceOverlay> overlays;
    std::unordered_map<std::string, CorMemoRecord> memo;
    // Colour-space name -> id of the resources text that set it, for the scope being loaded.
    std::unordered_map<std::string, int32_t> color_sources;
};

namespace {

int32_t intern_text(CorFormLoadState& state, std::string_view text) {
    const auto [it, inserted] = state.text_ids.try_emplace(std::string(text), static_cast<int32_t>(state.text_ids.size()));
    return it->second;
}

const CorResourceOverlay& resource_overlay(CorPdfDocument& document, CorFormLoadState& state, int32_t text_id,
                                           std::string_view resources_text) {
    const auto found = state.overlays.find(text_id);
    if (found != state.overlays.end()) return found->second;
    CorResourceOverlay overlay;
    // Every font is first given the page loaders' data of all kinds, so the Form font loader
    // copies complete records. A font's data is then the same whichever page or Form meets it
    // first, and pages extracted in any order or at once give the same results.
    for (const auto& entry : list_font_resources(document, resources_text)) {
        complete_font_caches(document, entry.second);
    }
    CorContentResources& maps = overlay.maps;
    load_resource_fonts(document, resources_text, maps.fonts);
    load_color_space_resources(document, resources_text, maps.color_spaces);
    maps.gstate_fonts = list_gstate_fonts(document, resources_text);
    return state.overlays.emplace(text_id, std::move(overlay)).first->second;
}

template <typename Map>
void overlay_map(Map& target, const Map& source) {
    for (const auto& [name, value] : source) target[name] = value;
}

void overlay_font_maps(CorFontMaps& target, const CorFontMaps& source) {
    overlay_map(target.to_unicode, source.to_unicode);
    overlay_map(target.widths, source.widths);
    overlay_map(target.code_bytes, source.code_bytes);
    overlay_map(target.codespaces, source.codespaces);
    overlay_map(target.font_matrices, source.font_matrices);
    overlay_map(target.font_metrics, source.font_metrics);
}

// A key equal for two scopes exactly when their maps (the font maps, the colour spaces, the
// ExtGState fonts) are equal: a font name's data is fixed by its to-Unicode pointer (one per
// font object) and its codespace pointer, a colour space by the resources text that set it.
std::string make_scope_key(const CorContentResources& maps, const std::unordered_map<std::string, int32_t>& color_sources) {
    std::vector<std::string> parts;
    parts.reserve(maps.fonts.to_unicode.size() + color_sources.size());
    char buffer[64];
    for (const auto& [name, to_unicode] : maps.fonts.to_unicode) {
        const auto codespace = maps.fonts.codespaces.find(name);
        const void* codespace_pointer = codespace == maps.fonts.codespaces.end() ? nullptr : codespace->second.get();
        std::snprintf(buffer, sizeof buffer, "%p/%p", static_cast<const void*>(to_unicode.get()), codespace_pointer);
        parts.push_back("F" + std::to_string(name.size()) + ":" + name + buffer);
    }
    for (const auto& [name, font] : maps.gstate_fonts) {
        std::snprintf(buffer, sizeof buffer, "/%a", static_cast<double>(font.size));
        parts.push_back("G" + std::to_string(name.size()) + ":" + name + buffer);
    }
    for (const auto& [name, source] : color_sources) {
        parts.push_back("C" + std::to_string(name.size()) + ":" + name + "/" + std::to_string(source));
    }
    std::sort(parts.begin(), parts.end());
    std::string key;
    for (const std::string& part : parts) key += part + ";";
    return key;
}

size_t record_work(const CorFormXObject& record) {
    const CorContentResources& resources = record.resources;
    const CorFontMaps& fonts = resources.fonts;
    return 1 + fonts.to_unicode.size() + fonts.widths.size() + fonts.code_bytes.size() + fonts.codespaces.size() +
           fonts.font_matrices.size() + fonts.font_metrics.size() + resources.color_spaces.size() +
           (resources.forms ? resources.forms->size() : 0);
}

bool memo_depth_usable(const CorMemoRecord& entry, const CorFormLoadState& state) {
    return !entry.dependencies.over_budget && !(entry.dependencies.depth_limited && state.level < entry.level);
}

// Whether reusing entry here gives exactly the record a fresh build would give.
bool memo_exact(const CorMemoRecord& entry, const CorFormLoadState& state) {
    for (const int32_t number : entry.dependencies.cut) {
        if (!state.visited.contains(number)) return false;
    }
    for (const int32_t number : state.visited) {
        if (entry.dependencies.expanded.contains(number)) return false;
    }
    return true;
}

// The page's own entries are always exact. Below them, a Form that sits on a cycle through
// shared resources would need a fresh record for every order of the Forms above it; there the
// record already built is reused, whose nested maps cut the cycle at another Form. Graphs
// without cycles never get here, since every reuse in them is exact.
bool memo_usable(const CorMemoRecord& entry, const CorFormLoadState& state) {
    if (!memo_depth_usable(entry, state)) return false;
    return memo_exact(entry, state) || state.level > 1;
}

std::shared_ptr<const std::vector<uint8_t>> form_content(CorPdfDocument& document, int32_t number,
                                                         const CorPdfObject& object, std::string_view dict) {
    const auto found = document.form_content_cache.find(number);
    if (found != document.form_content_cache.end()) return found->second;
    std::vector<uint8_t> decoded = decode_stream(object.stream, dict, &document);
    if (decoded.empty()) decoded = object.stream;
    auto content = std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
    document.form_content_cache.emplace(number, content);
    return content;
}

CorFormXObjectsByName load_forms_in_scope(CorPdfDocument& document, std::string_view resources_text,
                                          const CorContentResources& parent, CorFormLoadState& state,
                                          CorFormDependencies& dependencies);

// The record of Form `number` found under `name` in resources_text, or false when it is no Form.
bool build_form_record(CorPdfDocument& document, int32_t number, std::string_view resources_text,
                       int32_t resources_id, const CorContentResources& parent, const std::string& scope_key,
                       CorFormLoadState& state, CorFormXObject& out, CorFormDependencies& dependencies) {
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    std::string_view dict = object->dict_text;
    std::string first_dict;
    if (!dictionary_has_key(dict, "/Subtype") || !dictionary_has_key(dict, "/Resources")) {
        first_dict = extract_first_dict(object->value_text);
        if (!first_dict.empty()) dict = first_dict;
    }
    if (object->stream.empty() || dict.empty() || get_name_value(document, dict, "/Subtype") != "Form") return false;

    std::string memo_key = std::to_string(number) + "|" + std::to_string(resources_id) + "|" + scope_key;
    const auto memoised = state.memo.find(memo_key);
    if (memoised != state.memo.end() && memo_usable(memoised->second, state)) {
        out = memoised->second.record;
        dependencies.merge(memoised->second.dependencies);
        state.work += record_work(out);
        return true;
    }

    CorFormXObject record;
    record.object_number = number;
    record.content = form_content(document, number, *object, dict);
    CorContentResources& resources = record.resources;
    resources.fonts = parent.fonts;
    resources.color_spaces = parent.color_spaces;
    resources.gstate_fonts = parent.gstate_fonts;

    const std::string own_resources = find_xobject_resources(document, dict, resources_text);
    const int32_t own_id = intern_text(state, own_resources);
    std::unordered_map<std::string, int32_t> color_sources = state.color_sources;
    if (!own_resources.empty()) {
        const CorResourceOverlay& overlay = resource_overlay(document, state, own_id, own_resources);
        overlay_font_maps(resources.fonts, overlay.maps.fonts);
        overlay_map(resources.color_spaces, overlay.maps.color_spaces);
        overlay_map(resources.gstate_fonts, overlay.maps.gstate_fonts);
        for (const auto& entry : overlay.maps.color_spaces) color_sources[entry.first] = own_id;
    }

    std::string matrix_text;
    CorMatrix matrix;
    if (get_array_value(document, dict, "/Matrix", matrix_text) && parse_matrix_array(matrix_text, matrix)) {
        record.matrix = matrix;
    }

    CorFormDependencies own;
    state.visited.insert(number);
    state.level += 1;
    std::swap(state.color_sources, color_sources);
    CorFormXObjectsByName nested = load_forms_in_scope(document, own_resources, resources, state, own);
    std::swap(state.color_sources, color_sources);
    state.level -= 1;
    state.visited.erase(number);
    resources.forms = std::make_shared<const CorFormXObjectsByName>(std::move(nested));

    std::erase(own.cut, number);
    own.expanded.insert(number);
    state.work += record_work(record) + own.expanded.size();
    dependencies.merge(own);
    state.memo.insert_or_assign(std::move(memo_key), CorMemoRecord{record, std::move(own), state.level});
    out = std::move(record);
    return true;
}

CorFormXObjectsByName load_forms_in_scope(CorPdfDocument& document, std::string_view resources_text,
                                          const CorContentResources& parent, CorFormLoadState& state,
                                          CorFormDependencies& dependencies) {
    CorFormXObjectsByName result;
    if (resources_text.empty()) return result;
    const std::string xobjects = find_xobject_dictionary(document, resources_text);
    if (xobjects.empty()) return result;
    const CorResourceRefs entries = parse_resource_refs(xobjects);
    if (entries.empty()) return result;
    if (state.level > kMaxFormNestingDepth) {
        dependencies.depth_limited = true;
        return result;
    }

    const int32_t resources_id = intern_text(state, resources_text);
    const std::string scope_key = make_scope_key(parent, state.color_sources);
    for (const auto& [name, number] : entries) {
        if (state.visited.contains(number)) {
            if (std::find(dependencies.cut.begin(), dependencies.cut.end(), number) == dependencies.cut.end()) {
                dependencies.cut.push_back(number);
            }
            continue;
        }
        if (state.work >= kMaxFormLoadWork) {
            dependencies.over_budget = true;
            break;
        }
        CorFormXObject record;
        if (build_form_record(document, number, resources_text, resources_id, parent, scope_key, state, record,
                              dependencies)) {
            result.insert_or_assign(name, std::move(record));
            state.work += 1;
        }
    }
    return result;
}

}  // namespace

std::string find_xobject_dictionary(CorPdfDocument& document, std::string_view resources_text) {
    std::string dictionary;
    get_dict_value(document, resources_text, "/XObject", dictionary);
    return dictionary;
}

std::string find_xobject_resources(CorPdfDocument& document, std::string_view form_dict_text,
                                   std::string_view parent_resources_text) {
    std::string resources;
    get_dict_value(document, form_dict_text, "/Resources", resources);
    if (resources.empty()) resources = std::string(parent_resources_text);
    return resources;
}

CorFormXObjectsByName load_form_xobjects(CorPdfDocument& document, std::string_view resources_text,
                                         const CorContentResources& parent, CorFormLoadState& state) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font and per-Form caches
    for (const auto& entry : parent.color_spaces) state.color_sources.try_emplace(entry.first, kCallerColorSource);
    CorFormDependencies dependencies;
    return load_forms_in_scope(document, resources_text, parent, state, dependencies);
}

void load_page_form_xobjects(CorPdfDocument& document, CorContentResources& page, int32_t page_index) {
    std::shared_ptr<const CorFormXObjectsByName>& out = page.forms;
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font and per-Form caches
    const auto cached = document.page_forms_cache.find(page_index);
    if (cached != document.page_forms_cache.end()) {
        out = cached->second;
        return;
    }
    const bool valid = page_index >= 0 && static_cast<size_t>(page_index) < document.page_objects.size();
    const std::string resources = valid ? find_page_resources(document, page_index) : std::string();
    if (resources.empty()) {
        out = std::make_shared<const CorFormXObjectsByName>();
        document.page_forms_cache.emplace(page_index, out);
        return;
    }
    const auto shared = document.resources_forms_cache.find(resources);
    if (shared != document.resources_forms_cache.end()) {
        out = shared->second;
        document.page_forms_cache.emplace(page_index, out);
        return;
    }

    CorFormLoadState state;
    out = std::make_shared<const CorFormXObjectsByName>(load_form_xobjects(document, resources, page, state));
    document.resources_forms_cache.emplace(resources, out);
    document.page_forms_cache.emplace(page_index, out);
}

}  // namespace CorExtract
