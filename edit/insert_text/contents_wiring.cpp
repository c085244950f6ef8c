#include "edit/insert_text/contents_wiring.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "content/page_content_streams.h"
#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "edit/write/contents_entry.h"
#include "edit/write/serialisation.h"

namespace CorExtract {
namespace {

std::string ref(int64_t number) { return std::to_string(number) + " 0 R"; }

std::string ref(int32_t number, int32_t generation) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

// The content streams among the items of the array that the text starts with, each as a
// reference "N G R", in order and as often as they are named. An item that names no stream (null,
// a number, a nested array, a reference to a dictionary, to an array or to a missing object, a
// generation no object has) draws nothing in any reader and is left out: a reader that meets one
// in /Contents may draw nothing of the page at all. Past kMaxListedContentObjects distinct objects
// the references are kept unchecked, so that a huge array costs no more loads than the listing of
// the page's content does.
void append_stream_items(CorPdfDocument& document, std::string_view array_text, std::vector<std::string>& items) {
    std::unordered_map<int32_t, bool> is_stream;
    for (const std::string& element : split_array_elements(array_text)) {
        int32_t number = 0;
        int32_t generation = 0;
        // parse_ref refuses a reference that names no object (a generation past 65535 among them).
        if (!parse_ref(element, number, generation)) continue;
        auto found = is_stream.find(number);
        if (found == is_stream.end()) {
            if (is_stream.size() >= kMaxListedContentObjects) {
                items.push_back(ref(number, generation));
                continue;
            }
            found = is_stream.emplace(number, load_object_shared(document, number)->has_stream).first;
        }
        if (found->second) items.push_back(ref(number, generation));
    }
}

// The streams a /Contents value draws, as references: a reference to a stream, or the streams of
// an array written inline or held by the object the reference names. Anything else draws nothing.
std::vector<std::string> drawn_stream_items(CorPdfDocument& document, std::string_view value) {
    std::vector<std::string> items;
    const size_t begin = skip_space_and_comments(value, 0, value.size());
    if (begin < value.size() && value[begin] == '[') {
        append_stream_items(document, value, items);
        return items;
    }
    int32_t number = 0;
    int32_t generation = 0;
    if (!parse_ref(value.substr(begin), number, generation)) return items;
    const std::shared_ptr<const CorPdfObject> target = load_object_shared(document, number);
    if (target->has_stream) {
        items.push_back(ref(number, generation));
    } else {
        // An array object: its streams go inline into this page's own /Contents, so that pages
        // sharing the array (or pages outside the call) keep their own content.
        const std::string_view array_text = target->value_text;
        const size_t open = skip_space_and_comments(array_text, 0, array_text.size());
        if (open < array_text.size() && array_text[open] == '[') append_stream_items(document, array_text, items);
    }
    return items;
}

// The text with the entry "/Contents value" written last in the dictionary that opens at `open`;
// the text as it is when that dictionary does not end.
std::string with_contents_added(const std::string& text, size_t open, const std::string& value) {
    std::string out = text;
    append_dictionary_entries(out, start_dictionary_walk_at_start(std::string_view(out).substr(open)),
                              " /Contents " + value + " ");
    return out;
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
    // The page's own entry, at the first level of its dictionary (the object's header holds no
    // "<<"): a /Contents of an annotation written inline, or inside a string, is not it.
    const size_t open = page_text.find("<<");
    if (open == std::string::npos) return page_text;
    const std::string_view dict = std::string_view(page_text).substr(open);
    const CorContentsEntry entry = find_contents_entry(dict);
    if (entry.kind == CorContentsEntryKind::absent) return with_contents_added(page_text, open, ref(m));
    size_t value = entry.value_begin;
    if (entry.kind != CorContentsEntryKind::found) {
        // Written twice, or in a dictionary that not every reader walks alike: the entry the key
        // lookup finds, the last one written, which readers draw. None found there: the entry is
        // not one that can be told, and the page is left alone.
        value = find_key_value_start(dict, "/Contents");
        if (value == std::string_view::npos || value >= dict.size()) return page_text;
    }
    // The value as the one value reader steps over it: "N G R" whole, an array to its own "]".
    // A value that does not end (an array left open) is not one that can be replaced.
    size_t value_end = value;
    if (!skip_value(dict, value_end, dict.size())) return page_text;
    const std::string_view written = dict.substr(value, value_end - value);
    // In a dictionary cut short, what the lookup gives after the key may be no value of it (the
    // "endobj" that follows): only a reference or an array is taken for the entry's value there.
    if (entry.kind == CorContentsEntryKind::undelimited && !is_reference_value(written) &&
        (written.empty() || written.front() != '[')) {
        return page_text;
    }
    std::vector<std::string> items;
    {
        std::lock_guard<std::mutex> lock(document_mutex);
        items = drawn_stream_items(document, written);
    }
    // A value that draws no stream counts as empty content: the page draws the new stream alone.
    std::string replacement = ref(m);
    if (!items.empty()) {
        replacement = "[ " + ref(q) + " ";
        for (const std::string& item : items) replacement += item + " ";
        replacement += ref(restore) + " " + ref(m) + " ]";
    }
    if (entry.kind == CorContentsEntryKind::repeated) {
        // One entry in place of them all, so that every reader draws the new stream.
        const std::string without = remove_dictionary_entries(dict, {"Contents"});
        if (without.empty()) return page_text;
        return with_contents_added(page_text.substr(0, open) + without, open, replacement);
    }
    return splice_delimited(page_text, open + value, open + value_end, replacement);
}

std::string end_state_refusal(const CorContentEndState& state) {
    if (!state.unclosable.empty()) return state.unclosable;
    if (state.unmatched_restores > kMaxAbsorbedRestores) {
        return "its content restores " + std::to_string(state.unmatched_restores) +
               " graphics states it never saved, more than " + std::to_string(kMaxAbsorbedRestores);
    }
    if (state.open_marked > kMaxClosedMarkedContent) {
        return "its content leaves " + std::to_string(state.open_marked) +
               " marked-content sequences open, more than " + std::to_string(kMaxClosedMarkedContent);
    }
    return {};
}

std::string save_stream_data(const CorContentEndState& state) {
    std::string data = "\n";
    for (size_t k = 0; k <= state.unmatched_restores; ++k) data += "q\n";
    return data;
}

std::string restore_stream_data(const CorContentEndState& state) {
    std::string data = state.closing + "\n";
    // A text object left open ends first, before any EMC: MuPDF draws the glyphs shown in a text
    // object at its ET, in the optional content in force there, so text of a layer switched off
    // would be drawn after an EMC (as it is for "BDC ... Tj EMC ET" in any content).
    if (state.open_text) data += "ET\n";
    // Marked content the old content (and the Forms it draws) leaves open ends before the new
    // text, or the text would be part of it (hidden with a layer that is switched off). Sequences
    // open inside a q close before its Q, as they were opened after it in the usual nesting;
    // readers keep the two stacks apart, so the order changes nothing they draw.
    for (size_t k = 0; k < state.open_marked; ++k) data += "EMC\n";
    for (size_t k = 0; k <= state.open_saves; ++k) data += "Q\n";
    return data;
}

std::string wire_inserted_contents(const CorInsertDocument& edited, const CorDrawnContents& drawn,
                                   const CorWiredObjects& written) {
    CorPdfDocument& document = edited.document;
    const int32_t n = written.first;
    // Wrapper data -> its stream's number: the plain pair first, then those made for end states.
    std::map<std::string, int32_t> wrappers;
    const auto add_wrapper = [&written, &wrappers](int32_t number, const std::string& data) {
        written.new_objects[number] = stream_object(number, "/Length " + std::to_string(data.size()), data);
        wrappers.emplace(data, number);
    };
    add_wrapper(n, save_stream_data({}));
    add_wrapper(n + 1, restore_stream_data({}));
    const auto wrapper_number = [&](const std::string& data, int32_t& number) {
        const auto found = wrappers.find(data);
        if (found != wrappers.end()) {
            number = found->second;
            return true;
        }
        if (!take_new_object_numbers(written.numbers, 1, number)) return false;
        add_wrapper(number, data);
        return true;
    };
    int64_t m = static_cast<int64_t>(n) + 2;
    for (const auto& [page_index, content] : drawn.page_contents) {
        if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) continue;
        if (m > std::numeric_limits<int32_t>::max()) break;  // the driver reserves the numbers first
        const auto number = static_cast<int32_t>(m);
        int32_t page_number = 0;
        {
            std::lock_guard<std::mutex> lock(edited.document_mutex);
            page_number = load_object(document, document.page_objects[static_cast<size_t>(page_index)]).number;
        }
        written.new_objects[number] = stream_object(number,
                                                    "/Filter /FlateDecode /Length " + std::to_string(content.size()),
                                                    std::string_view(reinterpret_cast<const char*>(content.data()),
                                                                     content.size()));
        ++m;
        int32_t save = n;
        int32_t restore = n + 1;
        const auto end_state = drawn.end_states.find(page_index);
        if (end_state != drawn.end_states.end() &&
            (!wrapper_number(save_stream_data(end_state->second), save) ||
             !wrapper_number(restore_stream_data(end_state->second), restore))) {
            return new_object_numbers_refusal(written.numbers);
        }
        // A page that the worker did not store (its object could not be read) is not written:
        // an empty object text would give a cross-reference entry that points at nothing.
        std::string page_text;
        {
            std::lock_guard<std::mutex> lock(edited.objects_mutex);
            const auto found = written.modified_objects.find(page_number);
            if (found == written.modified_objects.end()) continue;
            page_text = found->second;
        }
        page_text = wire_page_contents(document, edited.document_mutex, page_text, save, restore, number);
        std::lock_guard<std::mutex> lock(edited.objects_mutex);
        written.modified_objects[page_number] = std::move(page_text);
    }
    return {};
}

}  // namespace CorExtract
