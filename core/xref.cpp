#include "core/xref.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/document_open.h"
#include "core/objects.h"
#include "core/reference_scan.h"
#include "core/stream_filters.h"

namespace CorExtract {

namespace {

// Sections reached through /Prev and /XRefStm; a chain longer than this is cut off. Each
// section is read at most once, so this only bounds the work a hostile file can ask for.
constexpr size_t kMaxXrefSections = 65536;
// Widths of a cross-reference stream field beyond this many bytes cannot hold a meaningful
// value; the bytes are still consumed.
constexpr uint64_t kMaxFieldValueBytes = 8;

// How much of a section could be read: none at all (no section is there), some of it (a table
// cut off before its entries or its trailer end, a stream whose data falls short of the entries
// it counts), or all of it.
enum class SectionRead { absent, partial, whole };

// N = first + k in 32-bit arithmetic, wrapping as the file's numbers do.
int32_t wrapped_object_number(int32_t first, uint64_t k) {
    return static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(k));
}

bool is_xref_stream_dictionary(std::string_view dict) {
    return get_name_value(dict, "/Type") == "XRef";
}

// The field widths of a cross-reference stream (/W), when they can locate objects: the first
// three items of the array, each an integer written as one (no fraction, no exponent: "1e-320" is
// no width) and none below 0, with an offset field of at least one byte (a section whose every
// offset is 0 places no object). Further items are not read, as other readers leave them.
bool read_field_widths(std::string_view dict, std::array<uint64_t, 3>& widths) {
    const std::optional<std::string_view> value = dictionary_value(dict, "/W");
    if (!value || !value->starts_with('[')) return false;
    const std::string_view array = *value;
    size_t index = 1;
    for (uint64_t& width : widths) {
        index = skip_space_and_comments(array, index, array.size());
        const size_t end = regular_token_end(array, index);
        size_t used = 0;
        const int32_t parsed = end > index ? parse_int(array.substr(index, end - index), &used) : -1;
        if (used != end - index || end == index || parsed < 0) return false;
        width = static_cast<uint64_t>(parsed);
        index = end;
    }
    return widths[1] > 0;
}

struct XrefReader {
    XrefReader(CorPdfDocument& target, std::string_view file, uint64_t offset_base = 0)
        : document(target), bytes(file), base(offset_base) {}

    CorPdfDocument& document;
    std::string_view bytes;
    uint64_t base;  // where the offsets the sections give are counted from: 0 or the header's
    std::set<uint64_t> visited;
    std::vector<uint64_t> pending;  // sections still to read; the next one is at the back
    bool broken = false;            // a link led to no section, back into the chain, or to a damaged stream
    SectionRead newest = SectionRead::absent;  // how much of the chain's first section was read
    std::string newest_trailer;     // that section's trailer, or the stream's own dictionary
    bool newest_is_stream = false;  // that section is a cross-reference stream
    std::string section_trailer;    // the same of the section read last
    bool section_is_stream = false;

    // The newest definition of an object wins, whether it is stored at an offset or in an
    // object stream: an older section cannot add a number that either map already holds.
    bool is_known(int32_t number) const {
        return document.xref.contains(number) || document.compressed_objects.contains(number);
    }

    // A section's own entries come first, then its /XRefStm (with everything that one
    // reaches), then its /Prev: the order of a depth-first walk, kept on an explicit stack.
    void follow(int32_t xref_stream_offset, int32_t previous_offset) {
        if (previous_offset >= 0) pending.push_back(base + static_cast<uint64_t>(previous_offset));
        if (xref_stream_offset >= 0) pending.push_back(base + static_cast<uint64_t>(xref_stream_offset));
    }

    // The catalog from the newest trailer that names one, and the sections this one links to.
    void take_links(std::string_view trailer) {
        if (document.root_object.load(std::memory_order_relaxed) < 1) {
            const int32_t root = get_ref_value(trailer, "/Root");
            if (root > 0) document.root_object.store(root, std::memory_order_relaxed);
        }
        follow(get_int_value(trailer, "/XRefStm", -1), get_int_value(trailer, "/Prev", -1));
    }

    // `start` is the "startxref" value, counted from `base` as every offset of the chain is.
    void read_chain(uint64_t start) {
        pending.push_back(base + start);
        bool first = true;
        while (!pending.empty() && visited.size() < kMaxXrefSections) {
            uint64_t offset = pending.back();
            pending.pop_back();
            SectionRead read = SectionRead::absent;
            section_trailer.clear();
            section_is_stream = false;
            if (offset < bytes.size() && visited.insert(offset).second) {
                read = read_section(static_cast<size_t>(offset));
            }
            if (read == SectionRead::absent) broken = true;
            if (first) {
                newest = read;
                newest_trailer = std::move(section_trailer);
                newest_is_stream = section_is_stream;
                first = false;
            }
        }
    }

    SectionRead read_section(size_t offset) {
        size_t p = skip_text_whitespace(bytes, offset);
        bool classic = bytes.substr(p, 4) == "xref" &&
                       (p + 4 == bytes.size() || is_pdf_whitespace(static_cast<uint8_t>(bytes[p + 4])));
        if (classic) return read_classic_section(p + 4);
        return read_xref_stream(offset);
    }

    // Whole when a trailer dictionary follows the table and every line it counts is an entry (or
    // the trailer itself, where a subsection counts one line too many). A table cut off before
    // its last entry or its trailer has none: its lines are consumed whatever they hold, the
    // "startxref" after it among them, and nothing but the file's end follows the newest section.
    // A table whose counted lines hold other bytes (objects written over it) is damaged as other
    // readers find it: they rebuild the index from the objects' headers, and an update is not
    // linked to it.
    SectionRead read_classic_section(size_t position) {
        const size_t n = bytes.size();
        const size_t section_start = position >= 4 ? position - 4 : 0;
        bool lines_damaged = false;
        while (position < n) {
            position = skip_text_whitespace(bytes, position);
            if (position >= n) break;
            if (bytes.substr(position, 7) == "trailer") {
                position += 7;
                break;
            }
            size_t used = 0;
            int32_t first = parse_int(bytes.substr(position), &used);
            if (used == 0) break;
            position = skip_text_whitespace(bytes, position + used);
            if (position >= n) break;
            int32_t count = parse_int(bytes.substr(position), &used);
            if (used == 0 || count < 0) break;
            position += used;
            // Exactly `count` lines are consumed, whether they parse or not; every line holds
            // at least one byte, so the loop is bounded by the file.
            for (uint64_t k = 0; k < static_cast<uint64_t>(count) && position < n; ++k) {
                position = skip_text_whitespace(bytes, position);
                if (position >= n) break;
                size_t line_end = bytes.find_first_of("\r\n", position);
                if (line_end == std::string_view::npos) line_end = n;
                int32_t entry_offset = 0;
                int32_t generation = 0;
                char type = 0;
                const std::string_view line = bytes.substr(position, line_end - position);
                if (!parse_xref_entry(line, entry_offset, generation, type)) {
                    if (!line.starts_with("trailer")) lines_damaged = true;
                } else if (type == 'n') {
                    int32_t number = wrapped_object_number(first, k);
                    if (number > 0 && !is_known(number)) {
                        document.xref.emplace(number, base + static_cast<uint64_t>(entry_offset));
                    }
                }
                position = line_end;
                while (position < n && (bytes[position] == '\r' || bytes[position] == '\n')) ++position;
            }
        }
        const std::string_view rest = bytes.substr(std::min(position, n));
        std::string trailer = extract_first_dict(rest);
        // The section's bytes run to the end of that dictionary, found where extract_first_dict
        // takes it.
        size_t section_end = std::min(position, n);
        if (!trailer.empty()) {
            const size_t lead = skip_space_and_comments(rest, 0, rest.size());
            const size_t open = rest.substr(lead).starts_with("<<") ? lead : rest.find("<<");
            section_end += open + trailer.size();
        }
        document.xref_section_extents.emplace_back(section_start, section_end);
        if (trailer.empty() || lines_damaged) return SectionRead::partial;
        if (dictionary_has_key(trailer, "/Encrypt")) document.encrypted = true;
        take_links(trailer);
        section_trailer = std::move(trailer);
        return SectionRead::whole;
    }

    // Whole when its data holds every entry its subsections count: data that did not decode
    // (passed on as stored) or that was cut off falls short of them, and fields whose widths
    // cannot locate an object (see read_field_widths) give no entry at all. Such a section is
    // damaged: the objects it leaves out come from the file's object headers and object streams.
    SectionRead read_xref_stream(size_t offset) {
        CorPdfObject object = read_object_at(document, 0, offset);
        if (!object.has_stream || object.dict_text.empty()) return SectionRead::absent;
        const CorObjectExtent extent = locate_object_at(document, 0, offset);
        document.xref_section_extents.emplace_back(offset, extent.read_end);
        const std::string& dict = object.dict_text;
        if (dictionary_has_key(dict, "/Encrypt")) document.encrypted = true;
        if (!is_xref_stream_dictionary(dict)) return SectionRead::absent;

        // Decoded without a document: the cross-reference is still being read.
        std::vector<uint8_t> data = decode_stream(object.stream, dict, nullptr);
        if (data.empty()) data = std::move(object.stream);
        const bool all_entries = read_xref_stream_entries(dict, data);
        if (!all_entries) broken = true;

        take_links(dict);
        section_trailer = dict;
        section_is_stream = true;
        return all_entries ? SectionRead::whole : SectionRead::partial;
    }

    // True when the data held every entry the subsections count, in full.
    bool read_xref_stream_entries(std::string_view dict, const std::vector<uint8_t>& data) {
        std::array<uint64_t, 3> widths{};
        if (!read_field_widths(dict, widths) || data.empty()) return false;
        std::vector<int32_t> index = get_int_array_value(dict, "/Index");
        if (index.empty()) {
            int32_t size = get_int_value(dict, "/Size", -1);
            if (size > 0) index = {0, size};
        }
        const auto [w0, w1, w2] = widths;
        // At least the offset field's byte: every entry consumes data.
        const uint64_t entry_bytes = w0 + w1 + w2;
        if (index.empty()) return false;
        bool all_entries = true;

        size_t cursor = 0;
        auto read_field = [&](uint64_t width) {
            uint64_t value = 0;
            for (uint64_t i = 0; i < width && cursor < data.size(); ++i, ++cursor) {
                if (i < kMaxFieldValueBytes || width <= kMaxFieldValueBytes) value = (value << 8) | data[cursor];
            }
            return value;
        };
        for (size_t pair = 0; pair + 1 < index.size(); pair += 2) {
            int32_t start = index[pair];
            int32_t count = index[pair + 1];
            // Every entry consumes at least one byte, so the data bounds the work.
            for (uint64_t k = 0; count > 0 && k < static_cast<uint64_t>(count); ++k) {
                if (cursor >= data.size()) {
                    all_entries = false;
                    break;
                }
                if (data.size() - cursor < entry_bytes) all_entries = false;
                uint64_t field1 = read_field(w0);
                uint64_t field2 = read_field(w1);
                uint64_t field3 = read_field(w2);
                uint64_t type = w0 == 0 ? 1 : field1;
                int32_t number = wrapped_object_number(start, k);
                if (number <= 0 || is_known(number)) continue;
                if (type == 1) {
                    document.xref.emplace(number, base + field2);
                } else if (type == 2 && field2 <= 2147483647u && field3 <= 2147483647u) {
                    document.compressed_objects.emplace(
                        number, std::make_pair(static_cast<int32_t>(field2), static_cast<int32_t>(field3)));
                }
            }
        }
        return all_entries;
    }
};

// Object streams readable at their indexed offsets: the objects whose header the scan found
// where the cross-reference data indexes them and whose dictionary says /Type /ObjStm. Each
// dictionary is read within the bytes up to the next header found, so a damaged one left open
// costs no more than its own object.
std::set<int32_t> find_indexed_object_streams(const CorPdfDocument& document, const CorXrefMap& scanned) {
    const std::string_view bytes = document_bytes(document);
    std::vector<std::pair<uint64_t, int32_t>> by_offset;
    by_offset.reserve(scanned.size());
    for (const auto& [number, offset] : scanned) by_offset.emplace_back(offset, number);
    std::sort(by_offset.begin(), by_offset.end());
    std::set<int32_t> streams;
    for (size_t k = 0; k < by_offset.size(); ++k) {
        const auto [offset, number] = by_offset[k];
        const uint64_t* indexed = document.xref.lookup(number);
        if (indexed == nullptr || *indexed != offset || offset >= bytes.size()) continue;
        const size_t limit = k + 1 < by_offset.size()
                                 ? static_cast<size_t>(std::min<uint64_t>(by_offset[k + 1].first, bytes.size()))
                                 : bytes.size();
        const std::string_view object = bytes.substr(0, limit);
        const size_t keyword = find_header_keyword(object, static_cast<size_t>(offset));
        if (keyword == std::string_view::npos) continue;
        const size_t value = skip_space_and_comments(object, keyword + 3, limit);
        std::string dictionary;
        if (extract_dict_at(object, value, dictionary) && get_name_value(dictionary, "/Type") == "ObjStm") {
            streams.insert(number);
        }
    }
    return streams;
}

// Each object stream found is decoded once and every member that no section gave is indexed in
// it. A chain that broke before the section listing these members would otherwise lose them,
// and with them pages that other readers find.
void add_object_stream_members(CorPdfDocument& document, const CorXrefMap& scanned) {
    for (const int32_t stream : find_indexed_object_streams(document, scanned)) {
        load_object_stream(document, stream);
        const auto loaded = document.object_streams.find(stream);
        if (loaded == document.object_streams.end()) continue;
        const auto& entries = loaded->second.entries;
        for (size_t index = 0; index < entries.size(); ++index) {
            const int32_t member = entries[index].first;
            if (member > 0 && !document.xref.contains(member)) {
                document.compressed_objects.emplace(member, std::make_pair(stream, static_cast<int32_t>(index)));
            }
        }
    }
}

// Where the definition of an object stream's members lies in the file: the stream's own header,
// or nothing when the stream is not stored at an offset.
std::optional<uint64_t> object_stream_position(const CorPdfDocument& document, int32_t stream) {
    const uint64_t* offset = document.xref.lookup(stream);
    return offset == nullptr ? std::nullopt : std::optional<uint64_t>(*offset);
}

// The object map when the newest section cannot be read: every object is taken where it is
// defined last in the file, as each update appends its definitions after the ones it replaces.
// The candidates are the entries of the sections that could be read, every header the scan
// found, and the members of every object stream found; a member lies where its stream does.
void take_last_definitions(CorPdfDocument& document, const CorXrefMap& scanned) {
    const std::string_view bytes = document_bytes(document);
    for (const auto& [number, offset] : scanned) {
        // A section's offset beyond the last header found keeps its place when the object's
        // header is there (one that does not start a line, which the scan does not take).
        const uint64_t* listed = document.xref.lookup(number);
        if (listed != nullptr && (*listed == offset || (*listed > offset && header_names(bytes, *listed, number)))) {
            continue;
        }
        document.xref.insert_or_assign(number, offset);
    }
    for (const int32_t stream : find_indexed_object_streams(document, scanned)) {
        load_object_stream(document, stream);
        const auto loaded = document.object_streams.find(stream);
        if (loaded == document.object_streams.end()) continue;
        const uint64_t at = document.xref.at(stream);
        const auto& entries = loaded->second.entries;
        for (size_t index = 0; index < entries.size(); ++index) {
            const int32_t member = entries[index].first;
            if (member <= 0 || member == stream) continue;
            const auto* held = document.compressed_objects.lookup(member);
            const std::optional<uint64_t> held_at = held ? object_stream_position(document, held->first) : std::nullopt;
            if (!held_at || *held_at < at) {
                document.compressed_objects.insert_or_assign(member,
                                                             std::make_pair(stream, static_cast<int32_t>(index)));
            }
        }
    }
    // An object both stored plainly and held in an object stream keeps the later of the two.
    std::vector<int32_t> stored_later;
    std::vector<int32_t> packed_later;
    for (const auto& [number, place] : document.compressed_objects) {
        const uint64_t* plain = document.xref.lookup(number);
        if (plain == nullptr) continue;
        const std::optional<uint64_t> packed = object_stream_position(document, place.first);
        (packed && *packed > *plain ? packed_later : stored_later).push_back(number);
    }
    for (const int32_t number : stored_later) document.compressed_objects.erase(number);
    for (const int32_t number : packed_later) document.xref.erase(number);
}

// The newest trailer the file holds when its newest section cannot be read, taken for /Root and
// /Encrypt and kept for the writers: the latest in the file of the last "trailer" dictionary
// (a damaged update's own usually survives its "startxref"), the file's last object when it is
// a cross-reference stream, and the first section of the chain that could be read.
void take_newest_trailer(CorPdfDocument& document, const CorXrefMap& scanned, const XrefReader& chain,
                         int64_t chain_at) {
    const std::string_view bytes = document_bytes(document);
    std::string newest = chain.newest_trailer;
    bool newest_is_stream = chain.newest_is_stream;
    int64_t newest_at = newest.empty() ? -1 : chain_at;
    CorTrailerKeyword last_trailer = find_last_trailer(bytes, find_object_spans(document));
    if (last_trailer.keyword != std::string_view::npos && static_cast<int64_t>(last_trailer.keyword) > newest_at &&
        !last_trailer.dictionary.empty()) {
        newest = std::move(last_trailer.dictionary);
        newest_is_stream = false;
        newest_at = static_cast<int64_t>(last_trailer.keyword);
    }
    uint64_t last_header = 0;
    for (const auto& [number, offset] : scanned) last_header = std::max(last_header, offset);
    if (!scanned.empty() && static_cast<int64_t>(last_header) > newest_at) {
        const CorPdfObject last = read_object_at(document, 0, last_header);
        if (last.has_stream && is_xref_stream_dictionary(last.dict_text)) {
            newest = last.dict_text;
            newest_is_stream = true;
        }
    }
    if (newest.empty()) return;
    if (dictionary_has_key(newest, "/Encrypt")) document.encrypted = true;
    const int32_t root = get_ref_value(newest, "/Root");
    if (root > 0) document.root_object.store(root, std::memory_order_relaxed);
    document.trailer_text = std::move(newest);
    document.trailer_is_xref_stream = newest_is_stream;
}

void clear_object_maps(CorPdfDocument& document) {
    document.xref_section_extents.clear();
    document.xref.clear();
    document.object_cache.clear();
    document.object_streams.clear();
    document.compressed_objects.clear();
    document.root_object.store(0, std::memory_order_relaxed);
    document.trailer_text.clear();
    document.trailer_is_xref_stream = false;
    document.startxref_offset = -1;
    document.xref_offset_base = 0;
}

// The section the last "startxref" names cannot be read whole (no number there, no section at
// it, a table cut off, a stream short of its entries), or the last "startxref" lies too far from
// the end of the file to name its newest section. The newest update's definitions still lie in
// the file, after those they replace: following an earlier "startxref" instead would read an
// older revision than the file holds. So every object is taken from its last definition in the
// file, the sections an earlier "startxref" (one before `last_startxref`) still leads to among the
// places looked at.
void read_without_newest_section(CorPdfDocument& document, size_t last_startxref) {
    clear_object_maps(document);
    document.xref_repaired = true;
    const std::string_view bytes = document_bytes(document);
    XrefReader older{document, bytes};
    const int64_t older_at = find_last_startxref(bytes, last_startxref);
    if (older_at >= 0) older.read_chain(static_cast<uint64_t>(older_at));
    if (bytes.size() < 5) return;
    const CorXrefMap scanned = scan_object_headers(document);
    take_last_definitions(document, scanned);
    take_newest_trailer(document, scanned, older, older_at);
}

}  // namespace

void load_xref(CorPdfDocument& document) {
    clear_object_maps(document);
    document.xref_repaired = false;
    std::string_view bytes = document_bytes(document);
    if (bytes.empty()) return;

    const CorStartxref last = find_startxref(bytes);
    // A last "startxref" far from the end names an earlier revision than the one the file goes
    // on to: that one's chain is followed among the places the objects are looked for.
    if (last.keyword != std::string_view::npos && bytes.size() - last.keyword > kStartxrefTailBytes) {
        read_without_newest_section(document, std::string_view::npos);
        return;
    }
    std::optional<XrefReader> reader;
    reader.emplace(document, bytes);
    if (last.offset >= 0) reader->read_chain(static_cast<uint64_t>(last.offset));
    // A file with bytes before its header was usually written without them: its offsets count
    // from the header, and the chain is read again so counted when it is not whole from the start.
    const size_t header = find_header_offset(bytes);
    if (reader->newest != SectionRead::whole && header > 0 && last.offset >= 0) {
        clear_object_maps(document);
        reader.emplace(document, bytes, header);
        reader->read_chain(static_cast<uint64_t>(last.offset));
    }
    if (reader->newest != SectionRead::whole) {
        read_without_newest_section(document, last.keyword);
        return;
    }
    document.startxref_offset = last.offset;
    document.xref_offset_base = reader->base;
    document.trailer_text = std::move(reader->newest_trailer);
    document.trailer_is_xref_stream = reader->newest_is_stream;
    if (!reader->broken && !document.xref.empty()) return;
    // A chain cut short leaves out the objects of the sections it did not reach: those come from
    // the object headers found in the file, the last one of a number winning, while every entry
    // the chain did give keeps its place.
    document.xref_repaired = true;
    if (bytes.size() < 5) return;
    const CorXrefMap scanned = scan_object_headers(document);
    for (const auto& [number, offset] : scanned) {
        if (!document.compressed_objects.contains(number)) document.xref.emplace(number, offset);
    }
    add_object_stream_members(document, scanned);
}

namespace {

// The highest number below kMaxTrailerSize that the objects of the file refer to, in their text
// outside stream data: the version of each object the cross-reference data gives, the last
// header of each number in the file, and the members of object streams.
int32_t find_highest_referenced_number(CorPdfDocument& document) {
    int32_t highest = 0;
    const auto take = [&highest](int32_t number, std::string_view) {
        if (number < kMaxTrailerSize) highest = std::max(highest, number);
    };
    const std::string_view bytes = document_bytes(document);
    const auto scan_at = [&](int32_t number, uint64_t offset) {
        const CorObjectExtent extent = locate_object_at(document, number, offset);
        if (extent.found) scan_references(object_dictionary_part(bytes, extent), take);
    };
    for (const auto& [number, offset] : document.xref) scan_at(number, offset);
    for (const auto& [number, offset] : document.scanned_headers) {
        const uint64_t* listed = document.xref.lookup(number);
        if (listed == nullptr || *listed != offset) scan_at(number, offset);
    }
    std::vector<int32_t> members;
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        for (const auto& [number, place] : document.compressed_objects) members.push_back(number);
    }
    for (const int32_t number : members) scan_references(load_compressed_object(document, number).value_text, take);
    return highest;
}

}  // namespace

int32_t compute_max_object_number(CorPdfDocument& document) {
    int32_t highest = std::max(0, document_catalog(document));
    // The newest trailer declares every number below its /Size in use: a reference to an object
    // the file lost reads as null, and a new object given that number would be drawn in its place.
    const int32_t size = get_int_value(document.trailer_text, "/Size", 0);
    if (size > 1 && size <= kMaxTrailerSize) highest = std::max(highest, size - 1);
    // So do the objects whose headers the file holds where its cross-reference data leaves them
    // out (a damaged entry, a table too short): pages may name them. Numbers past what the
    // trailer may count are headers read out of damage.
    std::call_once(document.header_scan_once,
                   [&document] { document.scanned_headers = scan_object_headers(document); });
    for (const auto& [number, offset] : document.scanned_headers) {
        if (number < kMaxTrailerSize) highest = std::max(highest, number);
    }
    // And every number an object refers to: a reference to an object the file lost reads as
    // null, and a new object given its number would be read in its place (a font's /ToUnicode
    // naming a lost CMap would read the update's content as one).
    std::call_once(document.referenced_numbers_once, [&document] {
        document.highest_referenced_number = find_highest_referenced_number(document);
    });
    highest = std::max(highest, document.highest_referenced_number);
    // Entries of the cross-reference data and members of object streams past that bound are read
    // out of damage too (a flipped byte in a member's number): numbering new objects past them
    // would give numbers no other reader holds.
    highest = std::max(highest, document.xref.last_number_below(kMaxTrailerSize));
    for (int32_t page : document.page_objects) highest = std::max(highest, page);
    std::lock_guard<std::recursive_mutex> object_lock(document.object_mutex);
    std::lock_guard<std::recursive_mutex> stream_lock(document.object_stream_mutex);
    highest = std::max(highest, document.compressed_objects.last_number_below(kMaxTrailerSize));
    return highest;
}

}  // namespace CorExtract

namespace CorExtract {

namespace {

constexpr std::string_view kStartxref = "startxref";
constexpr std::string_view kTrailer = "trailer";

// The number after the "startxref" at `at`, or -1 when none is there (no digits, or a value
// below 0).
int32_t startxref_value(std::string_view bytes, size_t at) {
    const size_t p = skip_text_whitespace(bytes, at + kStartxref.size());
    size_t used = 0;
    const int32_t value = p < bytes.size() ? parse_int(bytes.substr(p), &used) : -1;
    return used > 0 && value >= 0 ? value : -1;
}

}  // namespace

size_t find_header_offset(std::string_view bytes) {
    constexpr std::string_view kHeader = "%PDF-";
    const size_t found = bytes.substr(0, kHeaderSearchBytes + kHeader.size() - 1).find(kHeader);
    return found == std::string_view::npos ? 0 : found;
}

CorStartxref find_startxref(std::string_view bytes) {
    CorStartxref found;
    found.keyword = bytes.rfind(kStartxref);
    if (found.keyword != std::string_view::npos) found.offset = startxref_value(bytes, found.keyword);
    return found;
}

int32_t find_last_startxref(std::string_view bytes, size_t end) {
    for (size_t at = end; at > 0;) {
        at = bytes.rfind(kStartxref, at == std::string_view::npos ? at : at - 1);
        if (at == std::string_view::npos) break;
        const int32_t value = startxref_value(bytes, at);
        if (value >= 0) return value;
    }
    return -1;
}

CorTrailerKeyword find_last_trailer(std::string_view bytes, const CorObjectSpans& spans) {
    CorTrailerKeyword found;
    for (size_t at = bytes.rfind(kTrailer); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : bytes.rfind(kTrailer, at - 1)) {
        if (lies_in_an_object(spans, at)) continue;
        found.keyword = at;
        found.dictionary = extract_first_dict(bytes.substr(at + kTrailer.size()));
        break;
    }
    return found;
}

}  // namespace CorExtract
