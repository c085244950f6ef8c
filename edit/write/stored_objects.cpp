#include "edit/write/stored_objects.h"

#include <string_view>

#include "core/keyword_search.h"
#include "core/object_text.h"
#include "core/xref.h"

namespace CorExtract {

namespace {

// "obj" must follow within this many bytes of an offset, as when objects are read.
constexpr size_t kHeaderSearchWindow = 128;

// The header at `offset` (white space allowed before it) when it names object `number`.
bool header_of(std::string_view bytes, uint64_t offset, int32_t number, CorStoredObject& out) {
    if (offset >= bytes.size()) return false;
    const size_t start = static_cast<size_t>(offset);
    const size_t keyword = find_within(bytes, "obj", start, start + kHeaderSearchWindow + 3);
    if (keyword == std::string_view::npos) return false;
    int32_t found = 0;
    int32_t generation = 0;
    if (!parse_obj_header(bytes.substr(start, keyword + 3 - start), found, generation) || found != number) return false;
    out.offset = skip_text_whitespace(bytes, start);
    out.generation = generation;
    return true;
}

}  // namespace

CorStoredObjects locate_stored_objects(CorPdfDocument& document) {
    CorStoredObjects stored;
    const std::string_view bytes = document_bytes(document);
    CorXrefMap scanned;
    bool scanned_once = false;
    for (const auto& [number, offset] : document.xref) {
        CorStoredObject object;
        if (header_of(bytes, offset, number, object)) {
            stored.at_offsets.emplace(number, object);
            continue;
        }
        stored.offsets_as_written = false;
        if (!scanned_once) {
            scanned = scan_object_headers(document);
            scanned_once = true;
        }
        const auto found = scanned.find(number);
        if (found != scanned.end() && header_of(bytes, found->second, number, object)) {
            stored.at_offsets.emplace(number, object);
        }
    }
    return stored;
}

}  // namespace CorExtract
