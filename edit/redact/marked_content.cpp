#include "edit/redact/marked_content.h"

#include <memory>
#include <vector>

#include "core/dictionary_tokenizer.h"
#include "core/document.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

struct DictEntry {
    std::string key;  // decoded
    size_t begin = 0;  // the key's slash
    size_t value_begin = 0;
    size_t end = 0;    // after the value
};

// The first-level entries of the dictionary that starts the text; false when it does not parse.
bool list_entries(std::string_view text, std::vector<DictEntry>& entries) {
    const size_t end = text.size();
    size_t index = skip_space_and_comments(text, 0, end);
    if (index + 1 >= end || text[index] != '<' || text[index + 1] != '<') return false;
    index += 2;
    std::string key;
    for (;;) {
        index = skip_space_and_comments(text, index, end);
        if (index + 1 < end && text[index] == '>' && text[index + 1] == '>') return true;
        const size_t begin = index;
        if (!read_name_token(text, index, end, key)) return false;
        const size_t value_begin = skip_space_and_comments(text, index, end);
        index = value_begin;
        if (!skip_value(text, index, end)) return false;
        entries.push_back({decode_name_escapes(key), begin, value_begin, index});
    }
}

bool is_replacement_key(std::string_view key) { return key == "ActualText" || key == "Alt" || key == "E"; }

}  // namespace

bool has_replacement_text(std::string_view dict_text) {
    std::vector<DictEntry> entries;
    if (!list_entries(dict_text, entries)) {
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
    if (!list_entries(dict_text, entries)) return "<< >>";
    std::string out = "<<";
    for (const DictEntry& entry : entries) {
        if (is_replacement_key(entry.key)) continue;
        out.push_back(' ');
        out.append(dict_text.substr(entry.begin, entry.end - entry.begin));
    }
    out += " >>";
    return out;
}

std::string find_property_list(CorPdfDocument& document, std::string_view resources_text, std::string_view name,
                               int32_t* object_number) {
    if (object_number != nullptr) *object_number = 0;
    std::string properties;
    const int32_t reference = get_ref_value(resources_text, "/Properties");
    if (reference >= 1) properties = load_object_shared(document, reference)->dict_text;
    if (properties.empty()) get_dict_value(resources_text, "/Properties", properties);
    std::vector<DictEntry> entries;
    if (properties.empty() || !list_entries(properties, entries)) return {};
    const std::string wanted = decode_name_escapes(name);
    for (const DictEntry& entry : entries) {
        if (entry.key != wanted) continue;
        const std::string_view value =
            std::string_view(properties).substr(entry.value_begin, entry.end - entry.value_begin);
        int32_t number = 0;
        int32_t generation = 0;
        if (parse_ref(value, number, generation)) {
            if (object_number != nullptr) *object_number = number;
            return load_object_shared(document, number)->dict_text;
        }
        return std::string(value);
    }
    return {};
}

}  // namespace CorExtract
