#include "edit/write/incremental_writers.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "content/page_content_streams.h"
#include "core/document_open.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_scan.h"
#include "core/xref.h"
#include "edit/write/contents_entry.h"
#include "edit/write/replacement_text_objects.h"
#include "edit/write/stored_objects.h"
#include "edit/write/superseded_streams.h"
#include "edit/write/update_targets.h"
#include "platform/file_replace.h"

namespace CorExtract {

namespace {

// Bytes of one cross-reference entry, and of the longest subsection header and trailer line
// besides the carried entries; used to reserve the output once.
constexpr size_t kXrefEntryBytes = 20;
constexpr size_t kXrefHeaderBytes = 24;
constexpr size_t kTrailerBytes = 160;
// Bytes around one written object besides its dictionary and data ("N G obj", "/Length",
// "stream", "endstream", "endobj", line feeds).
constexpr size_t kObjectFramingBytes = 96;
// zlib counts input in 32-bit units; longer input is fed in pieces of this size.
constexpr size_t kDeflateChunkBytes = size_t{1} << 30;

struct XrefEntry {
    int32_t number = 0;
    int32_t generation = 0;
    uint64_t offset = 0;
};

std::string_view as_text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool ends_with_line_break(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The generation a reference to the catalog must carry: the one its object is stored with.
int32_t catalog_generation(CorPdfDocument& document, int32_t root) {
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, root);
    return object->number == root && object->generation > 0 ? object->generation : 0;
}

// The generation after the object number at the start of an object text, 0 when none is there.
int32_t generation_of_text(std::string_view text) {
    int32_t number = 0;
    int32_t generation = 0;
    return parse_obj_header(text.substr(0, std::min<size_t>(text.size(), 64)), number, generation) ? generation : 0;
}

void append_number(std::string& out, uint64_t value) { out += std::to_string(value); }

// The cross-reference section (one subsection per run of consecutive numbers) and the trailer.
void append_xref_and_trailer(std::vector<uint8_t>& out, std::vector<XrefEntry> entries, int64_t size,
                             int32_t root, int32_t root_generation, int32_t previous, std::string_view carried) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
    const uint64_t xref_offset = out.size();
    std::string text = "xref\n";
    char line[32];
    for (size_t first = 0; first < entries.size();) {
        size_t last = first + 1;
        while (last < entries.size() && entries[last].number == entries[last - 1].number + 1) ++last;
        text += std::to_string(entries[first].number) + " " + std::to_string(last - first) + "\n";
        for (size_t i = first; i < last; ++i) {
            std::snprintf(line, sizeof line, "%010llu %05d n \n", static_cast<unsigned long long>(entries[i].offset),
                          static_cast<int>(std::clamp(entries[i].generation, 0, 99999)));
            text += line;
        }
        first = last;
    }
    text += "trailer\n<< /Size ";
    append_number(text, static_cast<uint64_t>(std::max<int64_t>(size, 0)));
    text += " /Root " + std::to_string(root) + " " + std::to_string(root_generation) + " R /Prev " +
            std::to_string(previous);
    text += carried;
    text += " >>\nstartxref\n";
    append_number(text, xref_offset);
    text += "\n%%EOF\n";
    append(out, text);
}

// The input bytes, and the line feed that separates them from the update when they do not end
// with a line break.
void copy_input(const CorPdfDocument& document, std::vector<uint8_t>& out) {
    const std::string_view bytes = document_bytes(document);
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (!ends_with_line_break(bytes)) out.push_back('\n');
}

// Everything the writers check before they write: the catalog, and how the update's
// cross-reference data links to the file's.
struct UpdateBase {
    int32_t root = -1;
    int32_t root_generation = 0;
    int32_t previous = -1;
    // The file's cross-reference data cannot be linked to (the reader had to repair it, or an
    // offset leads to another object): the update then indexes every object where it really
    // is, in a section of its own with no /Prev, so that every reader finds every page.
    bool full_section = false;
    CorStoredObjects stored;  // the objects the file body holds, as the reader finds them
    std::string carried;      // trailer entries carried over, each after a space
};

// /ID and /Info of the newest trailer when the chain cannot be followed: the one the reader
// found, else the last "trailer" of the file. An /Info that names no object of the document is
// left out.
std::string newest_trailer_entries(CorPdfDocument& document) {
    std::string carried = carried_trailer_entries(document.trailer_text);
    if (carried.empty()) carried = carried_trailer_entries(find_last_trailer(document_bytes(document)).dictionary);
    const size_t info = carried.find(" /Info ");
    if (info != std::string::npos) {
        const int32_t number = parse_int(std::string_view(carried).substr(info + 7));
        if (!object_has_content(*load_object_shared(document, number))) carried.erase(info);
    }
    return carried;
}

bool find_update_base(CorPdfDocument& document, UpdateBase& base) {
    base.root = document_catalog(document);
    if (base.root < 1) return false;
    base.root_generation = catalog_generation(document, base.root);
    base.previous = static_cast<int32_t>(document.startxref_offset);
    base.stored = locate_stored_objects(document);
    base.full_section = document.xref_repaired || base.previous < 0 || !base.stored.offsets_as_written;
    base.carried = base.full_section ? newest_trailer_entries(document) : carry_trailer_entries(document);
    return true;
}

// Bytes a big-endian field needs for the value (at least `minimum`).
int field_width(uint64_t value, int minimum) {
    int width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) ++width;
    return std::max(width, minimum);
}

void append_field(std::vector<uint8_t>& data, uint64_t value, int width) {
    for (int byte = width - 1; byte >= 0; --byte) data.push_back(static_cast<uint8_t>(value >> (8 * byte)));
}

// One row of a complete cross-reference section.
struct FullEntry {
    int type = 1;          // 1: at an offset; 2: in an object stream
    uint64_t field2 = 0;   // the offset, or the object stream's number
    uint64_t field3 = 0;   // the generation, or the index in the object stream
};

// The closing section of an update written over cross-reference data that cannot be linked to:
// every object of the document (the update's entries replacing the file's), with no /Prev.
// A classic table when no object lives in an object stream; else a cross-reference stream, the
// only section that can say where such objects are.
void append_full_xref_and_trailer(std::vector<uint8_t>& out, const std::vector<XrefEntry>& update_entries,
                                  CorPdfDocument& document, const UpdateBase& base, int64_t size) {
    std::map<int32_t, FullEntry> rows;
    for (const auto& [number, object] : base.stored.at_offsets) {
        rows[number] = FullEntry{1, object.offset, static_cast<uint64_t>(std::max(object.generation, 0))};
    }
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        for (const auto& [number, place] : document.compressed_objects) {
            if (number > 0 && !rows.contains(number) && place.first > 0 && place.second >= 0) {
                rows[number] = FullEntry{2, static_cast<uint64_t>(place.first), static_cast<uint64_t>(place.second)};
            }
        }
    }
    bool compressed = false;
    for (const auto& row : rows) compressed = compressed || row.second.type == 2;
    for (const XrefEntry& entry : update_entries) {
        rows[entry.number] = FullEntry{1, entry.offset, static_cast<uint64_t>(std::max(entry.generation, 0))};
    }
    const std::string root = " /Root " + std::to_string(base.root) + " " + std::to_string(base.root_generation) + " R";
    const uint64_t xref_offset = out.size();
    if (!compressed) {
        std::string text = "xref\n0 1\n0000000000 65535 f \n";
        char line[32];
        for (auto first = rows.begin(); first != rows.end();) {
            auto last = std::next(first);
            int32_t expected = first->first + 1;
            while (last != rows.end() && last->first == expected) ++last, ++expected;
            text += std::to_string(first->first) + " " + std::to_string(std::distance(first, last)) + "\n";
            for (auto row = first; row != last; ++row) {
                std::snprintf(line, sizeof line, "%010llu %05d n \n", static_cast<unsigned long long>(row->second.field2),
                              static_cast<int>(std::min<uint64_t>(row->second.field3, 99999)));
                text += line;
            }
            first = last;
        }
        text += "trailer\n<< /Size " + std::to_string(std::max<int64_t>(size, 1)) + root + base.carried +
                " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
        append(out, text);
        return;
    }
    // The stream indexes itself, under the next free number.
    const int32_t own_number = static_cast<int32_t>(std::max<int64_t>(size, 1));
    rows[own_number] = FullEntry{1, xref_offset, 0};
    rows[0] = FullEntry{0, 0, 65535};
    uint64_t widest2 = 0;
    uint64_t widest3 = 0;
    for (const auto& row : rows) {
        widest2 = std::max(widest2, row.second.field2);
        widest3 = std::max(widest3, row.second.field3);
    }
    const int width2 = field_width(widest2, 4);
    const int width3 = field_width(widest3, 2);
    std::vector<uint8_t> data;
    data.reserve(rows.size() * static_cast<size_t>(1 + width2 + width3));
    std::string index;
    for (auto first = rows.begin(); first != rows.end();) {
        auto last = std::next(first);
        int32_t expected = first->first + 1;
        while (last != rows.end() && last->first == expected) ++last, ++expected;
        index += (index.empty() ? "" : " ") + std::to_string(first->first) + " " +
                 std::to_string(std::distance(first, last));
        for (auto row = first; row != last; ++row) {
            append_field(data, static_cast<uint64_t>(row->second.type), 1);
            append_field(data, row->second.field2, width2);
            append_field(data, row->second.field3, width3);
        }
        first = last;
    }
    const std::vector<uint8_t> packed = deflate_bytes(data);
    std::string head = std::to_string(own_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(own_number + 1) +
                       " /W [1 " + std::to_string(width2) + " " + std::to_string(width3) + "] /Index [" + index + "]" +
                       root + base.carried + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                       " >>\nstream\n";
    append(out, head);
    append(out, packed);
    append(out, "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n");
}

// The update's closing section and trailer, linked to the file's or complete on its own.
void append_closing_section(std::vector<uint8_t>& out, std::vector<XrefEntry> entries, CorPdfDocument& document,
                            const UpdateBase& base, int64_t size) {
    if (base.full_section) {
        append_full_xref_and_trailer(out, entries, document, base, size);
    } else {
        append_xref_and_trailer(out, std::move(entries), size, base.root, base.root_generation, base.previous,
                                base.carried);
    }
}

// A stream dictionary for new, unencoded data: the old one without its first-level /Length,
// /Filter and /DecodeParms (whatever their spacing; a /Length1 or a nested /Length stays), with
// the new length before its last ">>". Empty when the old dictionary does not parse.
std::string replaced_stream_dictionary(std::string_view dict_text, size_t length) {
    std::string dictionary = remove_dictionary_entries(dict_text, {"Length", "Filter", "DecodeParms"});
    const size_t close = dictionary.rfind(">>");
    if (close == std::string::npos) return {};
    dictionary.insert(close, " /Length " + std::to_string(length) + " ");
    return dictionary;
}

std::string page_failure(int32_t page_index, std::string_view what) {
    return "page " + std::to_string(page_index) + ": " + std::string(what);
}

// Why a page cannot be rewritten: its object is a stream (writing it back as a dictionary would
// drop that stream's data, the objects of an object stream included), or its /Contents names an
// object whose data must not be replaced as its content; empty when it can.
std::string page_target_refusal(CorPdfDocument& document, const CorPdfObject& page, int32_t root,
                                const std::unordered_set<int32_t>& object_streams) {
    if (page.has_stream || object_streams.contains(page.number)) {
        return "its object " + std::to_string(page.number) + " is a stream, not a page dictionary";
    }
    for (const int32_t stream : list_page_content_streams(document, page.dict_text).streams) {
        const std::string refusal = content_stream_refusal(document, stream, root, object_streams);
        if (!refusal.empty()) {
            return "its /Contents names object " + std::to_string(stream) + ", which is " + refusal +
                   ", not a content stream";
        }
    }
    return {};
}

// Why the data of an existing stream cannot be replaced: it is the catalog, a cross-reference
// stream or an image, or an object stream whose new data does not keep its objects where they
// were (only the strings of its members may change); empty when it can.
std::string replaced_stream_refusal(CorPdfDocument& document, int32_t number, const std::vector<uint8_t>& data,
                                    int32_t root, const std::unordered_set<int32_t>& object_streams) {
    const std::string refusal = content_stream_refusal(document, number, root, object_streams);
    if (refusal.empty()) return {};
    if (refusal == "an object stream" && keeps_object_stream_index(document, number, data)) return {};
    return "stream " + std::to_string(number) + " is " + refusal + ", whose data the update would replace";
}

// Why an existing object cannot be replaced by `text`: the object is a stream and the text
// holds none, so its data (the objects of an object stream included) would be lost; empty when
// it can.
std::string modified_object_refusal(CorPdfDocument& document, int32_t number, std::string_view text,
                                    const std::unordered_set<int32_t>& object_streams) {
    const bool stream = object_streams.contains(number) || load_object_shared(document, number)->has_stream;
    if (!stream || object_text_has_stream(text)) return {};
    return "object " + std::to_string(number) + " is a stream, which the update would write as a dictionary without its data";
}

// The roots of the new revision: what its trailer names, and the pages as the reader found them.
CorNewRevision new_revision_roots(CorPdfDocument& document, const UpdateBase& base) {
    CorNewRevision revision;
    revision.roots.push_back(base.root);
    scan_references(base.carried, [&revision](int32_t number, std::string_view) { revision.roots.push_back(number); });
    revision.roots.insert(revision.roots.end(), document.page_objects.begin(), document.page_objects.end());
    return revision;
}

}  // namespace

std::string carry_trailer_entries(const CorPdfDocument& document) {
    if (document.startxref_offset < 0) return {};
    std::string carried = carried_trailer_entries(document.trailer_text);
    if (document.trailer_is_xref_stream) carried += " /XRefStm " + std::to_string(document.startxref_offset);
    return carried;
}

std::string carried_trailer_entries(std::string_view trailer_dict) {
    std::string carried;
    // Each value as written, found among the dictionary's own entries (not inside a nested
    // dictionary or string), and written after a space of its own.
    const CorContentsEntry id = find_dictionary_entry(trailer_dict, "ID");
    if (id.kind == CorContentsEntryKind::found && trailer_dict[id.value_begin] == '[') {
        carried += " /ID ";
        carried += trailer_dict.substr(id.value_begin, id.value_end - id.value_begin);
    }
    const CorContentsEntry info = find_dictionary_entry(trailer_dict, "Info");
    int32_t number = 0;
    int32_t generation = 0;
    if (info.kind == CorContentsEntryKind::found &&
        parse_ref(trailer_dict.substr(info.value_begin, info.value_end - info.value_begin), number, generation) &&
        number > 0) {
        carried += " /Info " + std::to_string(number) + " " + std::to_string(std::max(generation, 0)) + " R";
    }
    return carried;
}

std::string append_contents_entry(std::string_view dict_text, std::string_view value) {
    const size_t close = dict_text.size() >= 2 ? dict_text.rfind(">>") : std::string_view::npos;
    std::string result(dict_text);
    if (close == std::string_view::npos) return result;
    result.insert(close, " /Contents " + std::string(value) + " ");
    return result;
}

std::string replace_contents_value(std::string_view dict_text, std::string_view replacement) {
    const CorContentsEntry entry = find_contents_entry(dict_text);
    switch (entry.kind) {
        case CorContentsEntryKind::absent:
            return append_contents_entry(dict_text, replacement);
        case CorContentsEntryKind::found:
            return splice_delimited(dict_text, entry.value_begin, entry.value_end, replacement);
        case CorContentsEntryKind::undelimited:
        case CorContentsEntryKind::repeated:
            break;
    }
    return {};
}

std::vector<uint8_t> deflate_bytes(std::span<const uint8_t> input) {
    std::vector<uint8_t> out;
    if (input.empty()) return out;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
    const uLong bound = deflateBound(&stream, static_cast<uLong>(std::min<size_t>(input.size(), ULONG_MAX)));
    out.resize(std::max<size_t>(bound, input.size() + input.size() / 1000 + 64));
    size_t consumed = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        const size_t piece = std::min(input.size() - consumed, kDeflateChunkBytes);
        stream.next_in = const_cast<Bytef*>(input.data() + consumed);
        stream.avail_in = static_cast<uInt>(piece);
        const bool last = consumed + piece == input.size();
        if (out.size() - stream.total_out < 64) out.resize(out.size() * 2);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - stream.total_out, UINT_MAX));
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += piece - stream.avail_in;
        if (status == Z_BUF_ERROR) status = Z_OK;  // no room this round: grow and go on
    }
    const size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(produced);
    return out;
}

std::vector<uint8_t> save_objects_incremental_to_bytes(CorPdfDocument& document, const ObjectTextMap& modified_objects,
                                                       const ObjectTextMap& new_objects, std::string* failure) {
    std::vector<uint8_t> out;
    if (failure != nullptr) failure->clear();
    if (document.data_size == 0) return out;
    if (modified_objects.empty() && new_objects.empty()) return out;
    UpdateBase base;
    if (!find_update_base(document, base)) return out;
    // A stream written back as a plain dictionary would lose its data: the objects of an object
    // stream, a page's content, an image. Nothing is written then.
    const std::unordered_set<int32_t> object_streams = object_stream_numbers(document);
    for (const auto& [number, text] : modified_objects) {
        const std::string refusal = modified_object_refusal(document, number, text, object_streams);
        if (!refusal.empty()) {
            if (failure != nullptr) *failure = refusal;
            return out;
        }
    }

    size_t capacity = document.data_size + 1 + kTrailerBytes + base.carried.size() +
                      base.stored.at_offsets.size() * kXrefEntryBytes;
    for (const auto* map : {&modified_objects, &new_objects}) {
        for (const auto& [number, text] : *map) capacity += text.size() + 1 + kXrefEntryBytes + kXrefHeaderBytes;
    }
    out.reserve(capacity);
    copy_input(document, out);

    std::vector<XrefEntry> entries;
    auto append_object = [&](int32_t number, const std::string& text) {
        entries.push_back({number, generation_of_text(text), out.size()});
        append(out, text);
        if (!text.empty() && text.back() != '\n') out.push_back('\n');
    };
    for (const auto& [number, text] : modified_objects) append_object(number, text);
    int64_t highest = compute_max_object_number(document);
    for (const auto& [number, text] : new_objects) {
        append_object(number, text);
        highest = std::max<int64_t>(highest, number);
    }
    append_closing_section(out, std::move(entries), document, base, highest + 1);
    return out;
}

void save_multiple_pages_content_incremental_to_bytes(CorPdfDocument& document, std::vector<uint8_t>& out,
                                                      const PageContentMap& page_contents,
                                                      const ReplacedStreamMap& replaced_streams,
                                                      std::string* failure, const ObjectTextMap* modified_objects,
                                                      const NewStreamMap* new_streams) {
    out.clear();
    if (failure != nullptr) failure->clear();
    if (page_contents.empty() || document.data_size == 0) return;
    if (document.page_objects.empty()) {
        // Pages read from loose content streams (no page tree could be followed) have no page
        // object whose /Contents an update could replace.
        if (failure != nullptr && !document.fallback_pages.empty()) {
            *failure = "the document has no page objects (its pages were found only as content streams)";
        }
        return;
    }
    // An update of an encrypted file would mix plain streams into it under a trailer without
    // /Encrypt; readers would then decrypt the plain ones into garbage, or drop the encryption.
    if (document.encrypted) {
        if (failure != nullptr) *failure = "the document is encrypted";
        return;
    }
    UpdateBase base;
    if (!find_update_base(document, base)) return;

    // Compose every object first, so that a page that cannot be written fails the whole update
    // before anything is built, and the output can be reserved at its final size.
    struct PageObject {
        int32_t page_number = 0;
        int32_t page_generation = 0;
        std::string dictionary;
        const std::vector<uint8_t>* content = nullptr;
    };
    struct StreamObject {
        int32_t number = 0;
        int32_t generation = 0;
        std::string dictionary;
        const std::vector<uint8_t>* data = nullptr;
    };
    const ObjectTextMap no_objects;
    const ObjectTextMap& objects = modified_objects != nullptr ? *modified_objects : no_objects;
    // A page or stream that the update rewrites anyway and that is listed among the modified
    // objects takes its dictionary from there, and is written once.
    auto dictionary_of = [&](const CorPdfObject& object) -> std::string {
        const auto modified = objects.find(object.number);
        if (modified == objects.end()) return object.dict_text;
        std::string dictionary = extract_first_dict(modified->second);
        return dictionary.empty() ? object.dict_text : dictionary;
    };
    std::set<int32_t> rewritten_numbers;
    std::vector<PageObject> pages;
    std::vector<StreamObject> streams;
    size_t capacity = document.data_size + 1 + kTrailerBytes + base.carried.size() +
                      base.stored.at_offsets.size() * kXrefEntryBytes;
    int64_t next_number = static_cast<int64_t>(compute_max_object_number(document)) + 1;
    const NewStreamMap no_streams;
    const NewStreamMap& added = new_streams != nullptr ? *new_streams : no_streams;
    for (const auto& [added_number, stream] : added) {
        if (added_number < next_number) return;  // would replace an object of the file
        next_number = static_cast<int64_t>(added_number) + 1;
        capacity += stream.dictionary.size() + stream.data.size() + kObjectFramingBytes + kXrefEntryBytes +
                    kXrefHeaderBytes;
    }
    const std::unordered_set<int32_t> object_streams = object_stream_numbers(document);
    int64_t number = next_number;
    for (const auto& [page_index, content] : page_contents) {
        if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) continue;
        const std::shared_ptr<const CorPdfObject> page = load_object_shared(document, document.page_objects[page_index]);
        if (page->number <= 0 || page->dict_text.empty()) continue;
        if (number > std::numeric_limits<int32_t>::max()) return;
        // The page object and the streams it draws are overwritten: each must be what it is
        // taken for, or the update would destroy what it really is.
        const std::string refusal = page_target_refusal(document, *page, base.root, object_streams);
        if (!refusal.empty()) {
            if (failure != nullptr) *failure = page_failure(page_index, refusal);
            return;
        }
        std::string dictionary = replace_contents_value(dictionary_of(*page), std::to_string(number) + " 0 R");
        if (dictionary.empty()) {
            if (failure != nullptr) *failure = page_failure(page_index, "its /Contents entry cannot be replaced unambiguously");
            return;
        }
        capacity += dictionary.size() + content.size() + 2 * (kObjectFramingBytes + kXrefEntryBytes + kXrefHeaderBytes);
        pages.push_back({page->number, page->generation, std::move(dictionary), &content});
        rewritten_numbers.insert(page->number);
        ++number;
    }
    for (const auto& [stream_number, data] : replaced_streams) {
        const std::string refusal = replaced_stream_refusal(document, stream_number, data, base.root, object_streams);
        if (!refusal.empty()) {
            if (failure != nullptr) *failure = refusal;
            return;
        }
    }
    for (const auto& [object_number, text] : objects) {
        if (rewritten_numbers.contains(object_number) || replaced_streams.contains(object_number)) continue;
        const std::string refusal = modified_object_refusal(document, object_number, text, object_streams);
        if (!refusal.empty()) {
            if (failure != nullptr) *failure = refusal;
            return;
        }
    }

    // The new revision: the update's versions of the objects it writes stand in for the file's.
    std::vector<std::string> old_dictionaries;
    for (const auto& entry : replaced_streams) old_dictionaries.push_back(dictionary_of(*load_object_shared(document, entry.first)));
    CorNewRevision revision = new_revision_roots(document, base);
    std::vector<std::string_view> update_data;  // the data of the streams the update writes
    for (const PageObject& page : pages) {
        revision.objects[page.page_number] = page.dictionary;
        update_data.push_back(as_text(*page.content));
    }
    for (const auto& [object_number, text] : objects) revision.objects.try_emplace(object_number, text);
    auto old_dictionary = old_dictionaries.begin();
    for (const auto& entry : replaced_streams) {
        revision.objects[entry.first] = *old_dictionary;
        // An object stream's data holds objects, each read as an object of its own (or
        // superseded with its number); the rest of the data refers to nothing.
        if (get_name_value(*old_dictionary, "/Type") != "ObjStm") update_data.push_back(as_text(entry.second));
        ++old_dictionary;
    }
    for (const auto& [added_number, stream] : added) {
        revision.objects[added_number] = stream.dictionary;
        update_data.push_back(as_text(stream.data));
    }
    const CorReachableObjects reachable = find_reachable_objects(document, base.stored, revision);
    if (!reachable.complete) {
        if (failure != nullptr) *failure = "the document has too many objects to tell which old content is still drawn";
        return;
    }

    // Replacement text that the superseded content and objects named by reference, and that
    // nothing in the new revision reaches any more, is emptied: its direct versions in place, a
    // member of a live object stream through a rewrite of that stream.
    std::vector<int32_t> superseded_numbers;
    for (const PageObject& page : pages) superseded_numbers.push_back(page.page_number);
    std::vector<int32_t> replaced_list;
    for (const auto& entry : replaced_streams) replaced_list.push_back(entry.first);
    std::vector<int32_t> modified_list;
    for (const auto& entry : objects) modified_list.push_back(entry.first);
    const std::vector<int32_t> orphaned_texts = find_orphaned_replacement_texts(
        document, base.stored, CorSupersededTexts{superseded_numbers, replaced_list, modified_list, update_data},
        reachable);
    ReplacedStreamMap rewritten_object_streams;
    for (const int32_t text_number : orphaned_texts) {
        int32_t holder = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto compressed = document.compressed_objects.find(text_number);
            if (compressed != document.compressed_objects.end() && !base.stored.at_offsets.contains(text_number)) {
                holder = compressed->second.first;
            }
        }
        if (holder <= 0) continue;
        load_object_stream(document, holder);
        auto rewritten = rewritten_object_streams.find(holder);
        const auto given = replaced_streams.find(holder);
        std::vector<uint8_t> data = rewritten != rewritten_object_streams.end() ? rewritten->second
                                    : given != replaced_streams.end()          ? given->second
                                                                               : std::vector<uint8_t>();
        const bool have_data = rewritten != rewritten_object_streams.end() || given != replaced_streams.end();
        if (blank_object_stream_member_strings(document, holder, text_number, data, have_data)) {
            rewritten_object_streams[holder] = std::move(data);
        }
    }
    ReplacedStreamMap merged_streams;
    const ReplacedStreamMap* stream_source = &replaced_streams;
    if (!rewritten_object_streams.empty()) {
        merged_streams = replaced_streams;
        for (auto& [holder, data] : rewritten_object_streams) merged_streams[holder] = std::move(data);
        stream_source = &merged_streams;
    }
    for (const auto& [stream_number, data] : *stream_source) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, stream_number);
        if (object->number <= 0 || object->dict_text.empty()) continue;
        std::string dictionary = replaced_stream_dictionary(dictionary_of(*object), data.size());
        if (dictionary.empty()) {
            // Its old data, which the new one replaces, must not stay the version readers take.
            if (failure != nullptr) *failure = "the dictionary of stream " + std::to_string(object->number) + " cannot be rewritten";
            return;
        }
        rewritten_numbers.insert(object->number);
        capacity += dictionary.size() + data.size() + kObjectFramingBytes + kXrefEntryBytes + kXrefHeaderBytes;
        streams.push_back({object->number, object->generation, std::move(dictionary), &data});
    }
    for (const auto& [object_number, text] : objects) capacity += text.size() + 1 + kXrefEntryBytes + kXrefHeaderBytes;
    if (pages.empty() && streams.empty()) return;

    out.reserve(capacity);
    copy_input(document, out);
    std::vector<int32_t> rewritten_pages;
    std::vector<int32_t> replaced_numbers;
    for (const PageObject& page : pages) rewritten_pages.push_back(page.page_number);
    for (const StreamObject& stream : streams) replaced_numbers.push_back(stream.number);
    std::vector<int32_t> modified_numbers;
    for (const auto& entry : objects) modified_numbers.push_back(entry.first);
    const std::span<uint8_t> input_copy(out.data(), document.data_size);
    modified_numbers.insert(modified_numbers.end(), orphaned_texts.begin(), orphaned_texts.end());
    if (!blank_superseded_streams(document, input_copy, rewritten_pages, replaced_numbers, reachable) ||
        !blank_superseded_objects(document, input_copy, modified_numbers, replaced_numbers)) {
        out.clear();
        if (failure != nullptr) *failure = "an object that the update replaces has too many versions in the file";
        return;
    }

    std::vector<XrefEntry> entries;
    entries.reserve(2 * pages.size() + streams.size() + added.size());
    for (const auto& [added_number, stream] : added) {
        const std::string dictionary = replaced_stream_dictionary(stream.dictionary, stream.data.size());
        entries.push_back({added_number, 0, out.size()});
        append(out, std::to_string(added_number) + " 0 obj\n");
        append(out, dictionary);
        if (!ends_with_line_break(dictionary)) out.push_back('\n');
        append(out, "stream\n");
        append(out, stream.data);
        if (!ends_with_line_break(as_text(stream.data))) out.push_back('\n');
        append(out, "endstream\nendobj\n");
    }
    for (const PageObject& page : pages) {
        const std::vector<uint8_t>& content = *page.content;
        entries.push_back({static_cast<int32_t>(next_number), 0, out.size()});
        append(out, std::to_string(next_number) + " 0 obj\n<< /Length " + std::to_string(content.size()) +
                        " >>\nstream\n");
        append(out, content);
        if (!ends_with_line_break(as_text(content))) out.push_back('\n');
        append(out, "endstream\nendobj\n");

        entries.push_back({page.page_number, page.page_generation, out.size()});
        append(out, std::to_string(page.page_number) + " " + std::to_string(page.page_generation) + " obj\n");
        append(out, page.dictionary);
        if (!ends_with_line_break(page.dictionary)) out.push_back('\n');
        append(out, "endobj\n");
        ++next_number;
    }
    for (const StreamObject& stream : streams) {
        entries.push_back({stream.number, stream.generation, out.size()});
        append(out, std::to_string(stream.number) + " " + std::to_string(stream.generation) + " obj\n");
        append(out, stream.dictionary);
        if (!ends_with_line_break(stream.dictionary)) out.push_back('\n');
        append(out, "stream\n");
        append(out, *stream.data);
        if (!ends_with_line_break(as_text(*stream.data))) out.push_back('\n');
        append(out, "endstream\nendobj\n");
    }
    for (const auto& [object_number, text] : objects) {
        if (rewritten_numbers.contains(object_number)) continue;
        entries.push_back({object_number, generation_of_text(text), out.size()});
        append(out, text);
        if (!text.empty() && text.back() != '\n') out.push_back('\n');
    }
    append_closing_section(out, std::move(entries), document, base, next_number);
}

bool save_multiple_pages_content_incremental(CorPdfDocument& document, const PageContentMap& page_contents,
                                             const std::string& output_pdf, const ReplacedStreamMap& replaced_streams,
                                             std::string* failure, const ObjectTextMap* modified_objects,
                                             const NewStreamMap* new_streams) {
    if (failure != nullptr) failure->clear();
    std::string reason;
    if (output_pdf.empty()) {
        // No file is named: the same reason the system gives for an empty path.
        CorPlatform::replace_file_contents(output_pdf, nullptr, 0, &reason);
        if (failure != nullptr) *failure = reason;
        return false;
    }
    std::vector<uint8_t> bytes;
    save_multiple_pages_content_incremental_to_bytes(document, bytes, page_contents, replaced_streams, failure,
                                                     modified_objects, new_streams);
    if (bytes.empty()) return false;
    // A file that cannot be written is described by the system's reason ("Is a directory").
    if (!CorPlatform::replace_file_contents(output_pdf, bytes.data(), bytes.size(), &reason)) {
        if (failure != nullptr) *failure = reason;
        return false;
    }
    return true;
}

}  // namespace CorExtract
