/*
 * Edits resource dictionaries as text at their first level. set_dictionary_value and
 * remove_dictionary_value splice one entry located by find_dictionary_entry, and dictionary_value
 * reads an entry as inline or referenced dictionary text. add_xobject_names combines them to
 * append XObject references and write the merged /XObject dictionary inline into the resources.
 */
#include "edit/redact/resource_names.h"

#include "core/object_text.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// The object a value names when it is a reference, else 0.
int32_t referenced_object(std::string_view value) {
    int32_t number = 0;
    int32_t generation = 0;
    const std::string trimmed = trim_whitespace(value);
    // A value such as "12 0 R" gives 12; anything not ending in R, like an inline dictionary or a
    // name, gives 0 without calling parse_ref.
    if (trimmed.empty() || trimmed.back() != 'R' || !parse_ref(trimmed, number, generation)) return 0;
    return number;
}

}  // namespace

std::string set_dictionary_value(std::string_view dict_text, std::string_view key, std::string_view value) {
    const CorContentsEntry entry = find_dictionary_entry(dict_text, key);
    std::string result;
    // A repeated key is replaced at the entry find_dictionary_entry reports; the spaces around the
    // new value keep it from running into the key or the next token.
    if (entry.kind == CorContentsEntryKind::found || entry.kind == CorContentsEntryKind::repeated) {
        result.assign(dict_text.substr(0, entry.value_begin));
        result += " ";
        result += value;
        result += " ";
        result += dict_text.substr(entry.value_end);
        return result;
    }
    result.assign(dict_text);
    const size_t close = result.rfind(">>");
    // Text with no closing ">>" is replaced by a new dictionary holding only this entry.
    if (close == std::string::npos) return "<< /" + std::string(key) + " " + std::string(value) + " >>";
    result.insert(close, " /" + std::string(key) + " " + std::string(value) + " ");
    return result;
}

std::string remove_dictionary_value(std::string_view dict_text, std::string_view key) {
    const CorContentsEntry entry = find_dictionary_entry(dict_text, key);
    // Only a single entry is removed; a repeated or absent key leaves the text as it was.
    if (entry.kind != CorContentsEntryKind::found) return std::string(dict_text);
    // Back from the value to the slash of its key.
    size_t key_at = dict_text.rfind('/', entry.value_begin == 0 ? 0 : entry.value_begin - 1);
    // Walks back over earlier slashes until one is followed by the key's text.
    while (key_at != std::string_view::npos && key_at > 0 &&
           dict_text.substr(key_at + 1, key.size()) != key) {
        key_at = dict_text.rfind('/', key_at - 1);
    }
    if (key_at == std::string_view::npos) return std::string(dict_text);
    std::string result(dict_text.substr(0, key_at));
    result += " ";
    result += dict_text.substr(entry.value_end);
    return result;
}

std::string dictionary_value(std::string_view dict_text, std::string_view key, const CorDictionaryLookup& lookup) {
    const CorContentsEntry entry = find_dictionary_entry(dict_text, key);
    if (entry.kind != CorContentsEntryKind::found && entry.kind != CorContentsEntryKind::repeated) return {};
    const std::string_view value = dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin);
    // A reference resolves through lookup, so the result is the object as the update will have it.
    if (const int32_t number = referenced_object(value); number >= 1) return lookup(number);
    std::string inline_dict;
    const size_t open = value.find("<<");
    // Text before the first "<<" is skipped; a value holding no dictionary, such as a name, yields
    // "".
    if (open != std::string_view::npos) extract_dict_at(value, open, inline_dict);
    return inline_dict;
}

std::string add_xobject_names(std::string_view resources, const std::map<std::string, int32_t>& names,
                              const CorDictionaryLookup& lookup) {
    std::string xobjects = dictionary_value(resources, "XObject", lookup);
    std::string added;
    // Each pair becomes " /Name N 0 R" with generation 0, e.g. {"Fm1", 40} adds " /Fm1 40 0 R".
    for (const auto& [name, number] : names) added += " /" + name + " " + std::to_string(number) + " 0 R";
    const size_t close = xobjects.rfind(">>");
    // A missing /XObject gives a dictionary of the added entries alone; a name already present is
    // kept and the new entry appended after it.
    if (close == std::string::npos) {
        xobjects = "<<" + added + " >>";
    } else {
        xobjects.insert(close, added + " ");
    }
    // Whitespace-only resources start from an empty dictionary, so the /XObject entry is inserted
    // before its ">>".
    const std::string base = trim_whitespace(resources).empty() ? std::string("<< >>") : std::string(resources);
    return set_dictionary_value(base, "XObject", xobjects);
}

std::string free_resource_name(std::string base, const std::function<bool(const std::string&)>& taken) {
    while (taken(base)) base += "_";
    return base;
}

}  // namespace CorExtract
