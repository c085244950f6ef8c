// Replacement text stored as objects of their own ("/ActualText 41 0 R"): when a redaction drops
// such an entry, object 41 would still hold the text in the file. The objects that the texts an
// update supersedes named this way, and that nothing in the new revision refers to any more,
// are to be emptied in every version the file holds.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "edit/write/reachable_objects.h"
#include "edit/write/stored_objects.h"

namespace CorExtract {

// What the update supersedes and what it writes instead.
struct CorSupersededTexts {
    std::vector<int32_t> rewritten_pages;   // object numbers; their content streams' data is read
    std::vector<int32_t> replaced_streams;  // their current data is read
    std::vector<int32_t> modified_objects;  // their current texts are read
    std::span<const std::string_view> update_data;  // the data of every stream the update writes
};

// The replacement-text objects (not streams) that the superseded texts name and the new revision
// does not use: not reached by it (`reachable`), nor named in the data the update writes or in
// the data of a stream it reaches and keeps (decoded, up to a bound past which none is
// reported; none either when the walk of `reachable` did not complete). Sorted.
std::vector<int32_t> find_orphaned_replacement_texts(CorPdfDocument& document, const CorStoredObjects& stored,
                                                     const CorSupersededTexts& superseded,
                                                     const CorReachableObjects& reachable);

}  // namespace CorExtract
