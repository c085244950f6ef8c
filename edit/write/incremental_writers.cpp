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
#include "edit/write/new_object_numbers.h"
#include "edit/write/offset_convention.h"
#include "edit/write/replacement_text_objects.h"
#include "edit/write/stored_objects.h"
#include "edit/write/superseded_streams.h"
#include "edit/write/unreadable_object_streams.h"
#include "edit/write/update_targets.h"
#include "edit/write/serialisation.h"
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

std::string_view as_text(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

// The entry of an object written at `offset`.
CorXrefRow row_at(int32_t number, int32_t generation, uint64_t offset) {
    return {number, 1, offset, static_cast<uint64_t>(std::max(generation, 0))};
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
    uint64_t offset_base = 0;  // where the update's offsets count from (see offset_convention.h)
};

// The entries an update's trailer carries over from the trailer it follows, each value as the
// walk of that trailer's first level gives it.
struct CarriedEntries {
    std::string id;  // the /ID array as written; empty when there is none or /ID is a reference
    int32_t id_object = 0;  // the object an /ID given by reference names; 0 when none
    int32_t id_generation = 0;
    int32_t info = 0;  // the object /Info names; 0 when none
    int32_t info_generation = 0;
};

CarriedEntries read_carried_entries(std::string_view trailer_dict) {
    CarriedEntries entries;
    const CorContentsEntry id = find_dictionary_entry(trailer_dict, "ID");
    if (id.kind == CorContentsEntryKind::found) {
        const std::string_view value = trailer_dict.substr(id.value_begin, id.value_end - id.value_begin);
        int32_t number = 0;
        int32_t generation = 0;
        if (value.starts_with('[')) {
            entries.id = value;
        } else if (parse_ref(value, number, generation) && number > 0) {
            // An /ID held by an object of its own is carried as that reference: it is the file's
            // identifier as every reader reads it.
            entries.id_object = number;
            entries.id_generation = std::max(generation, 0);
        }
    }
    const CorContentsEntry info = find_dictionary_entry(trailer_dict, "Info");
    int32_t number = 0;
    int32_t generation = 0;
    if (info.kind == CorContentsEntryKind::found &&
        parse_ref(trailer_dict.substr(info.value_begin, info.value_end - info.value_begin), number, generation) &&
        number > 0) {
        entries.info = number;
        entries.info_generation = std::max(generation, 0);
    }
    return entries;
}

// The entries as trailer text, each after a space of its own.
std::string carried_text(const CarriedEntries& entries) {
    std::string text;
    if (!entries.id.empty()) text += " /ID " + entries.id;
    if (entries.id_object > 0) {
        text += " /ID " + std::to_string(entries.id_object) + " " + std::to_string(entries.id_generation) + " R";
    }
    if (entries.info > 0) {
        text += " /Info " + std::to_string(entries.info) + " " + std::to_string(entries.info_generation) + " R";
    }
    return text;
}

// /ID and /Info of the newest trailer the reader read, when the chain cannot be followed. An
// /Info, or an /ID given by reference, that names no object of the document is left out.
std::string newest_trailer_entries(CorPdfDocument& document) {
    CarriedEntries entries = read_carried_entries(document.trailer_text);
    if (entries.info > 0 && !object_has_content(*load_object_shared(document, entries.info))) entries.info = 0;
    if (entries.id_object > 0 && !object_has_content(*load_object_shared(document, entries.id_object))) {
        entries.id_object = 0;
    }
    return carried_text(entries);
}

bool find_update_base(CorPdfDocument& document, UpdateBase& base) {
    base.root = document_catalog(document);
    if (base.root < 1) return false;
    base.root_generation = catalog_generation(document, base.root);
    base.previous = static_cast<int32_t>(document.startxref_offset);
    base.stored = locate_stored_objects(document);
    base.full_section = document.xref_repaired || base.previous < 0 || !base.stored.offsets_as_written;
    base.carried = base.full_section ? newest_trailer_entries(document) : carry_trailer_entries(document);
    base.offset_base = update_offset_base(document);
    return true;
}

// The update's closing section and trailer. Linked to the file's newest section by /Prev; over
// cross-reference data that cannot be linked to, complete on its own instead: every object of
// the document (the update's entries replacing the file's), a classic table when no object lives
// in an object stream, else a cross-reference stream, the only section that can say where such
// objects are. The readable members of object streams that other readers cannot load whole are
// first stored again as plain objects, which the section indexes instead.
// False, with nothing appended, when the section would be a cross-reference stream numbered past
// what other readers hold: it takes the number after every other one.
bool append_closing_section(std::vector<uint8_t>& out, std::vector<CorXrefRow> entries, CorPdfDocument& document,
                            const UpdateBase& base, int64_t size) {
    const CorSectionTrailer trailer{size,         base.root,    base.root_generation,
                                    base.full_section ? -1 : base.previous, base.carried, base.offset_base};
    if (!base.full_section) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const CorXrefRow& a, const CorXrefRow& b) { return a.number < b.number; });
        append_xref_table(out, entries, trailer);
        return true;
    }
    std::map<int32_t, CorXrefRow> rows;
    for (const auto& [number, object] : base.stored.at_offsets) rows[number] = row_at(number, object.generation, object.offset);
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        for (const auto& [number, place] : document.compressed_objects) {
            if (number > 0 && !rows.contains(number) && place.first > 0 && place.second >= 0) {
                rows[number] = {number, 2, static_cast<uint64_t>(place.first), static_cast<uint64_t>(place.second)};
            }
        }
    }
    for (const CorXrefRow& entry : entries) rows[entry.number] = entry;
    // Numbers at or past the section's /Size were read out of damage (a flipped byte in an entry
    // or in a member's number; new objects are numbered below them): a section that lists them is
    // refused whole by other readers, which then lose every object of the file.
    rows.erase(rows.lower_bound(static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX))), rows.end());
    store_members_of_unreadable_object_streams(out, document, rows);
    // A member of an object stream the section does not list as a plain object can be loaded by
    // no reader; other readers refuse the section over it.
    std::erase_if(rows, [&rows](const auto& row) {
        if (row.second.type != 2) return false;
        const auto stream = rows.find(static_cast<int32_t>(std::min<uint64_t>(row.second.field2, INT32_MAX)));
        return stream == rows.end() || stream->second.type != 1;
    });
    bool compressed = false;
    for (const auto& row : rows) compressed = compressed || row.second.type == 2;
    std::vector<CorXrefRow> listed;
    listed.reserve(rows.size());
    for (const auto& row : rows) listed.push_back(row.second);
    if (compressed) {
        if (size > kMaxNewObjectNumber) return false;
        append_xref_stream(out, std::move(listed), trailer);
    } else {
        append_xref_table(out, listed, trailer);
    }
    return true;
}

// The refusal of an update whose closing section cannot be numbered: nothing is written.
void refuse_closing_section(CorPdfDocument& document, std::vector<uint8_t>& out, std::string* failure) {
    out.clear();
    if (failure != nullptr) *failure = new_object_numbers_refusal(start_new_object_numbers(document));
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

// A page the update gives new content: its object, rewritten with the new /Contents, and the
// content stream that /Contents names.
struct PageObject {
    int32_t page_number = 0;
    int32_t page_generation = 0;
    std::string dictionary;
    int32_t content_number = 0;
    const std::vector<uint8_t>* content = nullptr;
};

// An existing stream the update writes again with new data.
struct StreamObject {
    int32_t number = 0;
    int32_t generation = 0;
    std::string dictionary;
    const std::vector<uint8_t>* data = nullptr;
};

// The object numbers a map is keyed by, in order.
template <typename Map>
std::vector<int32_t> numbers_of(const Map& map) {
    std::vector<int32_t> numbers;
    for (const auto& entry : map) numbers.push_back(entry.first);
    return numbers;
}

// An update of pages and streams, planned whole before anything is written.
struct PageUpdate {
    PageUpdate(const ObjectTextMap& modified, const NewStreamMap& new_streams, const ReplacedStreamMap& replaced_streams)
        : objects(modified), added(new_streams), replaced(replaced_streams) {}

    const ObjectTextMap& objects;  // further objects the update replaces
    const NewStreamMap& added;
    const ReplacedStreamMap& replaced;
    UpdateBase base;
    size_t capacity = 0;          // the output's final size, about
    int64_t first_content = 0;    // the number of the first page's new content stream
    std::vector<PageObject> pages;
    std::vector<StreamObject> streams;
    std::set<int32_t> rewritten_numbers;  // pages and streams written whole, with their dictionary
    std::unordered_set<int32_t> object_streams;
    std::vector<int32_t> orphaned_texts;  // replacement texts nothing reaches any more
    ReplacedStreamMap rewritten_object_streams;  // object streams whose members' strings were emptied
    ReplacedStreamMap merged_streams;             // those and the replaced streams, when there are any
    const ReplacedStreamMap* written_streams = &replaced;  // the streams written with new data
    CorReachableObjects reachable;

    std::vector<int32_t> page_numbers() const {
        std::vector<int32_t> numbers;
        for (const PageObject& page : pages) numbers.push_back(page.page_number);
        return numbers;
    }

    // A page or stream that the update rewrites anyway and that is listed among the modified
    // objects takes its dictionary from there, and is written once.
    std::string dictionary_of(const CorPdfObject& object) const {
        const auto modified = objects.find(object.number);
        if (modified == objects.end()) return object.dict_text;
        std::string dictionary = extract_first_dict(modified->second);
        return dictionary.empty() ? object.dict_text : dictionary;
    }
};

void set_failure(std::string* failure, std::string text) {
    if (failure != nullptr) *failure = std::move(text);
}

// Takes the number a caller gave a new object from the update's numbering: one of the file's
// numbers would replace an object of the file, and one past what other readers hold would be
// lost there.
bool check_new_number(CorNewObjectNumbers& numbers, int32_t number, std::string* failure) {
    if (claim_new_object_number(numbers, number)) return true;
    set_failure(failure, number > kMaxNewObjectNumber ? new_object_numbers_refusal(numbers)
                                                      : "new object " + std::to_string(number) +
                                                            " would replace an object of the file");
    return false;
}

// What the document must be for any page update.
bool check_page_update_request(const CorPdfDocument& document, const PageContentMap& page_contents,
                               std::string* failure) {
    if (page_contents.empty() || document.data_size == 0) return false;
    if (document.page_objects.empty()) {
        if (!document.fallback_pages.empty()) set_failure(failure, std::string(kNoPageObjects));
        return false;
    }
    // An update of an encrypted file would mix plain streams into it under a trailer without
    // /Encrypt; readers would then decrypt the plain ones into garbage, or drop the encryption.
    if (document.encrypted) {
        set_failure(failure, "the document is encrypted");
        return false;
    }
    return true;
}

// Numbers above every number of the file, within what other readers hold: the added streams
// keep theirs, the pages' new content streams follow them.
bool number_new_objects(CorPdfDocument& document, const PageContentMap& page_contents, PageUpdate& update,
                        std::string* failure) {
    update.capacity = document.data_size + 1 + kTrailerBytes + update.base.carried.size() +
                      update.base.stored.at_offsets.size() * kXrefEntryBytes;
    CorNewObjectNumbers numbers = start_new_object_numbers(document);
    for (const auto& [added_number, stream] : update.added) {
        if (!check_new_number(numbers, added_number, failure)) return false;
        update.capacity += stream.dictionary.size() + stream.data.size() + kObjectFramingBytes + kXrefEntryBytes +
                           kXrefHeaderBytes;
    }
    int32_t first_content = 0;
    if (!take_new_object_numbers(numbers, static_cast<int64_t>(page_contents.size()), first_content)) {
        set_failure(failure, new_object_numbers_refusal(numbers));
        return false;
    }
    update.first_content = first_content;
    update.object_streams = object_stream_numbers(document);
    return true;
}

// Whether every added stream's dictionary can be written with its new /Length: one that does not
// read cleanly (a copy of a damaged Form's) cannot, and the stream would be written with none.
bool check_added_streams(const PageUpdate& update, std::string* failure) {
    for (const auto& [added_number, stream] : update.added) {
        if (replaced_stream_dictionary(stream.dictionary, stream.data.size()).empty()) {
            set_failure(failure, "the dictionary of new stream " + std::to_string(added_number) + " cannot be written");
            return false;
        }
    }
    return true;
}

// Each listed page with its /Contents naming its new content stream. The page object and the
// streams it draws are overwritten: each must be what it is taken for, or the update would
// destroy what it really is.
bool compose_pages(CorPdfDocument& document, const PageContentMap& page_contents, PageUpdate& update,
                   std::string* failure) {
    int64_t number = update.first_content;
    for (const auto& [page_index, content] : page_contents) {
        if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) continue;
        const std::shared_ptr<const CorPdfObject> page = load_object_shared(document, document.page_objects[page_index]);
        if (page->number <= 0 || page->dict_text.empty()) continue;
        if (number > std::numeric_limits<int32_t>::max()) return false;
        const std::string refusal = page_target_refusal(document, *page, update.base.root, update.object_streams);
        if (!refusal.empty()) {
            set_failure(failure, page_failure(page_index, refusal));
            return false;
        }
        std::string dictionary = replace_contents_value(update.dictionary_of(*page), std::to_string(number) + " 0 R");
        if (dictionary.empty()) {
            set_failure(failure, page_failure(page_index, "its /Contents entry cannot be replaced unambiguously"));
            return false;
        }
        update.capacity +=
            dictionary.size() + content.size() + 2 * (kObjectFramingBytes + kXrefEntryBytes + kXrefHeaderBytes);
        update.pages.push_back(
            {page->number, page->generation, std::move(dictionary), static_cast<int32_t>(number), &content});
        update.rewritten_numbers.insert(page->number);
        ++number;
    }
    return true;
}

bool check_replaced_and_modified(CorPdfDocument& document, const PageUpdate& update, std::string* failure) {
    for (const auto& [stream_number, data] : update.replaced) {
        const std::string refusal =
            replaced_stream_refusal(document, stream_number, data, update.base.root, update.object_streams);
        if (!refusal.empty()) {
            set_failure(failure, refusal);
            return false;
        }
    }
    for (const auto& [object_number, text] : update.objects) {
        if (update.rewritten_numbers.contains(object_number) || update.replaced.contains(object_number)) continue;
        const std::string refusal = modified_object_refusal(document, object_number, text, update.object_streams);
        if (!refusal.empty()) {
            set_failure(failure, refusal);
            return false;
        }
    }
    return true;
}

// What the new revision reaches (the update's versions of the objects it writes standing in for
// the file's), and the replacement texts that the superseded content and objects named and that
// nothing reaches any more: their direct versions are emptied in place, a member of a live
// object stream through a rewrite of that stream, which joins the replaced streams.
bool find_superseded_texts(CorPdfDocument& document, PageUpdate& update, std::string* failure) {
    std::vector<std::string> old_dictionaries;
    for (const auto& entry : update.replaced) {
        old_dictionaries.push_back(update.dictionary_of(*load_object_shared(document, entry.first)));
    }
    CorNewRevision revision = new_revision_roots(document, update.base);
    std::vector<std::string_view> update_data;  // the data of the streams the update writes
    for (const PageObject& page : update.pages) {
        revision.objects[page.page_number] = page.dictionary;
        update_data.push_back(as_text(*page.content));
    }
    for (const auto& [object_number, text] : update.objects) revision.objects.try_emplace(object_number, text);
    auto old_dictionary = old_dictionaries.begin();
    for (const auto& entry : update.replaced) {
        revision.objects[entry.first] = *old_dictionary;
        // An object stream's data holds objects, each read as an object of its own (or
        // superseded with its number); the rest of the data refers to nothing.
        if (get_name_value(*old_dictionary, "/Type") != "ObjStm") update_data.push_back(as_text(entry.second));
        ++old_dictionary;
    }
    for (const auto& [added_number, stream] : update.added) {
        revision.objects[added_number] = stream.dictionary;
        update_data.push_back(as_text(stream.data));
    }
    update.reachable = find_reachable_objects(document, update.base.stored, revision);
    if (!update.reachable.complete) {
        set_failure(failure, "the document has too many objects to tell which old content is still drawn");
        return false;
    }

    update.orphaned_texts = find_orphaned_replacement_texts(
        document, update.base.stored,
        CorSupersededTexts{update.page_numbers(), numbers_of(update.replaced), numbers_of(update.objects), update_data},
        update.reachable);
    for (const int32_t text_number : update.orphaned_texts) {
        int32_t holder = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto compressed = document.compressed_objects.find(text_number);
            if (compressed != document.compressed_objects.end() && !update.base.stored.at_offsets.contains(text_number)) {
                holder = compressed->second.first;
            }
        }
        if (holder <= 0) continue;
        load_object_stream(document, holder);
        const auto rewritten = update.rewritten_object_streams.find(holder);
        const auto given = update.replaced.find(holder);
        std::vector<uint8_t> data = rewritten != update.rewritten_object_streams.end() ? rewritten->second
                                    : given != update.replaced.end()                   ? given->second
                                                                                       : std::vector<uint8_t>();
        const bool have_data = rewritten != update.rewritten_object_streams.end() || given != update.replaced.end();
        if (blank_object_stream_member_strings(document, holder, text_number, data, have_data)) {
            update.rewritten_object_streams[holder] = std::move(data);
        }
    }
    if (!update.rewritten_object_streams.empty()) {
        update.merged_streams = update.replaced;
        for (auto& [holder, data] : update.rewritten_object_streams) update.merged_streams[holder] = std::move(data);
        update.written_streams = &update.merged_streams;
    }
    return true;
}

// The streams written again: the replaced ones, and the object streams whose members' strings
// were emptied.
bool compose_replaced_streams(CorPdfDocument& document, PageUpdate& update, std::string* failure) {
    if (!find_superseded_texts(document, update, failure)) return false;
    for (const auto& [stream_number, data] : *update.written_streams) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, stream_number);
        if (object->number <= 0 || object->dict_text.empty()) continue;
        std::string dictionary = replaced_stream_dictionary(update.dictionary_of(*object), data.size());
        if (dictionary.empty()) {
            // Its old data, which the new one replaces, must not stay the version readers take.
            set_failure(failure, "the dictionary of stream " + std::to_string(object->number) + " cannot be rewritten");
            return false;
        }
        update.rewritten_numbers.insert(object->number);
        update.capacity += dictionary.size() + data.size() + kObjectFramingBytes + kXrefEntryBytes + kXrefHeaderBytes;
        update.streams.push_back({object->number, object->generation, std::move(dictionary), &data});
    }
    for (const auto& [object_number, text] : update.objects) {
        update.capacity += text.size() + 1 + kXrefEntryBytes + kXrefHeaderBytes;
    }
    return true;
}

// Whether every object of the new revision that the update keeps from the file (and every object
// stream holding one) ends before the end of the file; such an object would otherwise read
// differently in the updated file, its end found among the update's bytes.
bool check_nothing_open_at_end(CorPdfDocument& document, const PageUpdate& update, std::string* failure) {
    std::unordered_set<int32_t> kept;
    for (const int32_t number : update.reachable.numbers) {
        if (update.rewritten_numbers.contains(number) || update.objects.contains(number)) continue;
        kept.insert(number);
        if (update.base.stored.at_offsets.contains(number)) continue;
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        const auto* holder = document.compressed_objects.lookup(number);
        if (holder != nullptr) kept.insert(holder->first);
    }
    const int32_t open = find_object_open_at_end(document, update.base.stored,
                                                 [&kept](int32_t number) { return kept.contains(number); });
    if (open == 0) return true;
    set_failure(failure, open_at_end_refusal(open));
    return false;
}

// Blanks, in the copy of the input at the start of `out`, the data the update supersedes: the old
// content of its pages and streams and the strings of the objects it replaces. `out` is emptied
// when that cannot be done.
bool blank_old_data(CorPdfDocument& document, const PageUpdate& update, std::vector<uint8_t>& out,
                    std::string* failure) {
    const std::vector<int32_t> rewritten_pages = update.page_numbers();
    std::vector<int32_t> replaced_numbers;
    for (const StreamObject& stream : update.streams) replaced_numbers.push_back(stream.number);
    std::vector<int32_t> modified_numbers = numbers_of(update.objects);
    modified_numbers.insert(modified_numbers.end(), update.orphaned_texts.begin(), update.orphaned_texts.end());
    const std::span<uint8_t> input_copy(out.data(), document.data_size);
    if (!blank_superseded_streams(document, input_copy, rewritten_pages, replaced_numbers, update.reachable) ||
        !blank_superseded_objects(document, input_copy, modified_numbers, replaced_numbers)) {
        out.clear();
        set_failure(failure, "an object that the update replaces has too many versions in the file");
        return false;
    }
    return true;
}

// Appends the update's objects and its closing section to `out`.
void serialise_page_update(CorPdfDocument& document, const PageUpdate& update, std::vector<uint8_t>& out,
                           std::string* failure) {
    std::vector<CorXrefRow> entries;
    entries.reserve(2 * update.pages.size() + update.streams.size() + update.added.size());
    for (const auto& [added_number, stream] : update.added) {
        entries.push_back(row_at(added_number, 0, out.size()));
        append_stream_object(out, added_number, 0, replaced_stream_dictionary(stream.dictionary, stream.data.size()),
                             stream.data, CorDataEnd::line_break_if_missing);
    }
    for (const PageObject& page : update.pages) {
        const std::vector<uint8_t>& content = *page.content;
        entries.push_back(row_at(page.content_number, 0, out.size()));
        append_stream_object(out, page.content_number, 0, "<< /Length " + std::to_string(content.size()) + " >>",
                             content, CorDataEnd::line_break_if_missing);
        entries.push_back(row_at(page.page_number, page.page_generation, out.size()));
        std::string text = std::to_string(page.page_number) + " " + std::to_string(page.page_generation) + " obj\n";
        text += page.dictionary;
        if (!ends_with_line_break(page.dictionary)) text += '\n';
        append_object_text(out, text + "endobj\n");
    }
    for (const StreamObject& stream : update.streams) {
        entries.push_back(row_at(stream.number, stream.generation, out.size()));
        append_stream_object(out, stream.number, stream.generation, stream.dictionary, *stream.data,
                             CorDataEnd::line_break_if_missing);
    }
    for (const auto& [object_number, text] : update.objects) {
        if (update.rewritten_numbers.contains(object_number)) continue;
        entries.push_back(row_at(object_number, generation_of_text(text), out.size()));
        append_object_text(out, text);
    }
    if (!append_closing_section(out, std::move(entries), document, update.base,
                                update.first_content + static_cast<int64_t>(update.pages.size()))) {
        refuse_closing_section(document, out, failure);
    }
}

}  // namespace

std::string carry_trailer_entries(const CorPdfDocument& document) {
    if (document.startxref_offset < 0) return {};
    std::string carried = carried_trailer_entries(document.trailer_text);
    if (document.trailer_is_xref_stream) carried += " /XRefStm " + std::to_string(document.startxref_offset);
    return carried;
}

std::string carried_trailer_entries(std::string_view trailer_dict) {
    return carried_text(read_carried_entries(trailer_dict));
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
    CorNewObjectNumbers numbers = start_new_object_numbers(document);
    for (const auto& [number, text] : new_objects) {
        if (!check_new_number(numbers, number, failure)) return out;
    }
    // No reachability is known here: every object the update keeps counts.
    const int32_t open = find_object_open_at_end(
        document, base.stored, [&modified_objects](int32_t number) { return !modified_objects.contains(number); });
    if (open != 0) {
        if (failure != nullptr) *failure = open_at_end_refusal(open);
        return out;
    }

    size_t capacity = document.data_size + 1 + kTrailerBytes + base.carried.size() +
                      base.stored.at_offsets.size() * kXrefEntryBytes;
    for (const auto* map : {&modified_objects, &new_objects}) {
        for (const auto& [number, text] : *map) capacity += text.size() + 1 + kXrefEntryBytes + kXrefHeaderBytes;
    }
    out.reserve(capacity);
    copy_input(document, out);

    std::vector<CorXrefRow> entries;
    auto append_object = [&](int32_t number, const std::string& text) {
        entries.push_back(row_at(number, generation_of_text(text), out.size()));
        append_object_text(out, text);
    };
    for (const auto& [number, text] : modified_objects) append_object(number, text);
    for (const auto& [number, text] : new_objects) append_object(number, text);
    if (!append_closing_section(out, std::move(entries), document, base, numbers.next)) {
        refuse_closing_section(document, out, failure);
    }
    return out;
}

void save_multiple_pages_content_incremental_to_bytes(CorPdfDocument& document, std::vector<uint8_t>& out,
                                                      const PageContentMap& page_contents,
                                                      const ReplacedStreamMap& replaced_streams,
                                                      std::string* failure, const ObjectTextMap* modified_objects,
                                                      const NewStreamMap* new_streams) {
    out.clear();
    if (failure != nullptr) failure->clear();
    if (!check_page_update_request(document, page_contents, failure)) return;
    const ObjectTextMap no_objects;
    const NewStreamMap no_streams;
    PageUpdate update(modified_objects != nullptr ? *modified_objects : no_objects,
                      new_streams != nullptr ? *new_streams : no_streams, replaced_streams);
    if (!find_update_base(document, update.base)) return;
    // Every object is composed first, so that a page that cannot be written fails the whole
    // update before anything is built, and the output can be reserved at its final size.
    if (!number_new_objects(document, page_contents, update, failure) || !check_added_streams(update, failure) ||
        !compose_pages(document, page_contents, update, failure) ||
        !check_replaced_and_modified(document, update, failure) ||
        !compose_replaced_streams(document, update, failure)) {
        return;
    }
    if (update.pages.empty() && update.streams.empty()) return;
    if (!check_nothing_open_at_end(document, update, failure)) return;
    out.reserve(update.capacity);
    copy_input(document, out);
    if (!blank_old_data(document, update, out, failure)) return;
    serialise_page_update(document, update, out, failure);
}

bool write_output_file(const std::string& output_pdf, const std::vector<uint8_t>& bytes, std::string* failure) {
    if (failure != nullptr) failure->clear();
    std::string reason;
    // A file that cannot be written is described by the system's reason ("Is a directory"); so is
    // an empty path (the reason the system gives for one).
    if (!CorPlatform::replace_file_contents(output_pdf, bytes.data(), bytes.size(), &reason)) {
        if (failure != nullptr) *failure = reason;
        return false;
    }
    return true;
}

}  // namespace CorExtract
