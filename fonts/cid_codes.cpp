// Composite fonts' codes to CIDs, and their text from the CID collection.
#include "fonts/cid_codes.h"

#include <span>
#include <string>
#include <vector>

#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/cmap_parser.h"
#include "fonts/font_dictionary.h"
#include "fonts/predefined_cmaps.h"

namespace CorExtract {
namespace {

// A map that lives for the process, handed out without ownership.
std::shared_ptr<const CorToUnicodeMap> unowned(const CorToUnicodeMap& map) {
    return std::shared_ptr<const CorToUnicodeMap>(std::shared_ptr<const CorToUnicodeMap>(), &map);
}

// The codes to CIDs of an embedded CMap stream: its own entries over the base its data names with
// usecmap, else over the base its dictionary names with /UseCMap (`depth` streams deep already).
CorToUnicodeMap read_embedded_cmap_cids(CorPdfDocument& document, const CorPdfObject& cmap, int depth) {
    std::vector<uint8_t> bytes = decode_stream(cmap.stream, cmap.dict_text, &document);
    if (bytes.empty()) bytes = cmap.stream;
    const CorCMapBaseEntry named = read_usecmap_entry(document, cmap.dict_text);
    CorToUnicodeMap stream_base;
    const CorToUnicodeMap* base = nullptr;
    if (named.stream > 0) {
        if (depth < kMaxEmbeddedCMapBaseDepth) {
            const std::shared_ptr<const CorPdfObject> next = load_object_shared(document, named.stream);
            stream_base = read_embedded_cmap_cids(document, *next, depth + 1);
            base = &stream_base;
        }
    } else if (!named.name.empty()) {
        base = &get_predefined_cmap(named.name);
    }
    return parse_cmap(std::span<const uint8_t>(bytes), base);
}

}  // namespace

CorCMapBaseEntry read_usecmap_entry(CorPdfDocument& document, std::string_view dict_text) {
    CorCMapBaseEntry entry;
    const int32_t referenced = get_ref_value(dict_text, "/UseCMap");
    if (referenced > 0 && load_object_shared(document, referenced)->has_stream) {
        entry.stream = referenced;
        return entry;
    }
    // A name, written in place or held by another object.
    entry.name = get_name_value(document, dict_text, "/UseCMap");
    return entry;
}

std::shared_ptr<const CorToUnicodeMap> read_font_code_cids(CorPdfDocument& document, const CorPdfObject& font) {
    const std::string& dict = font.dict_text;
    if (get_name_value(document, dict, "/Subtype") != "Type0") return nullptr;
    const int32_t stream_number = get_ref_value(dict, "/Encoding");
    if (stream_number > 0) {
        const std::shared_ptr<const CorPdfObject> cmap = load_object_shared(document, stream_number);
        if (cmap->has_stream && !cmap->stream.empty()) {
            auto cids = std::make_shared<CorToUnicodeMap>(read_embedded_cmap_cids(document, *cmap, 0));
            if (cids->empty()) return nullptr;
            return cids;
        }
    }
    // A name, written in place or held by another object.
    const CorToUnicodeMap& predefined = get_predefined_cmap(get_name_value(document, dict, "/Encoding"));
    return predefined.empty() ? nullptr : unowned(predefined);
}

CorToUnicodeMap read_collection_text(CorPdfDocument& document, const CorPdfObject& font,
                                     const CorToUnicodeMap* cids) {
    const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
    if (descendant == nullptr) return {};
    std::string system_info;
    get_dict_value(document, descendant->dict_text, "/CIDSystemInfo", system_info);
    const std::string collection = read_cid_system_name(system_info);
    if (collection.empty()) return {};
    const CorToUnicodeMap& collection_map = get_collection_unicode_cmap(collection);
    // Codes that are CIDs read the collection's map as it stands (a copy sharing its pages).
    if (cids == nullptr || collection_map.empty()) return collection_map;
    CorToUnicodeMap text;
    cids->for_each([&](int32_t code, std::span<const int32_t>) {
        if (const auto found = collection_map.find(cid_of_code(*cids, code))) text.set(code, *found);
    });
    return text;
}

}  // namespace CorExtract
