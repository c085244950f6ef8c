#include "edit/insert_text/contents_wiring.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "core/objects.h"
#include "edit/write/contents_entry.h"
#include "edit/write/serialisation.h"

namespace CorExtract {
namespace {


bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string ref(int64_t number) { return std::to_string(number) + " 0 R"; }

// The object number of the reference "N G R" that starts at `position` (after blanks), with
// `after` set to the position past its "R"; 0 when the value there is not such a reference or
// its number does not fit int32. A /Contents given as a bare number would otherwise be
// wrapped up to the next " R" in the dictionary, swallowing the keys in between.
int32_t read_reference_number(const std::string& text, size_t position, size_t& after) {
    const auto read_digits = [&text](size_t& at, int64_t& value) {
        const size_t start = at;
        value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (text[at] - '0');
            ++at;
        }
        return at > start;
    };
    const auto skip_blanks = [&text](size_t& at) {
        const size_t start = at;
        while (at < text.size() && is_blank(text[at])) ++at;
        return at > start;
    };
    size_t at = position;
    skip_blanks(at);
    if (at < text.size() && text[at] == '+') ++at;
    int64_t number = 0;
    int64_t generation = 0;
    if (!read_digits(at, number) || !skip_blanks(at) || !read_digits(at, generation) || !skip_blanks(at)) return 0;
    if (at >= text.size() || text[at] != 'R') return 0;
    ++at;
    // "R" must end the token: "12 0 Rx" is no reference.
    if (at < text.size() && !is_blank(text[at]) && std::string_view("/[]<>()%{}").find(text[at]) == std::string_view::npos)
        return 0;
    if (number <= 0 || number > std::numeric_limits<int32_t>::max()) return 0;
    after = at;
    return static_cast<int32_t>(number);
}

// The elements of an array text between its "[" at `open` and the first "]" after it; false
// when there is no "]".
bool array_inner(const std::string& text, size_t open, std::string& inner) {
    const size_t close = text.find(']', open);
    if (close == std::string::npos) return false;
    inner = text.substr(open + 1, close - open - 1);
    return true;
}

std::string stream_object(int32_t number, const std::string& dict_entries, std::string_view data) {
    std::string text;
    append_stream_object(text, number, 0, "<< " + dict_entries + " >>",
                         std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
                         CorDataEnd::line_feed);
    return text;
}

}  // namespace

std::string wire_page_contents(CorPdfDocument& document, std::mutex& document_mutex, const std::string& page_text,
                               int32_t q, int32_t restore, int32_t m) {
    std::string text = page_text;
    // The page's own entry, at the first level of its dictionary (the object's header holds no
    // "<<"): a /Contents of an annotation written inline, or inside a string, is not it.
    const size_t open = text.find("<<");
    if (open == std::string::npos) return text;
    const CorContentsEntry entry = find_contents_entry(std::string_view(text).substr(open));
    size_t v = std::string::npos;
    if (entry.kind == CorContentsEntryKind::found) {
        v = open + entry.value_begin;
    } else if (entry.kind == CorContentsEntryKind::repeated) {
        return text;
    } else if (entry.kind == CorContentsEntryKind::undelimited) {
        // A dictionary that not every reader walks alike: the entry the key lookup finds.
        // None found there: the entry is not one that can be told, and the page is left alone.
        const size_t value = find_key_value_start(std::string_view(text).substr(open), "/Contents");
        if (value == std::string_view::npos || open + value >= text.size()) return text;
        v = open + value;
    }
    const std::string tail = " " + ref(restore) + " " + ref(m) + " ";
    if (v == std::string::npos) {
        const size_t close = text.rfind(">>");
        if (close != std::string::npos) text.insert(close, " /Contents " + ref(m) + " ");
        return text;
    }
    if (text[v] == '[') {
        const size_t close = text.find(']', v);
        if (close == std::string::npos) return text;
        text.insert(close, tail);
        text.insert(v + 1, " " + ref(q) + " ");
        return text;
    }
    size_t after = 0;
    const int32_t number = read_reference_number(text, v, after);
    if (number <= 0) return text;  // not a reference: nothing to wrap
    const size_t r = after - 2;    // the blank before the "R"
    CorPdfObject target;
    {
        std::lock_guard<std::mutex> lock(document_mutex);
        target = load_object(document, number);
    }
    size_t w = 0;
    while (w < target.value_text.size() && is_blank(target.value_text[w])) ++w;
    if (target.number > 0 && w < target.value_text.size() && target.value_text[w] == '[') {
        // An array object: its elements go inline into this page's own /Contents.
        std::string inner;
        if (!array_inner(target.value_text, w, inner)) return text;
        const std::string value = "[ " + ref(q) + " " + inner + tail + "]";
        text.replace(v, r + 2 - v, value);
        return text;
    }
    text.insert(r + 2, tail + "]");
    text.insert(v, "[ " + ref(q) + " ");
    return text;
}

void wire_inserted_contents(CorPdfDocument& document, const std::map<int32_t, std::vector<uint8_t>>& page_contents,
                            CorInsertObjectTexts& modified_objects, CorInsertObjectTexts& new_objects, int32_t n,
                            std::mutex& document_mutex, std::mutex& objects_mutex) {
    new_objects[n] = stream_object(n, "/Length 3", "\nq\n");
    new_objects[n + 1] = stream_object(n + 1, "/Length 3", "\nQ\n");
    int64_t m = static_cast<int64_t>(n) + 2;
    for (const auto& [page_index, content] : page_contents) {
        if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) continue;
        if (m > std::numeric_limits<int32_t>::max()) break;  // the driver reserves the numbers first
        const auto number = static_cast<int32_t>(m);
        int32_t page_number = 0;
        {
            std::lock_guard<std::mutex> lock(document_mutex);
            page_number = load_object(document, document.page_objects[static_cast<size_t>(page_index)]).number;
        }
        new_objects[number] = stream_object(number,
                                            "/Filter /FlateDecode /Length " + std::to_string(content.size()),
                                            std::string_view(reinterpret_cast<const char*>(content.data()),
                                                             content.size()));
        ++m;
        // A page that the worker did not store (its object could not be read) is not written:
        // an empty object text would give a cross-reference entry that points at nothing.
        std::string page_text;
        {
            std::lock_guard<std::mutex> lock(objects_mutex);
            const auto found = modified_objects.find(page_number);
            if (found == modified_objects.end()) continue;
            page_text = found->second;
        }
        page_text = wire_page_contents(document, document_mutex, page_text, n, n + 1, number);
        std::lock_guard<std::mutex> lock(objects_mutex);
        modified_objects[page_number] = std::move(page_text);
    }
}

}  // namespace CorExtract
