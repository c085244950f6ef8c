#include "edit/write/contents_entry.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

// A byte that continues a regular token (a name, number or keyword) written next to it.
bool is_regular_byte(char byte) {
    const auto value = static_cast<uint8_t>(byte);
    return !is_pdf_whitespace(value) && value != 0 && !is_pdf_delimiter(value);
}

// Whether two bytes written side by side would read as one token.
bool would_merge(char left, char right) { return is_regular_byte(left) && is_regular_byte(right); }

}  // namespace

std::string splice_delimited(std::string_view text, size_t begin, size_t end, std::string_view replacement) {
    begin = std::min(begin, text.size());
    end = std::clamp(end, begin, text.size());
    std::string out;
    out.reserve(text.size() + replacement.size() + 2);
    out.append(text.substr(0, begin));
    // A name before the value ("/Contents"), or a number after it, must not run into it; a
    // removal (empty replacement) must not join the tokens on either side.
    const std::string_view left = text.substr(0, begin);
    const std::string_view right = text.substr(end);
    if (!replacement.empty()) {
        if (!left.empty() && would_merge(left.back(), replacement.front())) out.push_back(' ');
        out.append(replacement);
        if (!right.empty() && would_merge(replacement.back(), right.front())) out.push_back(' ');
    } else if (!left.empty() && !right.empty() && would_merge(left.back(), right.front())) {
        out.push_back(' ');
    }
    out.append(right);
    return out;
}

std::string remove_dictionary_entries(std::string_view text, std::initializer_list<std::string_view> keys) {
    CorDictionaryWalk walk = start_dictionary_walk_at_start(text);
    std::vector<std::pair<size_t, size_t>> removed;  // [key, value end) of each entry that goes
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        if (std::any_of(keys.begin(), keys.end(), [&](std::string_view key) { return key_names(entry.key, key); })) {
            removed.emplace_back(entry.key_begin, entry.value_end);
        }
    }
    if (!walked_cleanly(walk)) return {};
    std::string out(text);
    // From the last to the first, so the earlier spans keep their places.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it) out = splice_delimited(out, it->first, it->second, "");
    return out;
}

bool list_content_streams(CorPdfDocument& document, std::string_view dict_text, std::vector<int32_t>& streams) {
    CorContentStreamList list = list_page_content_streams(document, dict_text);
    if (!list.complete()) {
        streams.clear();
        return false;
    }
    streams = std::move(list.streams);
    return true;
}

}  // namespace CorExtract
