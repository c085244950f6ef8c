// What a page inherits: the entries (/MediaBox, /CropBox, /Rotate, /Resources) that a page takes
// from the nearest node above it in the page tree when it lacks them. Page boxes, page resources,
// text insertion's resource edits and the page tree restatement all ask this one lookup, so they
// agree on which node a page's entry comes from.
#pragma once

#include <cstdint>
#include <string>

namespace CorExtract {

struct CorPdfDocument;

// Nodes read up one /Parent chain (the page included). Real page trees are a few levels deep; a
// hostile file must not make one lookup walk the whole file. The walk also ends where the chain
// comes back to a node it has read.
inline constexpr int32_t kMaxPageTreeDepth = 256;

enum class CorInheritedKey { media_box, crop_box, rotate, resources };

// The key as written in a dictionary, with its slash ("/MediaBox"). Keys compare exactly.
const char* inherited_key_name(CorInheritedKey key);

// An entry counts only when its value, references followed, is of the key's type; one that is
// not is passed over as if absent, and the walk goes on to the node above:
//   /MediaBox, /CropBox  an array of four numbers that encloses some area (not `[0 0 0 0]`, nor a
//                        box of no width or no height);
//   /Rotate              an integer other than -999 (a placeholder some writers use for "not set");
//   /Resources           a dictionary (a stream's own dictionary included).
struct CorInheritedEntry {
    int32_t holder = 0;          // the node whose entry the page takes; 0 when no node gives one
    std::string value;           // that entry's value with references followed, e.g. "[0 0 612 792]"
    int32_t last_node = 0;       // the last node the walk read (the root, in a sound tree)
    bool passed_over = false;    // an entry of the key stood on a node read but was not of its type
};

// The entry `key` that the page object `page_number` takes: its own, or that of the nearest
// ancestor that gives one of the key's type.
CorInheritedEntry find_inherited_page_entry(CorPdfDocument& document, int32_t page_number, CorInheritedKey key);

}  // namespace CorExtract
