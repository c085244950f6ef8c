#include "core/dictionary_entry.h"

#include <string>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

bool at_dict_end(std::string_view text, size_t index) {
    return index + 1 < text.size() && text[index] == '>' && text[index + 1] == '>';
}

}  // namespace

CorContentsEntry find_dictionary_entry(std::string_view text, std::string_view wanted) {
    CorContentsEntry result;
    const CorContentsEntry undelimited{CorContentsEntryKind::undelimited, 0, 0};
    const size_t end = text.size();
    size_t index = skip_space_and_comments(text, 0, end);
    if (index + 1 >= end || text[index] != '<' || text[index + 1] != '<') return undelimited;
    index += 2;
    std::string key;
    for (;;) {
        index = skip_space_and_comments(text, index, end);
        if (index >= end) return undelimited;
        if (at_dict_end(text, index)) return result;
        if (!read_name_token(text, index, end, key)) return undelimited;
        const size_t value_begin = skip_space_and_comments(text, index, end);
        // A key directly followed by the end of the dictionary has no value to replace.
        if (value_begin >= end || at_dict_end(text, value_begin)) return undelimited;
        index = value_begin;
        if (!skip_value(text, index, end)) return undelimited;
        if (decode_name_escapes(key) != wanted) continue;
        if (result.kind == CorContentsEntryKind::found) {
            return CorContentsEntry{CorContentsEntryKind::repeated, result.value_begin, result.value_end};
        }
        result = CorContentsEntry{CorContentsEntryKind::found, value_begin, index};
    }
}

CorContentsEntry find_contents_entry(std::string_view text) { return find_dictionary_entry(text, "Contents"); }

}  // namespace CorExtract
