// The content streams a page draws, listed once for every reader of the engine: text
// extraction, redaction and the blanking of superseded page content all take this list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/document.h"

namespace CorExtract {

// Distinct objects and references taken while listing one page's content streams: a huge
// array cannot fill memory or time.
inline constexpr size_t kMaxListedContentObjects = 65536;
inline constexpr size_t kMaxListedContentReferences = size_t{1} << 20;
// Times one stream is listed for one page: a few bytes of references would otherwise multiply
// one stream's data into gigabytes of content.
inline constexpr size_t kMaxContentStreamRepeats = 16;

struct CorContentStreamList {
    // Stream objects in drawing order, a stream each time it is named, as every
    // reader draws it, up to kMaxContentStreamRepeats times.
    std::vector<int32_t> streams;
    // The page's /Contents entry is written twice, or its dictionary is not one that every
    // reader walks alike: the streams are those of the last entry written (as the key lookups and
    // other readers take it), which the writers do not replace.
    bool ambiguous_entry = false;
    // A bound above was reached: a stream named once too often was left out, or the walk stopped
    // there with the streams listed before it.
    bool bounded = false;

    // Whether the streams are exactly what every reader draws.
    bool complete() const { return !ambiguous_entry && !bounded; }
};

// The streams named by a page dictionary's own (first-level) /Contents entry: a stream reference,
// or an array of them written inline or through one reference, as readers draw it: a stream is
// listed each time it is named; items that are not references to streams (null, numbers,
// dictionaries, missing objects, empty streams, arrays nested in the array) add nothing, and the
// references after them still count.
// No entry (or null) gives an empty, complete list.
CorContentStreamList list_page_content_streams(CorPdfDocument& document, std::string_view page_dict_text);

// The same walk from a /Contents value: a reference or an inline array of references.
CorContentStreamList list_content_streams_of_value(CorPdfDocument& document, std::string_view value);

}  // namespace CorExtract
