// Writing a page's own /Contents entry (the first-level key of its dictionary, see
// core/dictionary_entry.h) and the other first-level entries a writer splices or removes, and the
// redaction's strict form of the page's content stream list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "content/page_content_streams.h"
#include "core/dictionary_entry.h"

namespace CorExtract {

// A name as readers see it: each #xx of its written form stands for the byte xx.
std::string decode_name_escapes(std::string_view written);

// The text with [begin, end) replaced by `replacement`, a space added on either side where the
// replacement would otherwise run into the neighbouring token: "/Contents[8 0 R]" becomes
// "/Contents 41 0 R", never the key "/Contents41". Every value a writer splices into a
// dictionary goes through here, whatever the spacing of the input.
std::string splice_delimited(std::string_view text, size_t begin, size_t end, std::string_view replacement);

// The dictionary that starts the text without its first-level entries whose keys (without
// slash, compared after #xx decoding) are listed, its other entries and spacing as written;
// empty when the dictionary does not parse. Neighbours of a removed entry stay delimited.
std::string remove_dictionary_entries(std::string_view dict_text, std::initializer_list<std::string_view> keys);

// The page's content streams as list_page_content_streams lists them, for a redaction: true
// with an empty list when there is no /Contents entry (or it is null); false when the list is
// not exactly what every reader draws (the entry is written twice or cannot be delimited, or a
// bound was reached, a stream named more than kMaxContentStreamRepeats times included), since a
// redaction must not take part of a page's content for all of it.
bool list_content_streams(CorPdfDocument& document, std::string_view dict_text, std::vector<int32_t>& streams);

}  // namespace CorExtract
