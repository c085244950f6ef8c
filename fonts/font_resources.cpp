/*
 * Lists the fonts a resources dictionary offers: the entries of its /Font dictionary and the fonts
 * its ExtGState dictionaries set through /Font [font size]. Both public functions call
 * read_gstate_fonts, so each call walks the ExtGState dictionary on its own.
 * list_resource_font_objects merges those fonts into the name map under gstate_font_key names.
 * list_gstate_fonts keys them by graphics state name and keeps the size. Because both build the
 * key with gstate_font_key, a state found in one map can be looked up in the other.
 */
#include "fonts/font_resources.h"

#include <vector>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/objects.h"
#include "core/reference_lookup.h"

namespace CorExtract {
namespace {

// A resource-kind dictionary of the resources (/Font, /ExtGState): through a reference or inline.
std::string find_resource_dictionary(CorPdfDocument& document, std::string_view resources_text, std::string_view key) {
    std::string dictionary;
    get_dict_value(document, resources_text, key, dictionary);
    return dictionary;
}

struct GStateFontEntry {
    std::string gs_name;
    int32_t font_number = 0;
    float size = 0;
};

// The ExtGState entries whose dictionary holds /Font [font size].
std::vector<GStateFontEntry> read_gstate_fonts(CorPdfDocument& document, std::string_view resources_text) {
    std::vector<GStateFontEntry> found;
    const std::string states = find_resource_dictionary(document, resources_text, "/ExtGState");
    if (states.empty()) return found;
    size_t read = 0;
    for (const auto& [name, value] : parse_resource_dictionary(states)) {
        // The count is raised before the check, so at most kMaxGStateEntries entries are read and
        // the rest of a larger dictionary is ignored.
        if (++read > kMaxGStateEntries) break;
        // Most graphics states set no font: only those that name /Font are read further.
        std::shared_ptr<const CorPdfObject> referenced;
        std::string_view state = value;
        int32_t number = 0;
        // A value that is not written inline must be a positive reference. referenced keeps the
        // loaded object alive, so state, a view into its dict_text, stays valid for the rest of
        // this iteration.
        if (!value.starts_with("<<")) {
            if (!parse_ref_text(value, number) || number <= 0) continue;
            referenced = load_object_shared(document, number);
            state = referenced->dict_text;
        }
        std::string array;
        if (!get_array_value(document, state, "/Font", array)) continue;
        const std::vector<std::string> items = split_array_elements(array);
        // Entries whose /Font array does not hold exactly two items are skipped.
        if (items.size() != 2) continue;
        int32_t font_number = 0;
        if (items[0].starts_with("<<")) {
            // An inline font dictionary is given a number by the document. Inline numbers lie
            // below -1, so the positive check of the reference branch does not apply here.
            font_number = register_inline_object(document, items[0]);
        } else if (!parse_ref_text(items[0], font_number) || font_number <= 0) {
            continue;
        }
        float size = 0;
        // A zero number from registration, or a size that does not parse strictly, drops the
        // entry.
        if (font_number == 0 || !parse_strict_number(items[1], size)) continue;
        found.push_back({name, font_number, size});
    }
    return found;
}

}  // namespace

std::string gstate_font_key(std::string_view gs_name) {
    // For a state named N, the key is a NUL byte followed by "gs:N".
    std::string key(1, '\0');
    key += "gs:";
    key += gs_name;
    return key;
}

CorResourceRefs list_resource_font_objects(CorPdfDocument& document, std::string_view resources_text) {
    if (resources_text.empty()) return {};
    CorResourceRefs fonts;
    const std::string dictionary = find_resource_dictionary(document, resources_text, "/Font");
    if (!dictionary.empty()) fonts = parse_resource_entries(document, dictionary);
    for (const GStateFontEntry& entry : read_gstate_fonts(document, resources_text)) {
        // A key already in the map takes the ExtGState font; a later state with the same name
        // replaces an earlier one.
        fonts.insert_or_assign(gstate_font_key(entry.gs_name), entry.font_number);
    }
    return fonts;
}

CorGStateFontsByName list_gstate_fonts(CorPdfDocument& document, std::string_view resources_text) {
    CorGStateFontsByName fonts;
    if (resources_text.empty()) return fonts;
    for (GStateFontEntry& entry : read_gstate_fonts(document, resources_text)) {
        fonts[entry.gs_name] = CorGStateFont{gstate_font_key(entry.gs_name), entry.size};
    }
    return fonts;
}

}  // namespace CorExtract
