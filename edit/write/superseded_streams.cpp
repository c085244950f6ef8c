#include "edit/write/superseded_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/keyword_search.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/stream_filters.h"
#include "edit/write/contents_entry.h"
#include "edit/write/object_references.h"
#include "edit/write/stored_objects.h"

namespace CorExtract {

namespace {

// "obj" must follow within this many bytes of where a header starts (as when objects are read).
constexpr size_t kHeaderSearchWindow = 128;
// White space accepted between the parts of a header when scanning backwards from "obj".
constexpr size_t kMaxHeaderGap = 64;
// Decimal digits of an object or generation number.
constexpr size_t kMaxHeaderDigits = 10;
// Objects of the new revision tried below a position before it is taken to lie clear of them.
constexpr int kMaxPrecedingObjectsTried = 8;
// Versions of one object that a file may hold for blanking. Real files update an object a few
// times; a file with more headers of one number than this is made to cost time, and the update
// is refused rather than leaving versions unblanked.
constexpr size_t kMaxObjectVersions = 4096;
// Object stream versions, and members of one, read while looking for earlier versions of pages.
constexpr size_t kMaxObjectStreamVersions = 65536;
constexpr size_t kMaxObjectStreamMembers = 1 << 20;
constexpr size_t kMaxObjectStreamBytesRead = size_t{1} << 30;

// zlib framing around stored blocks: 2 header bytes, 4 Adler-32 bytes, 5 bytes per block.
constexpr size_t kZlibFrameBytes = 6;
constexpr size_t kStoredBlockHeaderBytes = 5;
constexpr size_t kMaxStoredBlockBytes = 65535;

bool is_space_byte(uint8_t byte) { return byte == 0 || is_text_whitespace(byte); }
bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

uint8_t at(std::string_view bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

// Where the data of the stream object whose header is at `offset` starts, found as the object
// reader finds it: the first "stream" keyword after the header, then CR, then LF.
size_t stream_data_start(std::string_view bytes, size_t offset) {
    const size_t keyword = find_within(bytes, "obj", offset, offset + kHeaderSearchWindow + 3);
    if (keyword == std::string_view::npos) return std::string_view::npos;
    const size_t body = skip_text_whitespace(bytes, keyword + 3);
    const size_t stream = bytes.find("stream", body);
    if (stream == std::string_view::npos) return stream;
    size_t data = stream + 6;
    if (data < bytes.size() && bytes[data] == '\r') ++data;
    if (data < bytes.size() && bytes[data] == '\n') ++data;
    return data;
}

struct StreamVersion {
    size_t begin = 0;  // the data's extent in the file
    size_t end = 0;
    std::string dict_text;
};

// The stream data of object `number` read at `offset`, when it is there.
bool read_stream_version(CorPdfDocument& document, int32_t number, size_t offset, StreamVersion& out) {
    const CorPdfObject record = read_object_at(document, number, offset);
    if (record.number != number || !record.has_stream) return false;
    const std::string_view bytes = document_bytes(document);
    const size_t begin = stream_data_start(bytes, offset);
    if (begin == std::string_view::npos || begin > bytes.size() || record.stream.size() > bytes.size() - begin) {
        return false;
    }
    if (std::memcmp(bytes.data() + begin, record.stream.data(), record.stream.size()) != 0) return false;
    out.begin = begin;
    out.end = begin + record.stream.size();
    out.dict_text = record.dict_text;
    return true;
}

// Where the object read at `offset` ends: after its stream data, else at its "endobj".
size_t object_end(CorPdfDocument& document, size_t offset) {
    const CorPdfObject record = read_object_at(document, 0, offset);
    const std::string_view bytes = document_bytes(document);
    if (record.has_stream) {
        const size_t begin = stream_data_start(bytes, offset);
        if (begin != std::string_view::npos && begin <= bytes.size()) {
            return std::min(bytes.size(), begin + record.stream.size());
        }
    }
    const size_t keyword = find_within(bytes, "obj", offset, offset + kHeaderSearchWindow + 3);
    if (keyword == std::string_view::npos) return offset;
    const size_t endobj = find_keyword_from(document, CorKeyword::endobj, keyword + 3);
    return endobj == std::string_view::npos ? bytes.size() : endobj;
}

// The objects of the new revision, by offset: whatever lies in their extent is in use.
struct LiveObjects {
    std::vector<std::pair<size_t, int32_t>> by_offset;  // (offset, object number), ascending
};

LiveObjects collect_live_objects(const CorStoredObjects& stored) {
    LiveObjects live;
    live.by_offset.reserve(stored.at_offsets.size());
    for (const auto& [number, object] : stored.at_offsets) {
        live.by_offset.emplace_back(static_cast<size_t>(object.offset), number);
    }
    std::sort(live.by_offset.begin(), live.by_offset.end());
    return live;
}

// Position of the "obj" keyword of a header starting at `offset`, as the object reader finds it.
size_t header_keyword(std::string_view bytes, size_t offset) {
    return find_within(bytes, "obj", offset, offset + kHeaderSearchWindow + 3);
}

// Whether [begin, end) of a version of `number` whose header is at `header` lies clear of every
// object of the new revision other than that version itself.
bool clear_of_live_objects(CorPdfDocument& document, const LiveObjects& live, int32_t number, size_t header,
                           size_t begin, size_t end) {
    const auto& entries = live.by_offset;
    // The first object of the new revision that starts after the header must start after the data.
    auto next = std::upper_bound(entries.begin(), entries.end(), std::make_pair(header, INT32_MAX));
    if (next != entries.end() && next->first < end) return false;
    // The objects that start at or before the header must end before the data begins.
    int tried = 0;
    const std::string_view bytes = document_bytes(document);
    const size_t keyword = header_keyword(bytes, header);
    for (auto it = next; it != entries.begin() && tried < kMaxPrecedingObjectsTried;) {
        --it;
        // The version the new revision reads: the same object from the same header.
        if (it->second == number && header_keyword(bytes, it->first) == keyword) return true;
        // A stale offset (no header of that object there) holds nothing of it.
        const size_t other_keyword = header_keyword(bytes, it->first);
        int32_t header_number = 0;
        int32_t header_generation = 0;
        if (other_keyword == std::string_view::npos ||
            !parse_obj_header(bytes.substr(it->first, other_keyword + 3 - it->first), header_number,
                              header_generation) ||
            header_number != it->second) {
            continue;
        }
        ++tried;
        return object_end(document, it->first) <= begin;
    }
    return true;
}

void append_stored_block(uint8_t*& out, size_t length, bool final_block) {
    *out++ = final_block ? 1 : 0;
    *out++ = static_cast<uint8_t>(length & 0xFF);
    *out++ = static_cast<uint8_t>(length >> 8);
    *out++ = static_cast<uint8_t>(~length & 0xFF);
    *out++ = static_cast<uint8_t>((~length >> 8) & 0xFF);
    std::memset(out, ' ', length);
    out += length;
}

bool is_plain_flate(std::string_view dict_text) {
    const std::vector<std::string> filters = read_filter_names(dict_text);
    if (filters.size() != 1 || filters[0] != "FlateDecode") return false;
    const std::vector<CorFilterSpec> chain = build_filter_chain(dict_text, nullptr);
    return chain.size() == 1 && chain[0].params.predictor <= 1;
}

// Content streams named by page dictionaries, with the /Contents values already walked: pages
// that share one (the same reference, or a long array each) are walked once, not once a page.
struct NamedContentStreams {
    std::unordered_set<int32_t> streams;
    std::unordered_set<std::string> walked;
};

// Page content streams named by a page dictionary: those of every /Contents entry at its first
// level. The last of a repeated entry is what readers draw; an earlier one, what a reader that
// keeps the first would draw.
void add_named_content_streams(CorPdfDocument& document, std::string_view dict_text, NamedContentStreams& named) {
    CorDictionaryWalk walk = start_dictionary_walk(dict_text);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        if (!key_names(entry.key, "Contents")) continue;
        const std::string_view value = dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin);
        // Pages that share a value (the same reference, or a long array each) are walked once.
        if (!named.walked.insert(std::string(value)).second) continue;
        const CorContentStreamList list = list_content_streams_of_value(document, value);
        named.streams.insert(list.streams.begin(), list.streams.end());
    }
}

// The non-stream objects (arrays of references) that a page's /Contents goes through on its way
// to its streams: superseded with the page unless something else still refers to them.
void add_contents_intermediates(CorPdfDocument& document, std::string_view dict_text,
                                std::unordered_set<int32_t>& out) {
    const CorContentsEntry entry = find_contents_entry(dict_text);
    if (entry.kind != CorContentsEntryKind::found) return;
    std::vector<int32_t> pending;
    append_references(dict_text.substr(entry.value_begin, entry.value_end - entry.value_begin), pending);
    size_t visited = 0;
    while (!pending.empty() && visited < kMaxListedContentObjects) {
        const int32_t number = pending.back();
        pending.pop_back();
        ++visited;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (object->has_stream || !object_has_content(*object) || !out.insert(number).second) continue;
        std::vector<int32_t> children;
        append_references(object->value_text.empty() ? object->dict_text : object->value_text, children);
        if (pending.size() + children.size() > kMaxListedContentReferences) break;
        pending.insert(pending.end(), children.begin(), children.end());
    }
}

// The text of a live object outside its stream data: what can refer to other objects.
std::string object_reference_text(CorPdfDocument& document, int32_t number, const CorStoredObjects& stored) {
    const auto at = stored.at_offsets.find(number);
    const CorPdfObject record =
        at != stored.at_offsets.end() ? read_object_at(document, number, at->second.offset) : load_compressed_object(document, number);
    return record.dict_text + " " + record.value_text;
}

}  // namespace

std::unordered_set<int32_t> find_still_referenced(CorPdfDocument& document, const CorStoredObjects& stored,
                                                  const std::unordered_set<int32_t>& wanted,
                                                  const std::unordered_set<int32_t>& conditional,
                                                  const std::unordered_set<int32_t>& superseded,
                                                  std::span<const std::string_view> update_texts) {
    std::unordered_set<int32_t> alive;
    if (wanted.empty()) return alive;
    auto tracked = [&](int32_t number) { return wanted.contains(number) || conditional.contains(number); };
    // References from objects that count only while something refers to them, by referrer.
    std::unordered_map<int32_t, std::vector<int32_t>> edges;
    std::vector<int32_t> pending;
    std::vector<int32_t> references;
    auto take = [&](int32_t referrer, std::string_view text) {
        references.clear();
        append_references(text, references);
        for (const int32_t number : references) {
            if (!tracked(number) || number == referrer) continue;
            if (referrer > 0 && tracked(referrer)) {
                edges[referrer].push_back(number);
            } else if (alive.insert(number).second) {
                pending.push_back(number);
            }
        }
    };
    for (const std::string_view text : update_texts) take(0, text);
    std::vector<int32_t> live_numbers;
    live_numbers.reserve(stored.at_offsets.size());
    for (const auto& entry : stored.at_offsets) live_numbers.push_back(entry.first);
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        for (const auto& entry : document.compressed_objects) {
            if (!stored.at_offsets.contains(entry.first)) live_numbers.push_back(entry.first);
        }
    }
    for (const int32_t number : live_numbers) {
        if (superseded.contains(number)) continue;
        take(number, object_reference_text(document, number, stored));
    }
    // What a live referrer names is alive, and so is what an alive tracked object names.
    while (!pending.empty()) {
        const int32_t number = pending.back();
        pending.pop_back();
        const auto found = edges.find(number);
        if (found == edges.end()) continue;
        for (const int32_t next : found->second) {
            if (alive.insert(next).second) pending.push_back(next);
        }
    }
    return alive;
}

namespace {

// Skips a literal string whose "(" is at `position`; returns the position of its closing ")"
// (or the end), honouring escapes and balanced parentheses.
size_t literal_string_end(std::span<const uint8_t> text, size_t position) {
    size_t depth = 0;
    for (; position < text.size(); ++position) {
        const uint8_t byte = text[position];
        if (byte == '\\') {
            ++position;
        } else if (byte == '(') {
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            return position;
        }
    }
    return text.size();
}

// The texts of the objects of `wanted` kept inside object streams anywhere in the file, in every
// revision (a page object of an earlier revision may live in one), by object number. Each object
// stream version is found by its header, as other versions are.
std::unordered_map<int32_t, std::vector<std::string>> find_packed_versions(
    CorPdfDocument& document, const std::vector<std::pair<int32_t, size_t>>& header_list,
    const std::unordered_set<int32_t>& wanted) {
    std::unordered_map<int32_t, std::vector<std::string>> found;
    if (wanted.empty()) return found;
    const std::string_view bytes = document_bytes(document);
    std::unordered_set<size_t> visited;
    size_t decoded_bytes = 0;
    for (size_t at = bytes.find("/ObjStm"); at != std::string_view::npos; at = bytes.find("/ObjStm", at + 1)) {
        // The object whose header is the last one before the keyword.
        auto header = std::upper_bound(header_list.begin(), header_list.end(), at,
                                       [](size_t position, const auto& entry) { return position < entry.second; });
        if (header == header_list.begin()) continue;
        --header;
        if (!visited.insert(header->second).second) continue;
        if (visited.size() > kMaxObjectStreamVersions) break;
        std::vector<uint8_t> data;
        std::vector<std::pair<int32_t, size_t>> members;  // (number, offset in data)
        const auto live = document.xref.find(header->first);
        if (live != document.xref.end() && live->second == header->second) {
            // The version the file's newest revision reads: decoded once already, as it is read.
            load_object_stream(document, header->first);
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto loaded = document.object_streams.find(header->first);
            if (loaded == document.object_streams.end()) continue;
            data = loaded->second.data;
            for (const auto& [member, offset] : loaded->second.entries) {
                members.emplace_back(member, static_cast<size_t>(loaded->second.first) + static_cast<size_t>(offset));
            }
        } else {
            const CorPdfObject record = read_object_at(document, header->first, header->second);
            if (record.number != header->first || !record.has_stream ||
                get_name_value(record.dict_text, "/Type") != "ObjStm") {
                continue;
            }
            data = decode_stream(record.stream, record.dict_text, &document);
            decoded_bytes += data.size();
            if (decoded_bytes > kMaxObjectStreamBytesRead) break;
            const int32_t count = get_int_value(record.dict_text, "/N", -1);
            const int32_t first = get_int_value(record.dict_text, "/First", -1);
            if (count <= 0 || first < 0 || static_cast<size_t>(first) > data.size()) continue;
            const std::string_view index(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(first));
            size_t position = 0;
            for (int32_t pair = 0; pair < count && members.size() < kMaxObjectStreamMembers; ++pair) {
                size_t used = 0;
                position = skip_text_whitespace(index, position);
                const int32_t member = position < index.size() ? parse_int(index.substr(position), &used) : 0;
                if (used == 0) break;
                position = skip_text_whitespace(index, position + used);
                const int32_t offset = position < index.size() ? parse_int(index.substr(position), &used) : -1;
                if (used == 0) break;
                position += used;
                if (member > 0 && offset >= 0) members.emplace_back(member, static_cast<size_t>(first) + offset);
            }
        }
        const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
        std::vector<size_t> starts;
        for (const auto& member : members) starts.push_back(member.second);
        std::sort(starts.begin(), starts.end());
        for (const auto& [member, begin] : members) {
            if (!wanted.contains(member) || begin >= text.size()) continue;
            const auto next = std::upper_bound(starts.begin(), starts.end(), begin);
            const size_t end = next == starts.end() ? text.size() : std::min(text.size(), *next);
            found[member].emplace_back(text.substr(begin, end - begin));
        }
    }
    return found;
}

std::unordered_map<int32_t, std::vector<size_t>> index_headers(const std::vector<std::pair<int32_t, size_t>>& list) {
    std::unordered_map<int32_t, std::vector<size_t>> headers;
    for (const auto& [number, offset] : list) headers[number].push_back(offset);
    return headers;
}

std::unordered_map<int32_t, std::vector<size_t>> index_headers(std::string_view bytes) {
    return index_headers(scan_all_object_headers(bytes));
}

}  // namespace

// The decoded data of object stream `stream_number` with the strings of member `member` blanked;
// false when the member is not found there.
bool blank_object_stream_member_strings(CorPdfDocument& document, int32_t stream_number, int32_t member, std::vector<uint8_t>& data,
                          bool have_data) {
    std::lock_guard<std::recursive_mutex> object_lock(document.object_mutex);
    std::lock_guard<std::recursive_mutex> stream_lock(document.object_stream_mutex);
    const auto found = document.object_streams.find(stream_number);
    if (found == document.object_streams.end()) return false;
    const CorObjectStream& stream = found->second;
    if (!have_data) data = stream.data;
    const auto entry = std::find_if(stream.entries.begin(), stream.entries.end(),
                                    [member](const auto& pair) { return pair.first == member; });
    if (entry == stream.entries.end() || data.size() != stream.data.size()) return false;
    const uint64_t begin = static_cast<uint64_t>(stream.first) + static_cast<uint64_t>(entry->second);
    const auto next = std::upper_bound(stream.sorted_offsets.begin(), stream.sorted_offsets.end(), entry->second);
    const uint64_t end = next == stream.sorted_offsets.end()
                             ? data.size()
                             : static_cast<uint64_t>(stream.first) + static_cast<uint64_t>(*next);
    if (begin >= end || end > data.size()) return false;
    blank_string_contents(std::span<uint8_t>(data.data() + begin, static_cast<size_t>(end - begin)));
    return true;
}


void blank_string_contents(std::span<uint8_t> text) {
    for (size_t position = 0; position < text.size(); ++position) {
        const uint8_t byte = text[position];
        if (byte == '(') {
            const size_t close = literal_string_end(text, position);
            for (size_t i = position + 1; i < close; ++i) text[i] = ' ';
            position = close;
        } else if (byte == '<' && position + 1 < text.size() && text[position + 1] == '<') {
            ++position;
        } else if (byte == '<') {
            size_t close = position + 1;
            while (close < text.size() && text[close] != '>') text[close++] = ' ';
            position = close;
        } else if (byte == '%') {
            while (position < text.size() && text[position] != '\r' && text[position] != '\n') text[position++] = ' ';
        }
    }
}

bool blank_superseded_objects(CorPdfDocument& document, std::span<uint8_t> file, const std::vector<int32_t>& numbers,
                              size_t* blanked_count) {
    const std::string_view bytes = document_bytes(document);
    if (file.size() < bytes.size() || numbers.empty()) return true;
    const auto headers = index_headers(bytes);
    const LiveObjects live = collect_live_objects(locate_stored_objects(document));
    size_t blanked = 0;
    for (const int32_t number : numbers) {
        const auto found = headers.find(number);
        if (found == headers.end()) continue;
        if (found->second.size() > kMaxObjectVersions) return false;
        for (const size_t offset : found->second) {
            const CorPdfObject version = read_object_at(document, number, offset);
            if (version.number != number) continue;
            const size_t keyword = header_keyword(bytes, offset);
            if (keyword == std::string_view::npos) continue;
            size_t end = bytes.size();
            if (version.has_stream) {
                // A stream's dictionary only, up to its "stream" keyword (its data is another matter).
                end = bytes.find("stream", skip_text_whitespace(bytes, keyword + 3));
                if (end == std::string_view::npos) continue;
            } else {
                const size_t endobj = find_keyword_from(document, CorKeyword::endobj, keyword + 3);
                if (endobj != std::string_view::npos) end = endobj;
            }
            if (!clear_of_live_objects(document, live, number, offset, keyword + 3, end)) continue;
            blank_string_contents(file.subspan(keyword + 3, end - keyword - 3));
            ++blanked;
        }
    }
    if (blanked_count != nullptr) *blanked_count = blanked;
    return true;
}

std::vector<std::pair<int32_t, size_t>> scan_all_object_headers(std::string_view bytes) {
    std::vector<std::pair<int32_t, size_t>> headers;
    for (size_t keyword = bytes.find("obj"); keyword != std::string_view::npos; keyword = bytes.find("obj", keyword + 1)) {
        // "obj" ends the keyword: "objx" and "endobj" are something else.
        if (keyword + 3 < bytes.size() && !is_space_byte(at(bytes, keyword + 3)) &&
            !is_pdf_delimiter(at(bytes, keyword + 3))) {
            continue;
        }
        size_t cursor = keyword;
        size_t gap = 0;
        while (cursor > 0 && gap <= kMaxHeaderGap && is_space_byte(at(bytes, cursor - 1))) --cursor, ++gap;
        if (gap == 0 || gap > kMaxHeaderGap) continue;
        const size_t generation_end = cursor;
        while (cursor > 0 && generation_end - cursor <= kMaxHeaderDigits && is_digit(at(bytes, cursor - 1))) --cursor;
        if (cursor == generation_end || generation_end - cursor > kMaxHeaderDigits) continue;
        const size_t generation_begin = cursor;
        gap = 0;
        while (cursor > 0 && gap <= kMaxHeaderGap && is_space_byte(at(bytes, cursor - 1))) --cursor, ++gap;
        if (gap == 0 || gap > kMaxHeaderGap) continue;
        const size_t number_end = cursor;
        while (cursor > 0 && number_end - cursor <= kMaxHeaderDigits && is_digit(at(bytes, cursor - 1))) --cursor;
        if (cursor == number_end || number_end - cursor > kMaxHeaderDigits) continue;
        if (cursor > 0 && !is_space_byte(at(bytes, cursor - 1)) && !is_pdf_delimiter(at(bytes, cursor - 1))) continue;
        uint64_t number = 0;
        for (size_t digit = cursor; digit < number_end; ++digit) number = number * 10 + (at(bytes, digit) - '0');
        if (number == 0 || number > static_cast<uint64_t>(INT32_MAX) || generation_begin == generation_end) continue;
        headers.emplace_back(static_cast<int32_t>(number), cursor);
    }
    return headers;
}

void fill_stream_data(std::span<uint8_t> data, std::string_view stream_dict_text) {
    std::memset(data.data(), ' ', data.size());
    if (!is_plain_flate(stream_dict_text) || data.size() < kZlibFrameBytes + kStoredBlockHeaderBytes) return;
    const size_t payload_room = data.size() - kZlibFrameBytes;
    const size_t blocks = std::max<size_t>(1, (payload_room + kMaxStoredBlockBytes + kStoredBlockHeaderBytes - 1) /
                                                  (kMaxStoredBlockBytes + kStoredBlockHeaderBytes));
    if (payload_room < blocks * kStoredBlockHeaderBytes) return;
    size_t spaces = payload_room - blocks * kStoredBlockHeaderBytes;

    uint8_t* out = data.data();
    *out++ = 0x78;  // deflate, 32 KiB window
    *out++ = 0x01;  // no dictionary, fastest level; 0x7801 is a multiple of 31
    uLong adler = adler32(0L, Z_NULL, 0);
    for (size_t block = 0; block < blocks; ++block) {
        const size_t length = block + 1 == blocks ? spaces : std::min(spaces, kMaxStoredBlockBytes);
        uint8_t* const payload = out + kStoredBlockHeaderBytes;
        append_stored_block(out, length, block + 1 == blocks);
        adler = adler32(adler, payload, static_cast<uInt>(length));
        spaces -= length;
    }
    *out++ = static_cast<uint8_t>(adler >> 24);
    *out++ = static_cast<uint8_t>(adler >> 16);
    *out++ = static_cast<uint8_t>(adler >> 8);
    *out++ = static_cast<uint8_t>(adler);
}

bool blank_superseded_streams(CorPdfDocument& document, std::span<uint8_t> file,
                              const std::vector<int32_t>& rewritten_pages, const std::vector<int32_t>& replaced_streams,
                              size_t* blanked_count, const CorUpdateTexts* update) {
    std::vector<std::string> page_texts;
    const std::string_view bytes = document_bytes(document);
    if (file.size() < bytes.size() || (rewritten_pages.empty() && replaced_streams.empty())) return true;

    const std::vector<std::pair<int32_t, size_t>> header_list = scan_all_object_headers(bytes);
    const auto headers = index_headers(header_list);

    const std::unordered_set<int32_t> rewritten(rewritten_pages.begin(), rewritten_pages.end());
    const std::unordered_set<int32_t> replaced(replaced_streams.begin(), replaced_streams.end());

    // Content streams of the rewritten pages, now and in the earlier versions of their objects.
    NamedContentStreams current_named;
    NamedContentStreams earlier_named;
    for (const int32_t page : rewritten) {
        add_named_content_streams(document, load_object_shared(document, page)->dict_text, current_named);
        const auto found = headers.find(page);
        if (found == headers.end()) continue;
        for (const size_t offset : found->second) {
            const CorPdfObject version = read_object_at(document, page, offset);
            if (version.number == page) add_named_content_streams(document, version.dict_text, earlier_named);
        }
    }
    // Earlier versions of the pages kept in object streams.
    for (const auto& [page, texts] : find_packed_versions(document, header_list, rewritten)) {
        for (const std::string& text : texts) add_named_content_streams(document, extract_first_dict(text), earlier_named);
    }

    const CorStoredObjects stored = locate_stored_objects(document);
    const LiveObjects live = collect_live_objects(stored);
    auto live_offset = [&](int32_t number) -> size_t {
        const auto indexed = stored.at_offsets.find(number);
        if (indexed != stored.at_offsets.end()) return static_cast<size_t>(indexed->second.offset);
        // The object reader then takes the last header of the number in the file.
        const auto found = headers.find(number);
        return found == headers.end() ? std::string_view::npos : found->second.back();
    };

    // The pages, the replaced streams and the modified objects are superseded: their new texts
    // (given with the update) say what they refer to. The arrays a rewritten page's /Contents
    // went through count only while something else still refers to them.
    std::unordered_set<int32_t> superseded(rewritten.begin(), rewritten.end());
    superseded.insert(replaced.begin(), replaced.end());
    std::unordered_set<int32_t> intermediates;
    for (const int32_t page : rewritten) {
        add_contents_intermediates(document, load_object_shared(document, page)->dict_text, intermediates);
    }
    std::vector<std::string_view> texts;
    if (update != nullptr) {
        superseded.insert(update->modified_objects.begin(), update->modified_objects.end());
        texts.assign(update->texts.begin(), update->texts.end());
    } else {
        // Without the update's texts, the rewritten pages keep what the rest of their
        // dictionaries refers to.
        for (const int32_t page : rewritten) {
            const std::string& dict_text = load_object_shared(document, page)->dict_text;
            const CorContentsEntry entry = find_contents_entry(dict_text);
            if (entry.kind == CorContentsEntryKind::found) {
                page_texts.push_back(splice_delimited(dict_text, entry.value_begin, entry.value_end, "null"));
            } else {
                page_texts.push_back(dict_text);
            }
        }
        texts.assign(page_texts.begin(), page_texts.end());
    }

    std::unordered_set<int32_t> candidates = replaced;
    const std::unordered_set<int32_t>& current_streams = current_named.streams;
    candidates.insert(current_streams.begin(), current_streams.end());
    candidates.insert(earlier_named.streams.begin(), earlier_named.streams.end());
    std::vector<int32_t> ordered(candidates.begin(), candidates.end());
    std::sort(ordered.begin(), ordered.end());
    // A stream's current version stays exactly when the new revision still refers to it: a page
    // not rewritten, a resources dictionary, an annotation's appearance, any object by "N G R".
    const std::unordered_set<int32_t> referenced =
        find_still_referenced(document, stored, candidates, intermediates, superseded, texts);

    size_t blanked = 0;
    for (const int32_t number : ordered) {
        const auto found = headers.find(number);
        if (found == headers.end()) continue;
        const size_t current = live_offset(number);
        const bool keep_current = !replaced.contains(number) && referenced.contains(number);
        if (found->second.size() > kMaxObjectVersions) return false;
        StreamVersion current_version;
        const size_t current_data = current != std::string_view::npos &&
                                            read_stream_version(document, number, current, current_version)
                                        ? current_version.begin
                                        : std::string_view::npos;
        for (const size_t offset : found->second) {
            StreamVersion version;
            if (!read_stream_version(document, number, offset, version) || version.begin == version.end) continue;
            if (keep_current && version.begin == current_data) continue;
            if (!clear_of_live_objects(document, live, number, offset, version.begin, version.end)) continue;
            fill_stream_data(file.subspan(version.begin, version.end - version.begin), version.dict_text);
            ++blanked;
        }
    }
    if (blanked_count != nullptr) *blanked_count = blanked;
    return true;
}

}  // namespace CorExtract
