/*
 * Finds and rewrites the marked-content property lists that redaction must strip of /ActualText,
 * /Alt and /E. list_entries records each first-level entry's spans in the dictionary text, and the
 * other functions test, drop or find entries through those spans. locate_property_list follows
 * owner, then /Resources, then /Properties, then the named list. It records the last indirect
 * object reached as the holder and the inline keys below it as the path.
 * remove_replacement_text_at follows such a path through the holder's dictionary text and splices
 * in the stripped list.
 */
#include "edit/redact/marked_content.h"

#include <memory>
#include <vector>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/document.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// Offsets index the walked text; begin through end covers key and value, so copying that range
// keeps the entry exactly as written.
struct DictEntry {
    std::string_view key;  // as written
    size_t begin = 0;      // the key's slash
    size_t value_begin = 0;
    size_t end = 0;  // after the value
};

// The first-level entries of the dictionary that starts the text; false when not every reader
// would walk it alike.
bool list_entries(std::string_view text, std::vector<DictEntry>& entries) {
    CorDictionaryWalk walk = start_dictionary_walk_at_start(text);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        entries.push_back({entry.key, entry.key_begin, entry.value_begin, entry.value_end});
    }
    // Entries are pushed even when the walk is not clean; each caller drops them when this returns
    // false.
    return walked_cleanly(walk);
}

// The entry a resource name stands for: the last written under any spelling of it, as every
// resource name is read (see parse_resource_dictionary).
const DictEntry* last_entry_named(const std::vector<DictEntry>& entries, std::string_view name) {
    const DictEntry* found = nullptr;
    for (const DictEntry& entry : entries) {
        // Keeps overwriting, so of duplicates the last one written wins.
        if (key_names(entry.key, name)) found = &entry;
    }
    return found;
}

bool is_replacement_key(std::string_view key) {
    return key_names(key, "ActualText") || key_names(key, "Alt") || key_names(key, "E");
}

}  // namespace

bool has_replacement_text(std::string_view dict_text) {
    std::vector<DictEntry> entries;
    // A list that not every reader walks alike is taken to hold replacement text (so it is
    // rewritten), unless it cannot name any.
    if (!list_entries(dict_text, entries)) {
        // A plain substring test, so any key starting with E (such as /Encoding) also counts,
        // leaning toward rewriting.
        return dict_text.find("ActualText") != std::string_view::npos ||
               dict_text.find("/Alt") != std::string_view::npos || dict_text.find("/E") != std::string_view::npos;
    }
    for (const DictEntry& entry : entries) {
        if (is_replacement_key(entry.key)) return true;
    }
    return false;
}

std::string remove_replacement_text(std::string_view dict_text) {
    std::vector<DictEntry> entries;
    // An unparseable list loses all of its entries, not just the replacement ones.
    if (!list_entries(dict_text, entries)) return "<< >>";
    std::string out = "<<";
    for (const DictEntry& entry : entries) {
        if (is_replacement_key(entry.key)) continue;
        out.push_back(' ');
        // Entries are joined by single spaces, e.g. "<</MCID 3/ActualText(x)>>" becomes "<< /MCID
        // 3 >>".
        out.append(dict_text.substr(entry.begin, entry.end - entry.begin));
    }
    out += " >>";
    return out;
}

std::string find_property_list(CorPdfDocument& document, std::string_view properties, std::string_view name,
                               int32_t* object_number) {
    if (object_number != nullptr) *object_number = 0;
    std::vector<DictEntry> entries;
    if (properties.empty() || !list_entries(properties, entries)) return {};
    const DictEntry* entry = last_entry_named(entries, name);
    if (entry == nullptr) return {};
    const std::string_view value = std::string_view(properties).substr(entry->value_begin, entry->end - entry->value_begin);
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(value, number, generation)) {
        if (object_number != nullptr) *object_number = number;
        // An indirect list is loaded and its dictionary text is returned, with its number
        // reported.
        return load_object_shared(document, number)->dict_text;
    }
    // An inline list comes back as its own dictionary text.
    return std::string(value);
}

bool locate_property_list(CorPdfDocument& document, int32_t owner, bool is_page, std::string_view name,
                          CorPropertyListPlace& place, bool& owner_has_resources) {
    owner_has_resources = false;
    place = CorPropertyListPlace{};
    // The object whose dictionary names the resources: the owner, or for a page the node whose
    // /Resources it reads (its own or an ancestor's), as the resource loaders look them up.
    int32_t number = owner;
    std::string dict;
    if (is_page) {
        // For a page, the holder is whichever node in the Pages tree carries the inherited
        // /Resources; below 1 means none.
        number = find_inherited_page_entry(document, owner, CorInheritedKey::resources).holder;
        if (number >= 1) dict = load_object_shared(document, number)->dict_text;
    } else if (owner >= 1) {
        dict = load_object_shared(document, owner)->dict_text;
        // A Form without its own /Resources fails here, leaving owner_has_resources false.
        if (!dictionary_has_key(dict, "/Resources")) dict.clear();
    }
    if (dict.empty()) return false;
    std::string resources;
    const int32_t resources_number = get_ref_value(dict, "/Resources");
    if (resources_number >= 1) resources = load_object_shared(document, resources_number)->dict_text;
    // An indirect /Resources becomes the holder with an empty path; otherwise the inline
    // dictionary is reached through the current holder under "Resources".
    if (!resources.empty()) {
        place.holder = resources_number;
    } else {
        if (!get_dict_value(document, dict, "/Resources", resources) || resources.empty()) return false;
        place.holder = number;
        place.path.emplace_back("Resources");
    }
    owner_has_resources = true;

    std::string properties;
    const int32_t properties_number = get_ref_value(resources, "/Properties");
    if (properties_number >= 1) properties = load_object_shared(document, properties_number)->dict_text;
    if (!properties.empty()) {
        place.holder = properties_number;
        // An indirect /Properties resets the place to that object, dropping the "Resources" step.
        place.path.clear();
    } else {
        if (!get_dict_value(document, resources, "/Properties", properties) || properties.empty()) return false;
        place.path.emplace_back("Properties");
    }

    std::vector<DictEntry> entries;
    if (!list_entries(properties, entries)) return false;
    const DictEntry* entry = last_entry_named(entries, name);
    if (entry == nullptr) return false;
    const std::string_view value = std::string_view(properties).substr(entry->value_begin, entry->end - entry->value_begin);
    int32_t list_number = 0;
    int32_t generation = 0;
    if (parse_ref(value, list_number, generation)) {
        place.holder = list_number;
        place.path.clear();
    } else {
        // The key is decoded so that key_names can match it when remove_replacement_text_at
        // follows the path.
        place.path.push_back(decode_name_escapes(entry->key));
    }
    // A reference to object 0 or below gives false even though the list was found.
    return place.holder >= 1;
}

std::string remove_replacement_text_at(std::string_view dict_text, std::span<const std::string> path) {
    // At the end of the path, an unparseable list gives "" here rather than "<< >>", so the caller
    // sees the failure instead of a wiped list.
    if (path.empty()) {
        std::vector<DictEntry> entries;
        if (!list_entries(dict_text, entries)) return {};
        return remove_replacement_text(dict_text);
    }
    std::vector<DictEntry> entries;
    if (!list_entries(dict_text, entries)) return {};
    for (const DictEntry& entry : entries) {
        // The first entry whose key names this path step is followed.
        if (!key_names(entry.key, path.front())) continue;
        const std::string_view value = dict_text.substr(entry.value_begin, entry.end - entry.value_begin);
        const std::string inner = remove_replacement_text_at(value, path.subspan(1));
        if (inner.empty()) return {};
        // The splice keeps every byte outside the rewritten value. For example, path
        // {"Resources","Properties","MC0"} rewrites only MC0's dictionary in the holder.
        std::string out(dict_text.substr(0, entry.value_begin));
        out += inner;
        out += dict_text.substr(entry.end);
        return out;
    }
    return {};
}

}  // namespace CorExtract
