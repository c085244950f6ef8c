// Form XObjects of a page. Each Form gets its decoded content, the resources its content is
// interpreted with (its parent's maps overlaid with its own fonts and colour spaces, and the
// Forms of its own resources) and its /Matrix.
//
// Forms are found per scope: one resources text seen with one set of inherited maps. Every
// Form listed in a scope gets one record there, and a record's nested Forms are the map of the
// scope its own resources make, built once however many records lead to it. So Forms that
// share one resources dictionary (each listing all the others, as slide decks write them)
// cost one record per Form and scope, and the resources they share are read and charged once.
// Such Forms reach each other in cycles, and a map may hold a Form that draws it: readers stop
// at a Form drawn again inside itself, and so do the content interpreter and redaction, at the
// Do; the loader cuts nothing. The maps of one page live in one store that the page's pointer
// owns; the pointers between them own nothing, so cycles keep nothing alive.
//
// Scopes are built breadth first, without recursion. What the loading may cost is bounded by a
// budget of real work (XObject entries read, and map entries copied for the resources that the
// Forms of a scope share), far above what real documents need: only scopes whose inherited maps
// differ along every path can multiply, and those go unbuilt, deepest first, once the budget is
// spent.
#include "content/form_xobjects.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>
#include <utility>

#include "content/page_resources.h"
#include "content/resource_fonts.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/font_resources.h"

namespace CorExtract {

namespace {

// Colour spaces of the page's own maps; resources texts get ids from 0 upwards.
constexpr int32_t kPageColorSource = -1;

using CorColorSources = std::unordered_map<std::string, int32_t>;

// The maps of one page, owned together: a deque keeps their addresses as it grows.
struct CorFormMapStore {
    std::deque<CorFormXObjectsByName> maps;
};

// The fonts and colour spaces that one resources text sets on top of its parent's maps.
struct CorResourceOverlay {
    CorContentResources maps;  // its forms are not used
};

// A scope found and not yet built.
struct CorPendingScope {
    int32_t resources_id = 0;
    std::shared_ptr<const CorContentResources> parent;  // the maps its Forms inherit; forms unused
    CorColorSources color_sources;  // colour-space name -> id of the resources text that set it
    CorFormXObjectsByName* forms = nullptr;
};

struct CorFormLoadState {
    size_t work = 0;
    std::unordered_map<std::string, int32_t> text_ids;  // interned resources texts
    std::vector<std::string> texts;                      // by id
    std::unordered_map<int32_t, std::shared_ptr<const CorResourceObjects>> objects;  // by text id
    std::unordered_map<int32_t, CorResourceOverlay> overlays;
    std::unordered_map<std::string, CorFormXObjectsByName*> scopes;  // scope key -> its map
    std::deque<CorPendingScope> pending;                           // in the order found
    std::shared_ptr<CorFormMapStore> store = std::make_shared<CorFormMapStore>();
};

int32_t intern_text(CorFormLoadState& state, std::string_view text) {
    const auto [it, inserted] = state.text_ids.try_emplace(std::string(text), static_cast<int32_t>(state.texts.size()));
    if (inserted) state.texts.emplace_back(text);
    return it->second;
}

// What the resources text names, read once per load.
const std::shared_ptr<const CorResourceObjects>& resource_objects(CorPdfDocument& document, CorFormLoadState& state,
                                                                  int32_t text_id) {
    const auto found = state.objects.find(text_id);
    if (found != state.objects.end()) return found->second;
    return state.objects.emplace(text_id, read_resource_objects(document, state.texts[static_cast<size_t>(text_id)]))
        .first->second;
}

const CorResourceOverlay& resource_overlay(CorPdfDocument& document, CorFormLoadState& state, int32_t text_id) {
    const auto found = state.overlays.find(text_id);
    if (found != state.overlays.end()) return found->second;
    CorResourceOverlay overlay;
    load_own_content_resources(document, resource_objects(document, state, text_id), overlay.maps);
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

// A key equal for two scopes exactly when their resources text and their maps (the font maps,
// the colour spaces, the ExtGState fonts) are equal: a font name's data is fixed by its
// to-Unicode pointer (one per font object) and its codespace pointer, a colour space by the
// resources text that set it.
std::string make_scope_key(int32_t resources_id, const CorContentResources& maps, const CorColorSources& color_sources) {
    std::vector<std::string> parts;
    parts.reserve(maps.fonts.to_unicode.size() + maps.gstate_fonts.size() + color_sources.size());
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
    std::string key = std::to_string(resources_id) + "|";
    for (const std::string& part : parts) key += part + ";";
    return key;
}

// The entries copied to make the resources of a scope's Forms from the maps they inherit.
size_t resources_work(const CorContentResources& resources) {
    const CorFontMaps& fonts = resources.fonts;
    return 1 + fonts.to_unicode.size() + fonts.widths.size() + fonts.code_bytes.size() + fonts.codespaces.size() +
           fonts.font_matrices.size() + fonts.font_metrics.size() + resources.color_spaces.size() +
           resources.gstate_fonts.size();
}

// A pointer to a map of the store that does not own it (see the head of this file).
std::shared_ptr<const CorFormXObjectsByName> unowned(const CorFormXObjectsByName* forms) {
    return std::shared_ptr<const CorFormXObjectsByName>(std::shared_ptr<const CorFormXObjectsByName>(), forms);
}

// The map of the scope of `resources_id` seen with `maps`: found, or added to the store and
// queued to be built.
CorFormXObjectsByName* scope_forms(CorFormLoadState& state, int32_t resources_id,
                                   const std::shared_ptr<const CorContentResources>& maps,
                                   const CorColorSources& color_sources) {
    std::string key = make_scope_key(resources_id, *maps, color_sources);
    const auto found = state.scopes.find(key);
    if (found != state.scopes.end()) return found->second;
    CorFormXObjectsByName* forms = &state.store->maps.emplace_back();
    state.scopes.emplace(std::move(key), forms);
    CorPendingScope scope;
    scope.resources_id = resources_id;
    scope.parent = maps;
    scope.color_sources = color_sources;
    scope.forms = forms;
    state.pending.push_back(std::move(scope));
    return forms;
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


// The Forms listed in the scope's resources text, into its map.
void build_scope(CorPdfDocument& document, CorFormLoadState& state, const CorPendingScope& scope) {
    const std::string resources_text = state.texts[static_cast<size_t>(scope.resources_id)];
    // Held: reading the Forms' resources may add to the load's records.
    const std::shared_ptr<const CorResourceObjects> objects = resource_objects(document, state, scope.resources_id);
    std::unordered_map<int32_t, std::shared_ptr<const CorContentResources>> by_own_resources;
    for (const auto& [name, number] : objects->xobjects) {
        if (state.work >= kMaxFormLoadWork) return;
        state.work += 1;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        // The dictionary the object reader walked: a "<<" in a comment before it or in the
        // stream's data is no part of it.
        const std::string& dict = object->dict_text;
        if (object->stream.empty() || dict.empty() || get_name_value(document, dict, "/Subtype") != "Form") continue;

        const int32_t own_id = intern_text(state, find_xobject_resources(document, dict, resources_text));
        auto [shared, fresh] = by_own_resources.try_emplace(own_id);
        if (fresh) {
            // The Forms of this scope with these own resources are interpreted with the same
            // maps: made once, and shared by their records.
            auto resources = std::make_shared<CorContentResources>(*scope.parent);
            CorColorSources color_sources = scope.color_sources;
            if (!state.texts[static_cast<size_t>(own_id)].empty()) {
                const CorResourceOverlay& overlay = resource_overlay(document, state, own_id);
                overlay_font_maps(resources->fonts, overlay.maps.fonts);
                overlay_map(resources->color_spaces, overlay.maps.color_spaces);
                overlay_map(resources->gstate_fonts, overlay.maps.gstate_fonts);
                for (const auto& entry : overlay.maps.color_spaces) color_sources[entry.first] = own_id;
            }
            resources->objects = resource_objects(document, state, own_id);
            state.work += resources_work(*resources);
            resources->forms = unowned(scope_forms(state, own_id, resources, color_sources));
            shared->second = std::move(resources);
        }

        CorFormXObject record;
        record.object_number = number;
        record.content = form_content(document, number, *object, dict);
        record.resources = shared->second;
        std::string matrix_text;
        CorMatrix matrix;
        if (get_array_value(document, dict, "/Matrix", matrix_text) && parse_matrix_array(matrix_text, matrix)) {
            record.matrix = matrix;
        }
        scope.forms->insert_or_assign(name, std::move(record));
    }
}

}  // namespace

void load_own_content_resources(CorPdfDocument& document, std::shared_ptr<const CorResourceObjects> objects,
                                CorContentResources& maps) {
    for (const auto& [name, number] : objects->fonts) load_font_maps(document, name, number, maps.fonts);
    load_color_space_resources(document, objects->text, maps.color_spaces);
    maps.gstate_fonts = list_gstate_fonts(document, objects->text);
    maps.objects = std::move(objects);
}

bool read_tiling_pattern(CorPdfDocument& document, int32_t number, CorTilingPattern& out) {
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    const std::string& dict = object->dict_text;
    if (!object->has_stream || get_int_value(document, dict, "/PatternType", 0) != 1) return false;
    out = CorTilingPattern{};
    out.object_number = number;
    std::string array;
    if (get_array_value(document, dict, "/Matrix", array)) parse_matrix_array(array, out.matrix);
    CorRect box;
    if (get_array_value(document, dict, "/BBox", array) && parse_rect_array(array, box)) out.box = box;
    out.step_x = get_number_value(document, dict, "/XStep", 0);
    out.step_y = get_number_value(document, dict, "/YStep", 0);
    return true;
}

std::shared_ptr<const CorContentResources> load_pattern_cell_resources(CorPdfDocument& document, int32_t number) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
    auto resources = std::make_shared<CorContentResources>();
    resources->forms = std::make_shared<const CorFormXObjectsByName>();
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    load_own_content_resources(document, read_resource_objects(document, find_xobject_resources(document, object->dict_text, "")),
                               *resources);
    load_stand_in_font(document, resources->fonts);
    return resources;
}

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

std::shared_ptr<const CorFormXObjectsByName> load_form_xobjects(CorPdfDocument& document,
                                                                std::string_view resources_text,
                                                                const CorContentResources& parent) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font and per-Form caches
    CorFormLoadState state;
    CorColorSources color_sources;
    for (const auto& entry : parent.color_spaces) color_sources.try_emplace(entry.first, kPageColorSource);
    auto page_maps = std::make_shared<CorContentResources>(parent);
    page_maps->forms.reset();
    const int32_t root_id = intern_text(state, resources_text);
    if (parent.objects != nullptr && parent.objects->text == resources_text) state.objects.emplace(root_id, parent.objects);
    CorFormXObjectsByName* root = scope_forms(state, root_id, page_maps, color_sources);
    while (!state.pending.empty()) {
        const CorPendingScope scope = std::move(state.pending.front());
        state.pending.pop_front();
        build_scope(document, state, scope);
    }
    return std::shared_ptr<const CorFormXObjectsByName>(state.store, root);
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

    out = load_form_xobjects(document, resources, page);
    document.resources_forms_cache.emplace(resources, out);
    document.page_forms_cache.emplace(page_index, out);
}

}  // namespace CorExtract
