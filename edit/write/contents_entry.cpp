#include "edit/write/contents_entry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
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

std::string decode_name_escapes(std::string_view raw) {
    std::string name;
    name.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '#' && i + 2 < raw.size()) {
            const int high = hex_digit_value(static_cast<uint8_t>(raw[i + 1]));
            const int low = hex_digit_value(static_cast<uint8_t>(raw[i + 2]));
            if (high >= 0 && low >= 0) {
                name.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        name.push_back(raw[i]);
    }
    return name;
}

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
    // A stream named twice is drawn twice by every reader, so it is listed each time; an array
    // is followed once, which ends cycles. Every listing is a push, so the push bound holds both.
    std::reverse(pending.begin(), pending.end());
    std::unordered_set<int32_t> visited;
    std::unordered_map<int32_t, size_t> named_times;
    size_t pushed = pending.size();
    if (pushed > kMaxListedContentReferences) return false;
    while (!pending.empty()) {
        const int32_t current = pending.back();
        pending.pop_back();
        if (current <= 0 || visited.contains(current)) continue;
        if (visited.size() >= kMaxListedContentObjects) return false;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, current);
        if (object->has_stream) {
            if (++named_times[current] > kMaxContentStreamRepeats || streams.size() >= kMaxListedContentObjects) {
                return false;
            }
            streams.push_back(current);
            continue;
        }
        visited.insert(current);
        std::vector<int32_t> children = parse_ref_array(object->value_text);
        if (children.empty()) children = parse_ref_array(object->dict_text);
        pushed += children.size();
        if (pushed > kMaxListedContentReferences) return false;
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return true;
}

}  // namespace CorExtract
