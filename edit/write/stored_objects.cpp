/*
 * Finds where each object listed in the document's cross-reference map really starts. It tries the
 * listed offset first, and otherwise the offset that one scan of every header in the file gives
 * for that number. Any miss clears offsets_as_written, and an object found in neither place is
 * left out. find_object_open_at_end walks this map to find an object whose text runs to the end of
 * the file.
 */
#include "edit/write/stored_objects.h"

#include <string_view>

#include "core/object_headers.h"
#include "core/object_text.h"
#include "core/objects.h"

namespace CorExtract {

namespace {

// The header at `offset` (white space allowed before it) when it names object `number`.
bool header_of(std::string_view bytes, uint64_t offset, int32_t number, CorStoredObject& out) {
    int32_t found = 0;
    int32_t generation = 0;
    // The header must name the object asked for. The stored offset skips leading white space, so
    // it points at the header's first digit.
    if (!read_header_at(bytes, offset, found, generation) || found != number) return false;
    out.offset = skip_text_whitespace(bytes, static_cast<size_t>(offset));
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
        // The scan covers the whole file, so it runs once at most, and only after the first offset
        // that misses.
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

int32_t find_object_open_at_end(CorPdfDocument& document, const CorStoredObjects& stored,
                                const std::function<bool(int32_t)>& considered) {
    for (const auto& [number, object] : stored.at_offsets) {
        // at_offsets is ordered, so this returns the lowest matching number; 0 stands for none.
        if (considered(number) && locate_object_at(document, number, object.offset).open_at_end) return number;
    }
    return 0;
}

std::string open_at_end_refusal(int32_t number) {
    return "object " + std::to_string(number) +
           " has no end keyword before the end of the file: an update appended behind it would change it";
}

}  // namespace CorExtract
