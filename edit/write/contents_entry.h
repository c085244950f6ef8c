// Finding a page's own /Contents entry: the first-level key of its dictionary, not an
// occurrence of the bytes inside a nested dictionary or a string, so that what a redaction reads
// and what it replaces are the entry every reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

enum class CorContentsEntryKind {
    absent,       // the dictionary parses and has no /Contents entry
    found,        // exactly one entry; its value spans [value_begin, value_end)
    undelimited,  // the dictionary does not parse, or the entry has no value that can be delimited
    repeated,     // more than one entry: readers disagree on which one counts (the span is the first's)
};

struct CorContentsEntry {
    CorContentsEntryKind kind = CorContentsEntryKind::absent;
    size_t value_begin = 0;
    size_t value_end = 0;
};

// A name as readers see it: each #xx of its written form stands for the byte xx.
std::string decode_name_escapes(std::string_view written);

// Walks the first level of the dictionary that starts the text (after white space) for the entry
// `key` (without its slash). Key names are compared after #xx decoding, as readers compare them.
CorContentsEntry find_dictionary_entry(std::string_view dict_text, std::string_view key);
// find_dictionary_entry for the page's /Contents.
CorContentsEntry find_contents_entry(std::string_view dict_text);

// The text with [begin, end) replaced by `replacement`, a space added on either side where the
// replacement would otherwise run into the neighbouring token: "/Contents[8 0 R]" becomes
// "/Contents 41 0 R", never the key "/Contents41". Every value a writer splices into a
// dictionary goes through here, whatever the spacing of the input.
std::string splice_delimited(std::string_view text, size_t begin, size_t end, std::string_view replacement);

// The dictionary that starts the text without its first-level entries whose keys (without
// slash, compared after #xx decoding) are listed, its other entries and spacing as written;
// empty when the dictionary does not parse. Neighbours of a removed entry stay delimited.
std::string remove_dictionary_entries(std::string_view dict_text, std::initializer_list<std::string_view> keys);

struct CorPdfDocument;

// Objects visited and references followed while listing one page's content streams. A page
// beyond them cannot be listed completely, and a redaction must not treat part of its content
// as all of it.
inline constexpr size_t kMaxListedContentObjects = 65536;
inline constexpr size_t kMaxListedContentReferences = size_t{1} << 20;
// A stream named more often than this in one page's /Contents: a few bytes of references that
// would multiply one stream's data into gigabytes of content.
inline constexpr size_t kMaxContentStreamRepeats = 16;

// The stream objects that the page dictionary's own /Contents entry names, directly or through
// arrays and referenced arrays, in depth-first order: a stream as often as it is named (readers
// draw it each time), an array once. True with an empty list when there is no entry (or it is
// null); false when the entry is undelimited or repeated, or the references exceed the bounds
// above (a stream named more than kMaxContentStreamRepeats times included).
bool list_content_streams(CorPdfDocument& document, std::string_view dict_text, std::vector<int32_t>& streams);

}  // namespace CorExtract
