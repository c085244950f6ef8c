// Composite fonts' codes to CIDs, and their text from the CID collection.
#include "fonts/cid_codes.h"

#include <span>
#include <string>

#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/embedded_cmap.h"
#include "fonts/font_dictionary.h"
#include "fonts/predefined_cmaps.h"

namespace CorExtract {
namespace {

// A map that lives for the process, handed out without ownership.
std::shared_ptr<const CorToUnicodeMap> unowned(const CorToUnicodeMap& map) {
    return std::shared_ptr<const CorToUnicodeMap>(std::shared_ptr<const CorToUnicodeMap>(), &map);
}

}  // namespace

std::shared_ptr<const CorToUnicodeMap> read_font_code_cids(CorPdfDocument& document, const CorPdfObject& font) {
    const std::string& dict = font.dict_text;
    if (get_name_value(document, dict, "/Subtype") != "Type0") return nullptr;
    if (const auto cmap = read_embedded_cmap(document, get_ref_value(dict, "/Encoding"))) {
        if (cmap->cids.empty()) return nullptr;
        return std::shared_ptr<const CorToUnicodeMap>(cmap, &cmap->cids);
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
