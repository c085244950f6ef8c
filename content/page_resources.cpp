// The frame shared by the page resource loaders (resources dictionary, font list, per-font
// caches), the content-stream loader and the one-hold loading of all resources of a page.
#include "content/page_resources.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/content_stream_joining.h"
#include "content/page_content_streams.h"
#include "content/resource_fonts.h"
#include "core/inherited_page_entries.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/font_resources.h"

namespace CorExtract {
namespace {

bool is_page_index(const CorPdfDocument& document, int32_t page_index) {
    return page_index >= 0 && static_cast<size_t>(page_index) < document.page_objects.size();
}

// A page of the page tree, or a loose content stream read as a page (a file without a catalog).
bool is_readable_page(const CorPdfDocument& document, int32_t page_index) {
    if (is_page_index(document, page_index)) return true;
    return document.page_objects.empty() && page_index >= 0 &&
           static_cast<size_t>(page_index) < document.fallback_pages.size();
}

// Decoded stream data, else the raw bytes (a filter that cannot be decoded is often no filter
// at all in practice), joined to out as readers join a page's streams, within the page's
// content bound.
void append_stream_data(CorPdfDocument& document, const CorPdfObject& object, std::vector<uint8_t>& out,
                        CorContentJoinScan& join_scan) {
    const std::vector<uint8_t> decoded = decode_stream(object.stream, object.dict_text, &document);
    const std::span<const uint8_t> data = decoded.empty() ? std::span<const uint8_t>(object.stream)
                                                          : std::span<const uint8_t>(decoded);
    if (out.size() + data.size() + 2 > kMaxPageContentBytes) return;
    append_content_stream(out, data, join_scan);
}

}  // namespace

std::string find_page_resources(CorPdfDocument& document, int32_t page_index) {
    if (is_page_index(document, page_index)) {
        return find_inherited_page_entry(document, document.page_objects[static_cast<size_t>(page_index)],
                                         CorInheritedKey::resources)
            .value;
    }
    // A loose content stream read as a page takes the resources of the page object that names it.
    if (!document.page_objects.empty() || page_index < 0) return {};
    const size_t index = static_cast<size_t>(page_index);
    if (index >= document.fallback_page_objects.size() || document.fallback_page_objects[index] == 0) return {};
    return find_inherited_page_entry(document, document.fallback_page_objects[index], CorInheritedKey::resources).value;
}

CorResourceRefs list_font_resources(CorPdfDocument& document, std::string_view resources_text) {
    return list_resource_font_objects(document, resources_text);
}

CorResourceRefs list_page_fonts(CorPdfDocument& document, int32_t page_index) {
    if (!is_page_index(document, page_index)) return {};
    return list_font_resources(document, find_page_resources(document, page_index));
}

void complete_font_caches(CorPdfDocument& document, int32_t font_number) {
    // Each accessor computes only what its cache lacks, its inputs first, and takes the lock
    // itself to look up and store.
    cached_font_widths(document, font_number);
    cached_font_code_bytes(document, font_number);
    cached_font_metrics(document, font_number);
}

void load_page_contents(CorPdfDocument& document, std::vector<uint8_t>& out, int32_t page_index) {
    out.clear();
    if (page_index < 0) return;
    const size_t index = static_cast<size_t>(page_index);
    if (document.page_objects.empty()) {
        if (index >= document.fallback_pages.size()) return;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, document.fallback_pages[index]);
        CorContentJoinScan join_scan;
        if (!object->stream.empty()) append_stream_data(document, *object, out, join_scan);
        return;
    }
    if (index >= document.page_objects.size()) return;

    const std::shared_ptr<const CorPdfObject> page = load_object_shared(document, document.page_objects[index]);
    // Past a bound the streams listed within it are drawn: extraction reads what it can.
    const CorContentStreamList list = list_page_content_streams(document, page->dict_text);
    CorContentJoinScan join_scan;
    for (const int32_t number : list.streams) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (object->stream.empty()) continue;
        append_stream_data(document, *object, out, join_scan);
    }
    if (!out.empty()) out.push_back('\n');
}

void load_page_font_maps(CorPdfDocument& document, CorFontMaps& out, int32_t page_index) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
    out = CorFontMaps();
    load_resource_fonts(document, find_page_resources(document, page_index), out);
}

void load_page_color_spaces(CorPdfDocument& document, CorColorSpacesByName& out, int32_t page_index) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // objects read while parsing
    out.clear();
    if (!is_page_index(document, page_index)) return;
    load_color_space_resources(document, find_page_resources(document, page_index), out);
}

std::vector<int32_t> collect_page_font_objects(CorPdfDocument& document, int32_t page_index) {
    std::vector<int32_t> fonts;
    if (!is_page_index(document, page_index)) return fonts;
    std::string page_resources = find_page_resources(document, page_index);
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // prewarmed_resources
        if (!document.prewarmed_resources.insert(page_resources).second) return fonts;
    }
    std::unordered_set<int32_t> seen_fonts;
    std::unordered_set<int32_t> seen_forms;
    struct Scope {
        std::string resources;
        int32_t depth;
    };
    std::vector<Scope> pending{{std::move(page_resources), 0}};
    while (!pending.empty()) {
        const Scope scope = std::move(pending.back());
        pending.pop_back();
        for (const auto& [name, number] : list_font_resources(document, scope.resources)) {
            if (seen_fonts.insert(number).second) fonts.push_back(number);
        }
        if (scope.depth >= kMaxFormNestingDepth) continue;
        for (const auto& [name, number] : parse_resource_refs(find_xobject_dictionary(document, scope.resources))) {
            if (seen_forms.size() >= kMaxPrewarmedForms || !seen_forms.insert(number).second) continue;
            const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
            if (!object->has_stream || get_name_value(document, object->dict_text, "/Subtype") != "Form") continue;
            pending.push_back({find_xobject_resources(document, object->dict_text, scope.resources), scope.depth + 1});
        }
    }
    return fonts;
}

void load_page_resources(CorPdfDocument& document, CorContentResources& out, int32_t page_index) {
    // The page's own fonts are computed first without the lock held (the per-font caches take
    // it only to look up and store), so pages loading on several threads compute their fonts
    // at once; the loaders below then find them in the caches.
    for (int32_t number : collect_page_font_objects(document, page_index)) complete_font_caches(document, number);

    // One hold for the whole page: another thread's loading cannot interleave between the
    // loaders, so the maps of one page always come from one consistent state of the caches.
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font and per-Form caches
    const std::string resources = find_page_resources(document, page_index);  // "" for an invalid index
    out.objects = read_resource_objects(document, resources);
    out.fonts = CorFontMaps();
    for (const auto& [name, number] : out.objects->fonts) load_font_maps(document, name, number, out.fonts);
    if (is_readable_page(document, page_index)) load_stand_in_font(document, out.fonts);
    out.color_spaces.clear();
    load_color_space_resources(document, resources, out.color_spaces);
    out.gstate_fonts = list_gstate_fonts(document, resources);
    load_page_form_xobjects(document, out, page_index);
}

}  // namespace CorExtract
