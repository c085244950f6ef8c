#include "edit/write/contents_entry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/dictionary_tokenizer.h"
#include "core/document.h"
#include "core/hex_digits.h"
#include "core/object_text.h"
#include "core/objects.h"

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


bool list_content_streams(CorPdfDocument& document, std::string_view dict_text, std::vector<int32_t>& streams) {
    streams.clear();
    const CorContentsEntry entry = find_contents_entry(dict_text);
    if (entry.kind == CorContentsEntryKind::absent) return true;
    if (entry.kind != CorContentsEntryKind::found) return false;
    const std::string_view value = dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin);

    std::vector<int32_t> pending;
    int32_t number = 0;
    int32_t generation = 0;
    if (!value.empty() && value.front() == '[') {
        pending = parse_ref_array(value);
    } else if (parse_ref(value, number, generation)) {
        pending.push_back(number);
    }
    // Depth-first with an explicit stack, children pushed in reverse so they are taken in order.
    std::reverse(pending.begin(), pending.end());
    std::unordered_set<int32_t> visited;
    size_t pushed = pending.size();
    while (!pending.empty()) {
        const int32_t current = pending.back();
        pending.pop_back();
        if (current <= 0 || visited.contains(current)) continue;
        if (visited.size() >= kMaxListedContentObjects) return false;
        visited.insert(current);
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, current);
        if (object->has_stream) {
            streams.push_back(current);
            continue;
        }
        std::vector<int32_t> children = parse_ref_array(object->value_text);
        if (children.empty()) children = parse_ref_array(object->dict_text);
        pushed += children.size();
        if (pushed > kMaxListedContentReferences) return false;
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return true;
}

}  // namespace CorExtract
