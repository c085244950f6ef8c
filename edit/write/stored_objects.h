// Where the objects of a document's newest revision are stored, as the object reader finds them:
// at their cross-reference offsets when a header of the object is there, else (as the reader
// rescues them) at the last header of the object that a scan of the file finds. Writers use it
// to tell live data from superseded data, and to index every object again when the file's own
// cross-reference data cannot be linked to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/document.h"

namespace CorExtract {

struct CorStoredObject {
    uint64_t offset = 0;  // where "N G obj" starts (its first digit)
    int32_t generation = 0;
};

struct CorStoredObjects {
    std::map<int32_t, CorStoredObject> at_offsets;
    // Every cross-reference offset led to a header of its own object.
    bool offsets_as_written = true;
};

// The objects of the cross-reference map (objects in object streams are not listed); one pass
// over the map, and one scan of the file when an offset leads elsewhere.
CorStoredObjects locate_stored_objects(CorPdfDocument& document);

// The first stored object for which `considered` holds that no keyword ends before the end of the
// file (see CorObjectExtent::open_at_end): an update appended behind the file would end it
// elsewhere, and it would read otherwise there. 0 when there is none.
int32_t find_object_open_at_end(CorPdfDocument& document, const CorStoredObjects& stored,
                                const std::function<bool(int32_t)>& considered);
// The reason an update refuses to be appended behind such an object.
std::string open_at_end_refusal(int32_t number);

}  // namespace CorExtract
