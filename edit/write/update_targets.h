// What the objects an update rewrites or blanks really are. A page's /Contents, a /Resources
// entry or a /Kids entry may name any object of the file; a file whose /Contents names the
// object stream that holds its catalog still reads everywhere, and overwriting that "content"
// would destroy every object stored in it. So before anything is written, each object an update
// replaces or blanks is checked to be what it is taken for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/document.h"

namespace CorExtract {

// Why a stream with this dictionary is not one whose data may be overwritten as a page's (or a
// Form's) content: "an object stream", "a cross-reference stream" or "an image"; empty when it
// may be. Such streams hold the objects of a revision, or no text.
std::string_view stream_kind_refusal(std::string_view stream_dict_text);

// The streams that objects of the file are read from (the cross-reference data places members
// there), whatever their dictionaries say.
std::unordered_set<int32_t> object_stream_numbers(CorPdfDocument& document);

// Why object `number`, named as content, cannot have its data replaced or blanked: its kind (as
// above), "the catalog", or "an object stream" when it is one of `object_streams`; empty when it
// can.
std::string content_stream_refusal(CorPdfDocument& document, int32_t number, int32_t root,
                                   const std::unordered_set<int32_t>& object_streams);

// Whether object `number` can be written back as a plain dictionary with a few entries more: it
// is a dictionary, not a stream (an object stream's data would be lost), not the catalog, not a
// page-tree node, a page or a cross-reference or object stream.
bool is_plain_dictionary_object(CorPdfDocument& document, int32_t number, int32_t root);

// Whether `data` keeps object stream `number` what it is: its decoded length and the index of
// its members as they are, so that only what lies inside the members (their strings) changed.
bool keeps_object_stream_index(CorPdfDocument& document, int32_t number, const std::vector<uint8_t>& data);

// Whether the object text ("N G obj ... endobj", or a bare body) holds a stream after its
// dictionary, as the object reader would find it.
bool object_text_has_stream(std::string_view text);

}  // namespace CorExtract
