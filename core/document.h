// The record of one opened PDF: its bytes, cross-reference data, page list, the object cache
// and the per-font and per-form caches, with the locks that guard what threads share.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/font_types.h"
#include "core/object_number_table.h"
#include "core/object_text.h"
#include "platform/file_access.h"

namespace CorExtract {

struct CorEmbeddedCMap;  // fonts/embedded_cmap.h

// One indirect object held as text. The empty record (texts empty, no stream) stands for an
// object that was not found.
struct CorPdfObject {
    int32_t number = 0;
    int32_t generation = 0;
    std::string dict_text;
    std::string value_text;
    std::vector<uint8_t> stream;  // raw, still encoded
    bool has_stream = false;      // true exactly when stream is not empty
};

// The record of an object that was not found.
inline CorPdfObject make_empty_object(int32_t number) {
    CorPdfObject record;
    record.number = number;
    return record;
}

// One decoded object stream.
struct CorObjectStream {
    int32_t first = 0;
    std::vector<std::pair<int32_t, int32_t>> entries;  // (object number, offset) in header order
    std::vector<uint8_t> data;
    std::vector<int32_t> sorted_offsets;  // the entries' offsets, ascending, to find where each ends
};

// Offsets of objects stored plainly, by object number.
using CorXrefMap = CorObjectNumberTable<uint64_t>;
// Where objects stored in object streams are: (stream's object number, index in the stream).
using CorCompressedXrefMap = CorObjectNumberTable<std::pair<int32_t, int32_t>>;

// Lock order within one document: object_mutex before object_stream_mutex, never the reverse.
struct CorPdfDocument {
    // The document's private copy of the bytes: file_bytes when opened from a path (the file
    // read whole at opening: a file truncated or rewritten in place while the document is open
    // changes nothing the document reads, where a mapping of it would fault on the pages a
    // truncation removed), owned_bytes when opened from memory.
    const uint8_t* data = nullptr;  // file_bytes' or owned_bytes' storage; fixed once opened
    uint64_t data_size = 0;
    CorPlatform::FileBytes file_bytes;
    std::vector<uint8_t> owned_bytes;
    // The identity of the file as it was read (opened from a path and unchanged while read);
    // value-initialised otherwise. Tells whether the path still names these bytes.
    CorPlatform::FileIdentity file_identity;

    CorXrefMap xref;
    // The cross-reference data as written could not be followed to its end (no section where
    // "startxref" or a /Prev points, a /Prev loop, no data at all) or its newest section cannot
    // be read whole: the objects it left out, or all of them, were taken from a scan of the
    // file's object headers. A writer must then not link an update to that data, whose chain
    // other readers cannot follow either.
    bool xref_repaired = false;
    // What the reader learned of the newest revision, which the writers take from here instead
    // of reading the file's tail again. The newest trailer dictionary the reader found (a classic
    // trailer, or a cross-reference stream's own dictionary); empty when the file holds none.
    std::string trailer_text;
    // trailer_text is the dictionary of a cross-reference stream.
    bool trailer_is_xref_stream = false;
    // Where the last "startxref" of the file says the newest section is; -1 when no number >= 0
    // follows that keyword, or there is none. The section an update links back to.
    int64_t startxref_offset = -1;
    // Where the offsets of the sections read count from: 0, or the header's offset for a file
    // with bytes before its header whose sections count from there.
    uint64_t xref_offset_base = 0;
    // The catalog: the /Root the cross-reference data named, else the one document_catalog found.
    std::atomic<int32_t> root_object{0};  // 0 unknown, -1 searched and not found
    std::vector<int32_t> page_objects;
    std::vector<int32_t> fallback_pages;
    // For each of fallback_pages, the /Type /Page object whose /Contents names that stream (its
    // resources are the stream's), 0 where no object of the file does.
    std::vector<int32_t> fallback_page_objects;

    // Guarded by object_stream_mutex once the document is shared.
    std::map<int32_t, CorObjectStream> object_streams;
    CorCompressedXrefMap compressed_objects;

    // Guarded by object_mutex. Cached objects are shared read-only so that readers of large
    // streams need not copy them.
    std::map<int32_t, std::shared_ptr<const CorPdfObject>> object_cache;

    bool encrypted = false;

    // Per-font and per-form caches, keyed by font or Form object number; guarded by
    // object_mutex, filled by the page resource loaders, never evicted.
    std::unordered_map<int32_t, std::shared_ptr<const CorToUnicodeMap>> font_to_unicode_cache;
    std::unordered_map<int32_t, std::shared_ptr<const CorWidthMap>> font_widths_cache;
    std::unordered_map<int32_t, int32_t> font_code_bytes_cache;
    std::unordered_map<int32_t, std::shared_ptr<const CorCodeSpaceRanges>> font_codespace_cache;
    std::unordered_map<int32_t, CorMatrix> font_matrix_cache;
    std::unordered_map<int32_t, CorFontVerticalMetrics> font_metrics_cache;
    std::unordered_map<int32_t, std::shared_ptr<const std::vector<uint8_t>>> form_content_cache;
    std::unordered_map<int32_t, std::shared_ptr<const CorFormXObjectsByName>> page_forms_cache;
    std::unordered_map<std::string, std::shared_ptr<const CorFormXObjectsByName>> resources_forms_cache;
    // Decoded embedded font programs by stream object number: a font's to-Unicode map and its
    // widths are both completed from its program, which is then decoded once.
    std::unordered_map<int32_t, std::shared_ptr<const std::vector<uint8_t>>> font_program_cache;
    // Embedded CMap streams read with their bases (fonts/embedded_cmap.h), by stream object number:
    // a composite font's codespaces and its codes to CIDs come from one read.
    std::unordered_map<int32_t, std::shared_ptr<const CorEmbeddedCMap>> embedded_cmap_cache;
    // How each page's old content ends, by page index, as text insertion reads it: the document's
    // bytes never change, so a page's content is scanned once however often text is inserted.
    std::unordered_map<int32_t, std::shared_ptr<const CorContentEndState>> page_end_state_cache;
    // Resources dictionary texts whose fonts (and those of their Forms) have been computed ahead
    // of page loading; pages that share their resources skip that walk.
    std::unordered_set<std::string> prewarmed_resources;
    // Dictionaries written inline where an object is usually referenced (a font inside a
    // /Font dictionary), given numbers below 0 so that the per-object caches can hold them:
    // number -k is inline_objects[k - 2] (-1 stays "no object"). One number per distinct text.
    std::unordered_map<std::string, int32_t> inline_object_numbers;
    std::vector<std::shared_ptr<const CorPdfObject>> inline_objects;

    std::recursive_mutex object_mutex;         // object_cache, the inline objects and the caches above
    std::recursive_mutex object_stream_mutex;  // object_streams and compressed_objects

    // Offsets of every "N G obj" header found by a scan of the whole file, built on first need
    // when a cross-reference offset leads to a header of another object.
    std::once_flag header_scan_once;
    CorXrefMap scanned_headers;

    // The highest object number that the objects of the file refer to, found on first need by
    // the writers when they number new objects (see compute_max_object_number).
    std::once_flag referenced_numbers_once;
    int32_t highest_referenced_number = 0;

    // The bytes [begin, end) of every cross-reference section the reader took entries from (a
    // table with its trailer, a cross-reference stream object): what writers must leave as it is.
    std::vector<std::pair<uint64_t, uint64_t>> xref_section_extents;

    // Sorted positions of every "endobj" and "endstream" keyword, built on first need when a
    // keyword search would otherwise walk far through the file; this keeps damaged files
    // (keywords missing for many objects) from costing a full scan per object.
    std::once_flag keyword_index_once;
    std::vector<uint64_t> endobj_positions;
    std::vector<uint64_t> endstream_positions;

    CorPdfDocument() = default;
    CorPdfDocument(const CorPdfDocument&) = delete;
    CorPdfDocument& operator=(const CorPdfDocument&) = delete;
};

// The whole file as a view.
inline std::string_view document_bytes(const CorPdfDocument& document) {
    return {reinterpret_cast<const char*>(document.data), static_cast<size_t>(document.data_size)};
}

// Byte-obtaining steps of the open functions, each into a private copy. From a path: the whole
// file read; false when it cannot be opened or read, with `failure` (when given) saying why.
bool obtain_bytes_from_path(CorPdfDocument& document, const std::string& utf8_path, std::string* failure = nullptr);
void obtain_bytes_from_memory(CorPdfDocument& document, std::vector<uint8_t> bytes);

}  // namespace CorExtract
