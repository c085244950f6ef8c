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
#include "edit/write/stored_objects.h"
#include "edit/write/update_targets.h"

namespace CorExtract {

namespace {

// Versions of one object that a file may hold for blanking. Real files update an object a few
// times; a file with more headers of one number than this is made to cost time, and the update
// is refused rather than leaving versions unblanked.
constexpr size_t kMaxObjectVersions = 4096;
// Object stream versions, and members of one, read while looking for earlier versions of pages.
constexpr size_t kMaxObjectStreamVersions = 65536;
constexpr size_t kMaxObjectStreamMembers = 1 << 20;
constexpr size_t kMaxObjectStreamBytesRead = size_t{1} << 30;
// Bytes after a header within which an object stream's dictionary must close.
constexpr size_t kMaxObjectStreamDictionaryBytes = 4096;

// zlib framing around stored blocks: 2 header bytes, 4 Adler-32 bytes, 5 bytes per block.
constexpr size_t kZlibFrameBytes = 6;
constexpr size_t kStoredBlockHeaderBytes = 5;
constexpr size_t kMaxStoredBlockBytes = 65535;
// The marker a sync flush ends deflate output with (an empty stored block), and its header bits.
constexpr size_t kSyncFlushBytes = 16;
// Decoded data re-encoded at the length of its old encoding: zlib counts input in 32 bits.
constexpr size_t kMaxRecompressedBytes = size_t{1} << 30;

// The end of the bytes that object `number` read at `offset` depends on: its stream data, its
// "endobj", or further where a damaged value was read over the objects after it.
size_t object_end(CorPdfDocument& document, int32_t number, size_t offset) {
    const CorObjectExtent extent = locate_object_at(document, number, offset);
    return extent.found ? extent.read_end : offset;
}

// The objects of the new revision, by offset: whatever lies in their extent is in use.
struct LiveObjects {
    std::vector<std::pair<size_t, int32_t>> by_offset;  // (offset, object number), ascending
    // reach[i]: the furthest end of the objects by_offset[0..i], measured on first use. An object
    // may run over those after it (a stream whose /Length is wrong ends at the next "endstream",
    // another object's, however many objects lie between), so every object before a position is
    // measured, not only the nearest.
    std::vector<size_t> reach;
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

void measure_live_objects(CorPdfDocument& document, LiveObjects& live) {
    if (!live.reach.empty() || live.by_offset.empty()) return;
    live.reach.reserve(live.by_offset.size());
    size_t furthest = 0;
    for (const auto& [offset, number] : live.by_offset) {
        furthest = std::max(furthest, object_end(document, number, offset));
        live.reach.push_back(furthest);
    }
}

// Whether [begin, end) of a version of `number` whose header is at `header` lies clear of every
// object of the new revision other than that version itself.
bool clear_of_live_objects(CorPdfDocument& document, LiveObjects& live, int32_t number, size_t header, size_t begin,
                           size_t end) {
    // Nor may it touch a cross-reference section the reader took entries from (a damaged table
    // can run on over the objects after it).
    for (const auto& [section_begin, section_end] : document.xref_section_extents) {
        if (section_begin < end && begin < section_end) return false;
    }
    const auto& entries = live.by_offset;
    // The first object of the new revision that starts after the header must start after the data.
    auto next = std::upper_bound(entries.begin(), entries.end(), std::make_pair(header, INT32_MAX));
    if (next != entries.end() && next->first < end) return false;
    // The objects that start at or before the header must end before the data begins. The version
    // itself (listed when the new revision still indexes it) is the last of them.
    const std::string_view bytes = document_bytes(document);
    size_t before = static_cast<size_t>(next - entries.begin());
    if (before > 0 && entries[before - 1].second == number &&
        find_header_keyword(bytes, entries[before - 1].first) == find_header_keyword(bytes, header)) {
        --before;
    }
    if (before == 0) return true;
    measure_live_objects(document, live);
    return live.reach[before - 1] <= begin;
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

// The raw deflate blocks of `data`, ending byte-aligned and not final, so that further blocks
// can follow; empty for empty data.
std::vector<uint8_t> deflate_open_blocks(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    if (data.empty()) return out;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    out.resize(deflateBound(&stream, static_cast<uLong>(data.size())) + kSyncFlushBytes);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_SYNC_FLUSH);
    const size_t produced = stream.total_out;
    const bool whole = status == Z_OK && stream.avail_in == 0;
    deflateEnd(&stream);
    out.resize(whole ? produced : 0);
    return out;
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

}  // namespace

bool write_zlib_at_length(std::span<uint8_t> out, std::span<const uint8_t> data) {
    if (data.size() > kMaxRecompressedBytes) return false;
    const std::vector<uint8_t> blocks_of_data = deflate_open_blocks(data);
    if (!data.empty() && blocks_of_data.empty()) return false;
    if (out.size() < kZlibFrameBytes + blocks_of_data.size() + kStoredBlockHeaderBytes) return false;
    // The rest: stored blocks of spaces, as many as their length limit needs, the last final.
    const size_t room = out.size() - kZlibFrameBytes - blocks_of_data.size();
    const size_t blocks = std::max<size_t>(1, (room + kMaxStoredBlockBytes + kStoredBlockHeaderBytes - 1) /
                                                  (kMaxStoredBlockBytes + kStoredBlockHeaderBytes));
    if (room < blocks * kStoredBlockHeaderBytes) return false;
    size_t spaces = room - blocks * kStoredBlockHeaderBytes;

    uint8_t* cursor = out.data();
    *cursor++ = 0x78;  // deflate, 32 KiB window
    *cursor++ = 0x01;  // no dictionary, fastest level; 0x7801 is a multiple of 31
    if (!blocks_of_data.empty()) std::memcpy(cursor, blocks_of_data.data(), blocks_of_data.size());
    cursor += blocks_of_data.size();
    uLong adler = adler32(0L, Z_NULL, 0);
    if (!data.empty()) adler = adler32(adler, data.data(), static_cast<uInt>(data.size()));
    for (size_t block = 0; block < blocks; ++block) {
        const size_t length = block + 1 == blocks ? spaces : std::min(spaces, kMaxStoredBlockBytes);
        uint8_t* const payload = cursor + kStoredBlockHeaderBytes;
        append_stored_block(cursor, length, block + 1 == blocks);
        adler = adler32(adler, payload, static_cast<uInt>(length));
        spaces -= length;
    }
    *cursor++ = static_cast<uint8_t>(adler >> 24);
    *cursor++ = static_cast<uint8_t>(adler >> 16);
    *cursor++ = static_cast<uint8_t>(adler >> 8);
    *cursor++ = static_cast<uint8_t>(adler);
    return true;
}

namespace {

// The position of the closing ")" of the literal string whose "(" is at `position`, or the end.
size_t literal_string_end(std::span<const uint8_t> text, size_t position) {
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    return skip_literal_string(view, position, view.size()) ? position - 1 : text.size();
}

// One version of an object stream in the file, decoded, with the extent of each member's text.
struct PackedVersion {
    int32_t number = 0;
    size_t offset = 0;  // its header
    CorObjectExtent extent;
    std::vector<uint8_t> data;
    std::vector<std::pair<int32_t, std::pair<size_t, size_t>>> members;  // (number, [begin, end) in data)
};

// Calls visit(version) for every version of an object stream in the file, in every revision (a
// page object of an earlier revision may live in one). An object stream is a stream whose
// dictionary says so; its versions are found by their headers, as those of any other object.
template <typename Visit>
void for_each_object_stream_version(CorPdfDocument& document, const std::vector<CorObjectHeader>& header_list,
                                    Visit visit) {
    const std::string_view bytes = document_bytes(document);
    size_t versions = 0;
    size_t decoded_bytes = 0;
    for (const CorObjectHeader& header : header_list) {
        const int32_t number = header.number;
        const size_t offset = header.offset;
        // The dictionary must say /Type /ObjStm within a short reach of the header: every header
        // of the file is looked at, and one whose dictionary runs on (a damaged or hostile file)
        // must not cost a walk to the end of the file.
        const size_t keyword = find_header_keyword(bytes, offset);
        if (keyword == std::string_view::npos) continue;
        const std::string_view window = bytes.substr(keyword + 3, kMaxObjectStreamDictionaryBytes);
        CorDictionaryWalk walk = start_dictionary_walk_at_start(window);
        CorDictionaryEntry entry;
        while (next_dictionary_entry(walk, entry)) {
        }
        if (walk.state != CorDictionaryWalkState::closed ||
            get_name_value(window.substr(0, walk.index), "/Type") != "ObjStm") {
            continue;
        }
        PackedVersion version;
        version.extent = locate_object_at(document, number, offset);
        const CorObjectExtent& extent = version.extent;
        if (!extent.found || extent.number != number || !extent.has_stream ||
            get_name_value(object_dictionary_part(bytes, extent), "/Type") != "ObjStm") {
            continue;
        }
        if (++versions > kMaxObjectStreamVersions) break;
        version.number = number;
        version.offset = offset;
        std::vector<std::pair<int32_t, size_t>> starts;  // (number, offset in data)
        // The cross-reference offset may lead to white space before the header.
        const auto indexed = document.xref.find(number);
        const bool live = indexed != document.xref.end() && indexed->second <= offset &&
                          skip_text_whitespace(bytes, static_cast<size_t>(indexed->second)) == offset;
        if (live) {
            // The version the file's newest revision reads: decoded once already, as it is read.
            load_object_stream(document, number);
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto loaded = document.object_streams.find(number);
            if (loaded == document.object_streams.end()) continue;
            version.data = loaded->second.data;
            for (const auto& [member, member_offset] : loaded->second.entries) {
                starts.emplace_back(member, static_cast<size_t>(loaded->second.first) + static_cast<size_t>(member_offset));
            }
        } else {
            const CorPdfObject record = read_object_at(document, number, offset);
            version.data = decode_stream(record.stream, record.dict_text, &document);
            decoded_bytes += version.data.size();
            if (decoded_bytes > kMaxObjectStreamBytesRead) break;
            const int32_t count = get_int_value(record.dict_text, "/N", -1);
            const int32_t first = get_int_value(record.dict_text, "/First", -1);
            if (count <= 0 || first < 0 || static_cast<size_t>(first) > version.data.size()) continue;
            const std::string_view index(reinterpret_cast<const char*>(version.data.data()), static_cast<size_t>(first));
            size_t position = 0;
            for (int32_t pair = 0; pair < count && starts.size() < kMaxObjectStreamMembers; ++pair) {
                size_t used = 0;
                position = skip_text_whitespace(index, position);
                const int32_t member = position < index.size() ? parse_int(index.substr(position), &used) : 0;
                if (used == 0) break;
                position = skip_text_whitespace(index, position + used);
                const int32_t member_offset = position < index.size() ? parse_int(index.substr(position), &used) : -1;
                if (used == 0) break;
                position += used;
                if (member > 0 && member_offset >= 0) {
                    starts.emplace_back(member, static_cast<size_t>(first) + static_cast<size_t>(member_offset));
                }
            }
        }
        // A member's text runs to the next member's start, or to the end of the data.
        std::vector<size_t> sorted;
        for (const auto& start : starts) sorted.push_back(start.second);
        std::sort(sorted.begin(), sorted.end());
        const size_t size = version.data.size();
        for (const auto& [member, begin] : starts) {
            if (begin >= size) continue;
            const auto next = std::upper_bound(sorted.begin(), sorted.end(), begin);
            version.members.push_back({member, {begin, next == sorted.end() ? size : std::min(size, *next)}});
        }
        visit(version);
    }
}

// The texts of the objects of `wanted` kept inside object streams anywhere in the file, in every
// revision, by object number.
std::unordered_map<int32_t, std::vector<std::string>> find_packed_versions(
    CorPdfDocument& document, const std::vector<CorObjectHeader>& header_list,
    const std::unordered_set<int32_t>& wanted) {
    std::unordered_map<int32_t, std::vector<std::string>> found;
    if (wanted.empty()) return found;
    for_each_object_stream_version(document, header_list, [&](const PackedVersion& version) {
        const std::string_view text(reinterpret_cast<const char*>(version.data.data()), version.data.size());
        for (const auto& [member, extent] : version.members) {
            if (wanted.contains(member)) found[member].emplace_back(text.substr(extent.first, extent.second - extent.first));
        }
    });
    return found;
}

std::unordered_map<int32_t, std::vector<size_t>> index_headers(const std::vector<CorObjectHeader>& list) {
    std::unordered_map<int32_t, std::vector<size_t>> headers;
    for (const CorObjectHeader& header : list) headers[header.number].push_back(header.offset);
    return headers;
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
                              const std::vector<int32_t>& replaced_streams, size_t* blanked_count) {
    const std::string_view bytes = document_bytes(document);
    if (file.size() < bytes.size() || numbers.empty()) return true;
    const std::vector<CorObjectHeader> header_list = find_object_headers(bytes);
    const auto headers = index_headers(header_list);
    LiveObjects live = collect_live_objects(locate_stored_objects(document));
    size_t blanked = 0;
    for (const int32_t number : numbers) {
        const auto found = headers.find(number);
        if (found == headers.end()) continue;
        if (found->second.size() > kMaxObjectVersions) return false;
        for (const size_t offset : found->second) {
            const CorObjectExtent version = locate_object_at(document, number, offset);
            if (!version.found || version.number != number) continue;
            const size_t keyword = find_header_keyword(bytes, offset);
            if (keyword == std::string_view::npos) continue;
            // A stream's dictionary only, up to its "stream" keyword (its data is another matter).
            const size_t end =
                version.stream_keyword != std::string_view::npos ? version.stream_keyword : version.body_end;
            if (end < keyword + 3) continue;
            if (!clear_of_live_objects(document, live, number, offset, keyword + 3, end)) continue;
            blank_string_contents(file.subspan(keyword + 3, end - keyword - 3));
            ++blanked;
        }
    }
    // Versions kept in object streams, of earlier revisions or of the newest one (a member the
    // update supersedes): the strings of those members are blanked in the stream's decoded data,
    // which is then written back at the length of its old encoding (unfiltered, or Flate with
    // spaces after the data), every other member where it was. The versions of a replaced
    // stream are overwritten whole instead.
    const std::unordered_set<int32_t> wanted(numbers.begin(), numbers.end());
    const std::unordered_set<int32_t> replaced(replaced_streams.begin(), replaced_streams.end());
    for_each_object_stream_version(document, header_list, [&](PackedVersion& version) {
        if (replaced.contains(version.number)) return;
        bool changed = false;
        for (const auto& [member, extent] : version.members) {
            if (!wanted.contains(member)) continue;
            const std::span<uint8_t> text(version.data.data() + extent.first, extent.second - extent.first);
            const std::vector<uint8_t> before(text.begin(), text.end());
            blank_string_contents(text);
            changed = changed || !std::equal(before.begin(), before.end(), text.begin());
        }
        const CorObjectExtent& extent = version.extent;
        if (!changed ||
            !clear_of_live_objects(document, live, version.number, version.offset, extent.data_begin, extent.data_end)) {
            return;
        }
        const std::span<uint8_t> stored = file.subspan(extent.data_begin, extent.data_end - extent.data_begin);
        const std::string_view dictionary = object_dictionary_part(bytes, extent);
        if (read_filter_names(dictionary).empty() && version.data.size() == stored.size()) {
            std::copy(version.data.begin(), version.data.end(), stored.begin());
            ++blanked;
        } else if (is_plain_flate(dictionary) && write_zlib_at_length(stored, version.data)) {
            ++blanked;
        }
    });
    if (blanked_count != nullptr) *blanked_count = blanked;
    return true;
}

void fill_stream_data(std::span<uint8_t> data, std::string_view stream_dict_text) {
    std::memset(data.data(), ' ', data.size());
    if (is_plain_flate(stream_dict_text)) write_zlib_at_length(data, {});
}

bool blank_superseded_streams(CorPdfDocument& document, std::span<uint8_t> file,
                              const std::vector<int32_t>& rewritten_pages, const std::vector<int32_t>& replaced_streams,
                              const CorReachableObjects& reachable, size_t* blanked_count) {
    const std::string_view bytes = document_bytes(document);
    if (file.size() < bytes.size() || (rewritten_pages.empty() && replaced_streams.empty())) return true;
    // Past its bounds the walk knows only part of what is alive: nothing may be blanked on it.
    if (!reachable.complete) return false;

    const std::vector<CorObjectHeader> header_list = find_object_headers(bytes);
    const auto headers = index_headers(header_list);

    const std::unordered_set<int32_t> rewritten(rewritten_pages.begin(), rewritten_pages.end());
    const std::unordered_set<int32_t> replaced(replaced_streams.begin(), replaced_streams.end());

    // Content streams of the rewritten pages, now and in the earlier versions of their objects.
    NamedContentStreams named;
    for (const int32_t page : rewritten) {
        add_named_content_streams(document, load_object_shared(document, page)->dict_text, named);
        const auto found = headers.find(page);
        if (found == headers.end()) continue;
        for (const size_t offset : found->second) {
            const CorPdfObject version = read_object_at(document, page, offset);
            if (version.number == page) add_named_content_streams(document, version.dict_text, named);
        }
    }
    // Earlier versions of the pages kept in object streams.
    for (const auto& [page, texts] : find_packed_versions(document, header_list, rewritten)) {
        for (const std::string& text : texts) add_named_content_streams(document, extract_first_dict(text), named);
    }

    const CorStoredObjects stored = locate_stored_objects(document);
    LiveObjects live = collect_live_objects(stored);
    auto live_offset = [&](int32_t number) -> size_t {
        const auto indexed = stored.at_offsets.find(number);
        if (indexed != stored.at_offsets.end()) return static_cast<size_t>(indexed->second.offset);
        // The object reader then takes the last header of the number in the file.
        const auto found = headers.find(number);
        return found == headers.end() ? std::string_view::npos : found->second.back();
    };
    // Streams that hold objects of the new revision: whatever their dictionaries say, their
    // current versions are never blanked for a page's sake.
    const std::unordered_set<int32_t> holders = object_stream_numbers(document);

    std::unordered_set<int32_t> candidates = replaced;
    candidates.insert(named.streams.begin(), named.streams.end());
    std::vector<int32_t> ordered(candidates.begin(), candidates.end());
    std::sort(ordered.begin(), ordered.end());

    size_t blanked = 0;
    for (const int32_t number : ordered) {
        const auto found = headers.find(number);
        if (found == headers.end()) continue;
        if (found->second.size() > kMaxObjectVersions) return false;
        const bool is_replaced = replaced.contains(number);
        // A stream's current version stays exactly when the new revision still reaches it: a
        // page not rewritten, a Form of a resources dictionary, an annotation's appearance.
        const bool keep_current = !is_replaced && (reachable.numbers.contains(number) || holders.contains(number));
        const CorObjectExtent current = [&] {
            const size_t at = live_offset(number);
            return at == std::string_view::npos ? CorObjectExtent{} : locate_object_at(document, number, at);
        }();
        for (const size_t offset : found->second) {
            const CorObjectExtent version = locate_object_at(document, number, offset);
            if (!version.found || version.number != number || !version.has_stream) continue;
            if (keep_current && current.has_stream && version.data_begin == current.data_begin) continue;
            // A version named only as a page's content may be another kind of stream under a
            // reused number: an object stream or a cross-reference stream holds the objects of a
            // revision, an image is no text, and none of them is overwritten for a page.
            if (!is_replaced && !stream_kind_refusal(object_dictionary_part(bytes, version)).empty()) continue;
            if (!clear_of_live_objects(document, live, number, offset, version.data_begin, version.data_end)) continue;
            fill_stream_data(file.subspan(version.data_begin, version.data_end - version.data_begin),
                             object_dictionary_part(bytes, version));
            ++blanked;
        }
    }
    if (blanked_count != nullptr) *blanked_count = blanked;
    return true;
}

}  // namespace CorExtract
