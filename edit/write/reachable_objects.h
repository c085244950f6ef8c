// The objects that the new revision of an update reaches from its trailer: what a reader of the
// updated file can ever draw or show. An object that nothing reaches (the /Contents array of an
// earlier revision, a page deleted from the tree, a stream only a superseded object named) is
// dead, whatever the cross-reference data still lists, so old content it names must not be kept
// for its sake. The walk reads objects as the document reads them (members of object streams
// included), with the update's own versions standing in for the objects it replaces; only the
// text of an object outside its stream data can refer to other objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/document.h"
#include "edit/write/stored_objects.h"

namespace CorExtract {

// Objects visited, and bytes of object text read, by one walk. Every object is visited once,
// so the walk is bounded by what the file holds; these bounds keep a file built to cost time
// (millions of tiny objects, huge object streams) from costing more than a refusal.
inline constexpr size_t kMaxReachableObjects = size_t{1} << 23;
inline constexpr size_t kMaxReachableTextBytes = size_t{1} << 30;

// The new revision as the update leaves it.
struct CorNewRevision {
    // What its trailer names (the catalog, /Info), and the pages as the reader found them, which
    // stay whatever else reaches them.
    std::vector<int32_t> roots;
    // The objects the update writes, by number: the text of its version (an object text or the
    // dictionary of a stream), which stands in for every version in the file.
    std::unordered_map<int32_t, std::string_view> objects;
};

struct CorReachableObjects {
    std::unordered_set<int32_t> numbers;
    bool complete = true;  // false when a bound was reached: `numbers` is then only part of them
};

// Every object the new revision reaches from its roots through references ("N G R") written in
// object texts (outside strings, comments and stream data), the roots included.
CorReachableObjects find_reachable_objects(CorPdfDocument& document, const CorStoredObjects& stored,
                                           const CorNewRevision& revision);

}  // namespace CorExtract
