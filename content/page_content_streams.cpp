#include "content/page_content_streams.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"
#include "core/objects.h"

namespace CorExtract {

namespace {

bool starts_array(std::string_view text) {
    const size_t begin = skip_space_and_comments(text, 0, text.size());
    return begin < text.size() && text[begin] == '[';
}

}  // namespace

CorContentStreamList list_content_streams_of_value(CorPdfDocument& document, std::string_view value) {
    CorContentStreamList list;
    std::vector<int32_t> pending;
    int32_t number = 0;
    int32_t generation = 0;
    const size_t begin = skip_space_and_comments(value, 0, value.size());
    if (starts_array(value)) {
        pending = parse_ref_array(value);
    } else if (parse_ref(value.substr(std::min(begin, value.size())), number, generation)) {
        pending.push_back(number);
    }
    if (pending.size() > kMaxListedContentReferences) {
        pending.resize(kMaxListedContentReferences);
        list.bounded = true;
    }
    // Depth-first with an explicit stack (arrays may chain through references as deep as a file
    // likes), children pushed in reverse so they are taken in order.
    std::reverse(pending.begin(), pending.end());
    size_t pushed = pending.size();
    std::unordered_set<int32_t> arrays;
    std::unordered_map<int32_t, size_t> named_times;
    while (!pending.empty()) {
        const int32_t current = pending.back();
        pending.pop_back();
        if (current <= 0 || arrays.contains(current)) continue;
        if (arrays.size() + list.streams.size() >= kMaxListedContentObjects) {
            list.bounded = true;
            break;
        }
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, current);
        if (object->has_stream) {
            if (++named_times[current] > kMaxContentStreamRepeats) {
                list.bounded = true;
                continue;
            }
            list.streams.push_back(current);
            continue;
        }
        if (!starts_array(object->value_text)) continue;
        arrays.insert(current);
        std::vector<int32_t> children = parse_ref_array(object->value_text);
        if (pushed + children.size() > kMaxListedContentReferences) {
            children.resize(kMaxListedContentReferences - pushed);
            list.bounded = true;
        }
        pushed += children.size();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return list;
}

CorContentStreamList list_page_content_streams(CorPdfDocument& document, std::string_view page_dict_text) {
    const CorContentsEntry entry = find_contents_entry(page_dict_text);
    switch (entry.kind) {
        case CorContentsEntryKind::absent:
            return {};
        case CorContentsEntryKind::found:
            return list_content_streams_of_value(
                document, page_dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin));
        case CorContentsEntryKind::repeated: {
            CorContentStreamList list = list_content_streams_of_value(
                document, page_dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin));
            list.ambiguous_entry = true;
            return list;
        }
        case CorContentsEntryKind::undelimited:
            break;
    }
    // A dictionary that cannot be walked: the value after the first "/Contents" written.
    CorContentStreamList list;
    const size_t value = find_key_value_start(page_dict_text, "/Contents");
    if (value != std::string_view::npos && value < page_dict_text.size()) {
        list = list_content_streams_of_value(document, page_dict_text.substr(value));
    }
    list.ambiguous_entry = true;
    return list;
}

}  // namespace CorExtract
