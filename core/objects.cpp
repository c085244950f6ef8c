#include "core/objects.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/keyword_search.h"
#include "core/stream_filters.h"
#include "core/xref.h"

namespace CorExtract {

namespace {

// Object loads nest through indirect /Length values, /DecodeParms references and object
// streams; a chain deeper than this is cut off so that no file can exhaust the stack.
constexpr size_t kMaxNestedObjectLoads = 32;

// Objects (and object streams) whose load is in progress on this thread, innermost last.
thread_local std::vector<int32_t> objects_in_progress;

struct InProgressScope {
    explicit InProgressScope(int32_t number) { objects_in_progress.push_back(number); }
    ~InProgressScope() { objects_in_progress.pop_back(); }
    InProgressScope(const InProgressScope&) = delete;
    InProgressScope& operator=(const InProgressScope&) = delete;
};

bool is_in_progress(int32_t number) {
    return std::find(objects_in_progress.begin(), objects_in_progress.end(), number) != objects_in_progress.end();
}

// The stream's /Length as written: a direct integer, or the integer held by another object.
// Returns false when the dictionary gives no usable length.
bool read_stream_length(CorPdfDocument& document, std::string_view dict_text, int32_t requested, int64_t& length) {
    const std::optional<std::string_view> value = dictionary_value(dict_text, "/Length");
    if (!value) return false;
    const std::string_view rest = *value;

    int32_t referenced = 0;
    int32_t generation = 0;
    size_t index = 0;
    if (read_reference(rest, index, referenced, generation)) {
        // A reference is never a number: one that names no object (number 0, a generation out
        // of range), the stream itself, or an object whose load is still in progress on this
        // thread (which would loop) gives no length, and the data ends at its "endstream".
        if (referenced == 0 || referenced == requested || is_in_progress(referenced)) return false;
        std::shared_ptr<const CorPdfObject> holder = load_object_shared(document, referenced);
        size_t end = 0;
        int32_t parsed = parse_int(holder->value_text, &end);
        if (end == 0) return false;
        length = parsed;
        return true;
    }
    size_t end = 0;
    int32_t parsed = parse_int(rest, &end);
    if (end == 0) return false;
    length = parsed;
    return true;
}

// Whether the keyword follows position `at`, after PDF whitespace.
bool keyword_follows(std::string_view bytes, size_t at, std::string_view keyword) {
    while (at < bytes.size() && is_pdf_whitespace(static_cast<uint8_t>(bytes[at]))) ++at;
    return bytes.substr(at, keyword.size()) == keyword;
}

// Whether a stream's /Length leads to its end: "endstream", or, where that keyword is missing,
// the "endobj" that closes the object. A length that leads to "endobj" is the writer's own: the
// next "endstream" of the file belongs to a later object, and data running to it would take in
// the objects between.
bool length_ends_the_stream(std::string_view bytes, size_t at) {
    return keyword_follows(bytes, at, "endstream") || keyword_follows(bytes, at, "endobj");
}

// The data end of a stream whose /Length is missing or wrong: the "endstream" keyword,
// without the end-of-line marker that precedes it.
size_t stream_end_at_keyword(CorPdfDocument& document, size_t data_start) {
    size_t keyword = find_keyword_from(document, CorKeyword::endstream, data_start);
    if (keyword == std::string_view::npos) return keyword;
    std::string_view bytes = document_bytes(document);
    size_t end = keyword;
    if (end > data_start && bytes[end - 1] == '\n') --end;
    if (end > data_start && bytes[end - 1] == '\r') --end;
    return end;
}

}  // namespace

namespace {

const CorXrefMap& scanned_headers(CorPdfDocument& document) {
    std::call_once(document.header_scan_once,
                   [&document] { document.scanned_headers = scan_object_headers(document); });
    return document.scanned_headers;
}

// Reads the object at its cross-reference offset. A header there that names another object
// is not taken for the requested one: the object is then looked for where a scan of the file
// found its own header.
CorPdfObject read_indexed_object(CorPdfDocument& document, int32_t number, uint64_t offset) {
    // The header itself must name the object: read_object_at keeps the requested number when no
    // header parses there, and an offset that lands past "N G" would otherwise read whatever
    // body follows the next "obj" (another object's) as this one.
    if (header_names(document_bytes(document), offset, number)) {
        CorPdfObject record = read_object_at(document, number, offset);
        if (record.number == number) return record;
    }
    const CorXrefMap& headers = scanned_headers(document);
    auto found = headers.find(number);
    if (found != headers.end() && found->second != offset) {
        CorPdfObject rescued = read_object_at(document, number, found->second);
        if (rescued.number == number) return rescued;
    }
    return make_empty_object(number);
}

constexpr std::string_view kStreamKeyword = "stream";
constexpr std::string_view kEndobjKeyword = "endobj";
// An object's value may hold "endobj" in a string or a comment (a note, a script, a title). Its
// value is read up to the first "endobj" of the bytes, and where it does not end there, up to
// the second, the fourth and so on, to at most this many: the cost of a value that never ends
// stays a small multiple of the bytes of that many objects.
constexpr size_t kMaxEndobjInsideValue = 16;

// Where the token after an object's value starts (after white space and comments), for the
// value that starts at `value`: read with the one walk, a dictionary to where the dictionary
// walk closes it, anything else as skip_value steps over it. npos when the value cannot be
// read: it is not closed before the kMaxEndobjInsideValue-th "endobj", or, past the first, it
// reads other than cleanly or is not followed by "endobj" or "stream" (the walk then ran into
// the objects after a damaged one).
// `dictionary_end` is set just past the ">>" of a dictionary value so read, npos otherwise.
// `open_at_end` is set when the outcome depends on where the bytes end: the value could not be
// read before the end of the bytes ran out (no further "endobj" to widen the window to), or it
// ends where only white space follows it up to the end. `read_end` is the end of the last window
// the value was read in.
size_t token_after_object_value(CorPdfDocument& document, size_t value, size_t& dictionary_end, bool& open_at_end,
                                size_t& read_end) {
    dictionary_end = std::string_view::npos;
    const std::string_view bytes = document_bytes(document);
    const size_t n = bytes.size();
    // An object with no value, or a stream written without a dictionary.
    const std::string_view rest = bytes.substr(std::min(value, n));
    if (rest.empty() || rest.starts_with(kEndobjKeyword) || rest.starts_with(kStreamKeyword)) return value;
    const bool dictionary = rest.starts_with("<<");
    size_t limit = value;
    size_t found = 0;
    for (size_t wanted = 1;; wanted *= 2) {
        while (found < wanted && limit < n) {
            const size_t next = find_keyword_from(document, CorKeyword::endobj, found == 0 ? limit : limit + 1);
            limit = next == std::string_view::npos ? n : next;
            ++found;
        }
        const std::string_view window = bytes.substr(0, limit);
        read_end = std::max(read_end, limit);
        size_t end = std::string_view::npos;
        size_t stop = value;
        bool clean = true;
        if (dictionary) {
            end = walked_dictionary_end(window, value, &clean, &stop);
        } else {
            size_t index = value;
            if (skip_value(window, index, limit)) end = index;
            stop = index;
        }
        if (end != std::string_view::npos) {
            const size_t after = skip_space_and_comments(bytes, end, n);
            if (after >= n) open_at_end = true;
            const std::string_view next = bytes.substr(after);
            if (wanted > 1 && !(clean && (next.starts_with(kEndobjKeyword) || next.starts_with(kStreamKeyword)))) {
                return std::string_view::npos;
            }
            if (dictionary) dictionary_end = end;
            return after;
        }
        // A read cut off by the end of the bytes (not by something it cannot step over) would go
        // on over whatever bytes came after them.
        if (limit >= n && stop >= n) open_at_end = true;
        if (limit >= n || wanted >= kMaxEndobjInsideValue) return std::string_view::npos;
    }
}

// The dictionary of an object: as the walk read it with the value, else (a damaged dictionary)
// as value_dictionary reads the value up to the "stream" keyword, or to the object's end.
std::string object_dictionary(std::string_view bytes, const CorObjectExtent& extent) {
    if (extent.dict_end > extent.dict_begin) {
        return std::string(bytes.substr(extent.dict_begin, extent.dict_end - extent.dict_begin));
    }
    const size_t end = extent.stream_keyword != std::string_view::npos ? extent.stream_keyword : extent.body_end;
    return value_dictionary(bytes.substr(extent.body_begin, end - extent.body_begin));
}

}  // namespace

std::string value_dictionary(std::string_view value) {
    const size_t lead = skip_space_and_comments(value, 0, value.size());
    if (!value.substr(lead).starts_with("<<")) return {};
    value.remove_prefix(lead);
    std::string dictionary;
    if (extract_dict_at(value, 0, dictionary)) return dictionary;
    return std::string(trim_view(value));
}

bool object_has_content(const CorPdfObject& object) {
    return object.has_stream || !object.dict_text.empty() || !trim_whitespace(object.value_text).empty();
}

int32_t register_inline_object(CorPdfDocument& document, std::string_view dict_text) {
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the inline objects
    const auto found = document.inline_object_numbers.find(std::string(dict_text));
    if (found != document.inline_object_numbers.end()) return found->second;
    if (document.inline_objects.size() >= kMaxInlineObjects) return 0;
    const int32_t number = -static_cast<int32_t>(document.inline_objects.size()) - 2;
    CorPdfObject record = make_empty_object(number);
    record.dict_text = std::string(dict_text);
    record.value_text = record.dict_text;
    document.inline_objects.push_back(std::make_shared<const CorPdfObject>(std::move(record)));
    document.inline_object_numbers.emplace(std::string(dict_text), number);
    return number;
}

CorResourceRefs parse_resource_entries(CorPdfDocument& document, std::string_view dict_text) {
    CorResourceRefs entries;
    for (const auto& [name, value] : parse_resource_dictionary(dict_text)) {
        int32_t number = 0;
        int32_t generation = 0;
        if (value.starts_with("<<")) {
            number = register_inline_object(document, value);
        } else if (!parse_ref(value, number, generation)) {
            number = 0;
        }
        if (number != 0) entries.emplace(name, number);
    }
    return entries;
}

std::shared_ptr<const CorPdfObject> load_object_shared(CorPdfDocument& document, int32_t number) {
    // -1 is what the key lookups give for "no reference": it names no inline object.
    if (number < -1) {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the inline objects
        const size_t index = static_cast<size_t>(-static_cast<int64_t>(number) - 2);
        if (index < document.inline_objects.size()) return document.inline_objects[index];
        return std::make_shared<const CorPdfObject>(make_empty_object(number));
    }
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);
        auto cached = document.object_cache.find(number);
        if (cached != document.object_cache.end()) return cached->second;
    }
    if (objects_in_progress.size() >= kMaxNestedObjectLoads) {
        return std::make_shared<const CorPdfObject>(make_empty_object(number));
    }
    InProgressScope scope(number);

    CorPdfObject record = make_empty_object(number);
    auto indexed = document.xref.find(number);
    if (indexed != document.xref.end()) record = read_indexed_object(document, number, indexed->second);
    if (!object_has_content(record)) record = load_compressed_object(document, number);
    auto shared = std::make_shared<const CorPdfObject>(std::move(record));
    if (!object_has_content(*shared)) return shared;

    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);
    document.object_cache[number] = shared;
    return shared;
}

CorPdfObject load_object(CorPdfDocument& document, int32_t number) { return *load_object_shared(document, number); }

size_t find_stream_keyword(std::string_view bytes, size_t body_start, size_t limit) {
    constexpr std::string_view kKeyword = "stream";
    limit = std::min(limit, bytes.size());
    if (body_start >= limit) return std::string_view::npos;
    const std::string_view body = bytes.substr(body_start, limit - body_start);
    if (body.starts_with(kKeyword)) return body_start;  // a stream written without a dictionary
    CorDictionaryWalk walk = start_dictionary_walk_at_start(body);
    if (walk.state != CorDictionaryWalkState::reading) return std::string_view::npos;
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
    }
    if (walk.state != CorDictionaryWalkState::closed) {
        return find_within(bytes, kKeyword, body_start, std::min(bytes.size(), limit + kKeyword.size()));
    }
    const size_t keyword = skip_space_and_comments(body, walk.index, body.size());
    return body.substr(keyword).starts_with(kKeyword) ? body_start + keyword : std::string_view::npos;
}

size_t stream_data_start(std::string_view bytes, size_t keyword) {
    const size_t n = bytes.size();
    size_t start = std::min(n, keyword + kStreamKeyword.size());
    size_t padding = start;
    while (padding < n && (bytes[padding] == ' ' || bytes[padding] == '\t')) ++padding;
    if (padding < n && (bytes[padding] == '\r' || bytes[padding] == '\n')) start = padding;
    if (start < n && bytes[start] == '\r') ++start;
    if (start < n && bytes[start] == '\n') ++start;
    return start;
}

CorObjectExtent locate_object_at(CorPdfDocument& document, int32_t requested_number, uint64_t offset) {
    CorObjectExtent extent;
    extent.number = requested_number;
    std::string_view bytes = document_bytes(document);
    const size_t n = bytes.size();
    if (offset >= n || n < 3 || offset > n - 3) return extent;
    const size_t start = static_cast<size_t>(offset);

    size_t header_end = find_header_keyword(bytes, start);
    if (header_end == std::string_view::npos) return extent;
    extent.found = true;
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_obj_header(bytes.substr(start, header_end + 3 - start), number, generation)) {
        extent.number = number;
        extent.generation = generation;
    }
    InProgressScope scope(requested_number);

    const size_t body_start = skip_text_whitespace(bytes, header_end + 3);
    extent.body_begin = std::min(body_start, n);

    // The object ends at the "endobj" token after its value, or its stream starts at the
    // "stream" token there. A value the walk cannot read (a damaged object) ends at the first
    // "endobj" of the bytes, and its stream at the first "stream" the dictionary walk allows.
    size_t estimate = n;
    size_t keyword = std::string_view::npos;
    const size_t value = skip_space_and_comments(bytes, body_start, n);
    size_t dictionary_end = std::string_view::npos;
    const size_t after_value =
        token_after_object_value(document, value, dictionary_end, extent.open_at_end, extent.read_end);
    if (dictionary_end != std::string_view::npos) {
        extent.dict_begin = value;
        extent.dict_end = dictionary_end;
    }
    if (after_value != std::string_view::npos && bytes.substr(after_value).starts_with(kStreamKeyword) &&
        (bytes.substr(value).starts_with("<<") || after_value == value)) {
        keyword = after_value;
    } else if (after_value != std::string_view::npos && bytes.substr(after_value).starts_with(kEndobjKeyword)) {
        estimate = after_value;
    } else {
        const size_t from = after_value != std::string_view::npos ? after_value : body_start;
        if (n >= 6 && from <= n - 6) {
            size_t endobj = find_keyword_from(document, CorKeyword::endobj, from);
            if (endobj != std::string_view::npos) estimate = endobj;
        }
        if (estimate == n) extent.open_at_end = true;
        if (after_value == std::string_view::npos && n >= 6 && body_start <= n - 6 && body_start <= estimate) {
            // Only a "stream" that starts no later than the end of the body counts.
            keyword = find_stream_keyword(bytes, body_start, estimate);
        }
    }
    size_t body_end = estimate;

    if (keyword != std::string_view::npos) {
        extent.stream_keyword = keyword;
        const std::string dict_text(object_dictionary(bytes, extent));
        const size_t data_start = stream_data_start(bytes, keyword);

        int64_t length = -1;
        bool has_length = read_stream_length(document, dict_text, requested_number, length);
        size_t data_end = n;
        if (has_length && length == 0) {
            if (n >= 9 && data_start <= n - 9) {
                size_t found = find_keyword_from(document, CorKeyword::endstream, data_start);
                if (found != std::string_view::npos) data_end = found;
            }
            if (data_end == n) extent.open_at_end = true;
        } else if (has_length && length > 0 && static_cast<uint64_t>(length) <= n - std::min(n, data_start)) {
            data_end = data_start + static_cast<size_t>(length);
            // A length that does not lead to the stream's end is wrong; "endstream" ends the data.
            if (!length_ends_the_stream(bytes, data_end)) {
                size_t repaired = stream_end_at_keyword(document, data_start);
                if (repaired != std::string_view::npos) data_end = repaired;
                if (repaired == std::string_view::npos) extent.open_at_end = true;
            }
        } else {
            size_t repaired = stream_end_at_keyword(document, data_start);
            if (repaired != std::string_view::npos) data_end = repaired;
            // A length that runs past the end of the bytes reaches whatever bytes come after them:
            // a reader that takes it (bytes appended to the file give it the data it counts)
            // reads other data than the "endstream" found here ends.
            if (repaired == std::string_view::npos || (has_length && length > 0)) extent.open_at_end = true;
        }

        if (data_start <= n && data_start < data_end) {
            extent.has_stream = true;
            extent.data_begin = data_start;
            extent.data_end = data_end;
            const size_t endobj = n >= 6 && data_end <= n - 6
                                      ? find_keyword_from(document, CorKeyword::endobj, data_end)
                                      : std::string_view::npos;
            if (endobj != std::string_view::npos) body_end = endobj;
            // With no "endobj" after its data, one that bytes appended to the file bring ends it.
            if (endobj == std::string_view::npos) extent.open_at_end = true;
        }
    }
    if (body_end <= body_start || body_end > n) body_end = n;
    extent.body_end = body_end;
    extent.read_end = std::max({extent.read_end, body_end, extent.has_stream ? extent.data_end : 0});
    if (extent.body_begin > body_end) extent.body_begin = body_end;
    return extent;
}

CorPdfObject read_object_at(CorPdfDocument& document, int32_t requested_number, uint64_t offset) {
    CorPdfObject record = make_empty_object(requested_number);
    const CorObjectExtent extent = locate_object_at(document, requested_number, offset);
    if (!extent.found) return record;
    record.number = extent.number;
    record.generation = extent.generation;
    const std::string_view bytes = document_bytes(document);
    if (extent.stream_keyword != std::string_view::npos) {
        record.dict_text = object_dictionary(bytes, extent);
        if (extent.has_stream) {
            record.has_stream = true;
            record.stream.assign(bytes.begin() + static_cast<std::ptrdiff_t>(extent.data_begin),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(extent.data_end));
        }
    }
    record.value_text.assign(bytes.substr(extent.body_begin, extent.body_end - extent.body_begin));
    if (record.dict_text.empty()) record.dict_text = object_dictionary(bytes, extent);
    return record;
}

std::string_view object_dictionary_part(std::string_view bytes, const CorObjectExtent& extent) {
    if (!extent.found) return {};
    const size_t end = extent.stream_keyword != std::string_view::npos ? extent.stream_keyword : extent.body_end;
    return bytes.substr(extent.body_begin, end - extent.body_begin);
}

CorObjectSpans find_object_spans(CorPdfDocument& document) {
    const std::string_view bytes = document_bytes(document);
    CorObjectSpans found;
    const auto add = [&found](size_t begin, size_t end) {
        if (begin < end) found.spans.emplace_back(begin, end);
    };
    for (const CorObjectHeader& header : find_object_headers(bytes)) {
        const CorObjectExtent extent = locate_object_at(document, header.number, header.offset);
        if (!extent.found) continue;
        if (extent.has_stream) add(extent.data_begin, extent.data_end);
        const bool walked = extent.dict_end > extent.dict_begin;
        const bool stream = extent.stream_keyword != std::string_view::npos;
        if (!walked && !stream && extent.open_at_end) continue;
        const size_t begin = walked ? extent.dict_begin : extent.body_begin;
        const size_t end = walked ? extent.dict_end : stream ? extent.stream_keyword : extent.body_end;
        if (begin >= end) continue;
        const std::string_view value = bytes.substr(begin, end - begin);
        const std::string damaged = walked ? std::string() : value_dictionary(value);
        if (get_name_value(walked ? value : std::string_view(damaged), "/Type") == "XRef") continue;
        add(begin, end);
    }
    std::sort(found.spans.begin(), found.spans.end());
    found.reach.reserve(found.spans.size());
    size_t reach = 0;
    for (const auto& [begin, end] : found.spans) found.reach.push_back(reach = std::max(reach, end));
    return found;
}

bool lies_in_an_object(const CorObjectSpans& spans, size_t position) {
    const auto after = std::upper_bound(spans.spans.begin(), spans.spans.end(), position,
                                        [](size_t at, const std::pair<size_t, size_t>& span) { return at < span.first; });
    if (after == spans.spans.begin()) return false;
    return spans.reach[static_cast<size_t>(after - spans.spans.begin()) - 1] > position;
}

CorPdfObject load_compressed_object(CorPdfDocument& document, int32_t number) {
    CorPdfObject record = make_empty_object(number);
    std::lock_guard<std::recursive_mutex> object_lock(document.object_mutex);
    std::lock_guard<std::recursive_mutex> stream_lock(document.object_stream_mutex);

    auto location = document.compressed_objects.find(number);
    if (location == document.compressed_objects.end()) return record;
    auto [stream_number, index] = location->second;
    if (!document.object_streams.contains(stream_number)) load_object_stream(document, stream_number);
    auto stream = document.object_streams.find(stream_number);
    if (stream == document.object_streams.end()) return record;
    const CorObjectStream& objects = stream->second;

    // An index that names another object is corrected by a search of the header.
    const std::pair<int32_t, int32_t>* entry = nullptr;
    if (index >= 0 && static_cast<size_t>(index) < objects.entries.size() &&
        objects.entries[static_cast<size_t>(index)].first == number) {
        entry = &objects.entries[static_cast<size_t>(index)];
    } else {
        auto found = std::find_if(objects.entries.begin(), objects.entries.end(),
                                  [number](const auto& pair) { return pair.first == number; });
        if (found == objects.entries.end()) return record;
        entry = &*found;
    }

    const std::string_view text = object_stream_member_text(objects, static_cast<size_t>(entry - objects.entries.data()));
    if (text.empty()) return record;
    record.value_text = trim_whitespace(text);
    record.dict_text = value_dictionary(record.value_text);
    return record;
}

std::string_view object_stream_member_text(const CorObjectStream& objects, size_t index) {
    if (index >= objects.entries.size()) return {};
    // The object's text runs to the next larger offset of any entry, clamped to the data.
    const uint64_t size = objects.data.size();
    const int64_t own_offset = objects.entries[index].second;
    auto next = std::upper_bound(objects.sorted_offsets.begin(), objects.sorted_offsets.end(), own_offset);
    uint64_t begin = std::min<uint64_t>(size, static_cast<uint64_t>(objects.first) + static_cast<uint64_t>(own_offset));
    uint64_t end = next == objects.sorted_offsets.end()
                       ? size
                       : std::min<uint64_t>(size, static_cast<uint64_t>(objects.first) + static_cast<uint64_t>(*next));
    if (begin >= end) return {};
    return {reinterpret_cast<const char*>(objects.data.data()) + begin, static_cast<size_t>(end - begin)};
}

void load_object_stream(CorPdfDocument& document, int32_t stream_number) {
    std::lock_guard<std::recursive_mutex> object_lock(document.object_mutex);
    std::lock_guard<std::recursive_mutex> stream_lock(document.object_stream_mutex);
    if (document.object_streams.contains(stream_number)) return;
    // A stream whose own /Length or /DecodeParms leads back to one of its members re-enters
    // here while it is being read; that inner request finds nothing.
    if (is_in_progress(-stream_number) || objects_in_progress.size() >= kMaxNestedObjectLoads) return;
    auto offset = document.xref.find(stream_number);
    if (offset == document.xref.end()) return;
    InProgressScope scope(-stream_number);

    // Read as every other object is (and as the writers locate it): a header at the offset that
    // names no object of this number gives way to the object's own header elsewhere, so that the
    // stream holding members is the object that the number reads as.
    CorPdfObject object = read_indexed_object(document, stream_number, offset->second);
    if (!object.has_stream || object.dict_text.empty()) return;
    std::vector<uint8_t> decoded = decode_stream(object.stream, object.dict_text, &document);
    if (decoded.empty()) decoded = std::move(object.stream);

    int32_t count = object.dict_text.size() < 2 ? -1 : get_int_value(object.dict_text, "/N", -1);
    int32_t first = object.dict_text.size() < 6 ? -1 : get_int_value(object.dict_text, "/First", -1);
    if (count <= 0 || first < 0 || static_cast<uint64_t>(first) > decoded.size()) return;

    std::string_view header(reinterpret_cast<const char*>(decoded.data()), static_cast<size_t>(first));
    header = header.substr(0, header.find('\0'));
    CorObjectStream objects;
    objects.first = first;
    size_t position = 0;
    for (int32_t pair = 0; pair < count; ++pair) {
        position = skip_text_whitespace(header, position);
        if (position >= header.size()) break;
        size_t used = 0;
        int32_t member = parse_int(header.substr(position), &used);
        if (used == 0) break;
        position += used;
        position = skip_text_whitespace(header, position);
        if (position >= header.size()) break;
        int32_t member_offset = parse_int(header.substr(position), &used);
        if (used == 0) break;
        position += used;
        if (member <= 0 || member_offset < 0) continue;
        // Cross-reference data is authoritative: a member already located there (newest
        // section first) keeps that location.
        if (!document.xref.contains(member)) {
            document.compressed_objects.try_emplace(
                member, std::make_pair(stream_number, static_cast<int32_t>(objects.entries.size())));
        }
        objects.entries.emplace_back(member, member_offset);
    }
    if (objects.entries.empty()) return;
    objects.sorted_offsets.reserve(objects.entries.size());
    for (const auto& entry : objects.entries) objects.sorted_offsets.push_back(entry.second);
    std::sort(objects.sorted_offsets.begin(), objects.sorted_offsets.end());
    objects.data = std::move(decoded);
    document.object_streams.emplace(stream_number, std::move(objects));
}

}  // namespace CorExtract
