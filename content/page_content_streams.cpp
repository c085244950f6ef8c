#include "content/page_content_streams.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_scan.h"

namespace CorExtract {

namespace {

bool starts_array(std::string_view text) {
    const size_t begin = skip_space_and_comments(text, 0, text.size());
    return begin < text.size() && text[begin] == '[';
}

// The references among the items of the array that `text` starts with, at most `limit`. Items
// that are not references (null, numbers, names, strings, nested arrays and dictionaries) are
// passed over, as readers pass over them, and the references after them still count.
std::vector<int32_t> array_references(std::string_view text, size_t limit) {
    std::vector<int32_t> refs;
    scan_references(
        text,
        [&refs, limit](int32_t number, std::string_view) {
            if (refs.size() < limit) refs.push_back(number);
        },
        true);
    return refs;
}

}  // namespace

CorContentStreamList list_content_streams_of_value(CorPdfDocument& document, std::string_view value) {
    // /Contents is a stream, or an array of streams written inline or stored as an object of its
    // own. Readers draw the streams of that one array and pass over any other item, an array
    // nested in it included: nested arrays are not followed, so they can neither loop nor chain.
    CorContentStreamList list;
    const std::string_view text = value.substr(0, std::min(value.size(), value.find('\0')));
    std::vector<int32_t> named;
    int32_t number = 0;
    int32_t generation = 0;
    const size_t begin = skip_space_and_comments(text, 0, text.size());
    if (starts_array(text)) {
        named = array_references(text, kMaxListedContentReferences + 1);
    } else if (parse_ref(text.substr(std::min(begin, text.size())), number, generation) && number > 0) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (object->has_stream) {
            named.push_back(number);
        } else if (starts_array(object->value_text)) {
            named = array_references(object->value_text, kMaxListedContentReferences + 1);
        }
    }
    if (named.size() > kMaxListedContentReferences) {
        named.resize(kMaxListedContentReferences);
        list.bounded = true;
    }
    std::unordered_map<int32_t, size_t> named_times;
    for (const int32_t current : named) {
        if (named_times.size() >= kMaxListedContentObjects && !named_times.contains(current)) {
            list.bounded = true;
            break;
        }
        size_t& times = named_times[current];
        if (times == 0 && !load_object_shared(document, current)->has_stream) {
            times = kMaxContentStreamRepeats + 1;  // not a stream: passed over every time
            continue;
        }
        if (times > kMaxContentStreamRepeats) continue;
        if (++times > kMaxContentStreamRepeats) {
            list.bounded = true;
            continue;
        }
        list.streams.push_back(current);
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
        case CorContentsEntryKind::repeated:
        case CorContentsEntryKind::undelimited:
            break;
    }
    // An entry written twice, or a dictionary that not every reader walks alike: the value that
    // the key lookup gives (the last written, as other readers take it), not trusted.
    CorContentStreamList list;
    const std::optional<std::string_view> value = dictionary_value(page_dict_text, "/Contents");
    if (value) list = list_content_streams_of_value(document, *value);
    list.ambiguous_entry = true;
    return list;
}

}  // namespace CorExtract
