#include "content/page_content_streams.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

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

bool is_regular(char byte) {
    const auto b = static_cast<uint8_t>(byte);
    return !is_text_whitespace(b) && b != 0 && !is_pdf_delimiter(b);
}

// The position after the string, array, dictionary or hex string that starts at `at`; strings
// nested in them are skipped whole, so a bracket inside a string ends nothing.
size_t skip_container(std::string_view text, size_t at) {
    size_t depth = 0;
    size_t i = at;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '(') {
            size_t parens = 0;
            for (; i < text.size(); ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '(') {
                    ++parens;
                } else if (text[i] == ')' && --parens == 0) {
                    break;
                }
            }
            ++i;
        } else if (c == '[' || (c == '<' && i + 1 < text.size() && text[i + 1] == '<')) {
            ++depth;
            i += c == '[' ? 1 : 2;
            continue;
        } else if (c == ']' || (c == '>' && i + 1 < text.size() && text[i + 1] == '>')) {
            i += c == ']' ? 1 : 2;
            if (depth == 0 || --depth == 0) return i;
            continue;
        } else if (c == '<') {
            const size_t close = text.find('>', i + 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else if (c == '%') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else {
            ++i;
        }
        if (depth == 0) return i;
    }
    return text.size();
}

// The references among the items of the array that `text` starts with. Items that are not
// references (null, numbers, names, strings, nested arrays and dictionaries) are passed over, as
// readers pass over them, and the references after them still count.
std::vector<int32_t> array_references(std::string_view text, size_t limit) {
    std::vector<int32_t> refs;
    size_t i = skip_space_and_comments(text, 0, text.size()) + 1;  // after "["
    int64_t integers[2] = {-1, -1};                                 // the last two integer items
    while (i < text.size() && refs.size() < limit) {
        const char c = text[i];
        if (c == ']') break;
        if (is_text_whitespace(static_cast<uint8_t>(c)) || c == 0) {
            ++i;
            continue;
        }
        if (!is_regular(c)) {
            // A name, string, nested array or dictionary: an item that is not a reference.
            i = c == '/' ? i + 1 : skip_container(text, i);
            if (c == '/') {
                while (i < text.size() && is_regular(text[i])) ++i;
            }
            integers[0] = integers[1] = -1;
            continue;
        }
        const size_t begin = i;
        while (i < text.size() && is_regular(text[i])) ++i;
        const std::string_view token = text.substr(begin, i - begin);
        if (token == "R" && integers[0] > 0 && integers[0] <= INT32_MAX && integers[1] >= 0) {
            refs.push_back(static_cast<int32_t>(integers[0]));
            integers[0] = integers[1] = -1;
            continue;
        }
        int64_t value = 0;
        bool digits = !token.empty() && token.size() <= 10;
        for (const char d : token) {
            if (d < '0' || d > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (d - '0');
        }
        integers[0] = integers[1];
        integers[1] = digits ? value : -1;
    }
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
