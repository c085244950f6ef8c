// Finding one first-level entry of a dictionary: the key of the dictionary itself, not an
// occurrence of its bytes inside a nested dictionary or a string, so that what is read and what
// is replaced are the entry every reader takes.
#pragma once

#include <cstddef>
#include <string_view>

namespace CorExtract {

enum class CorContentsEntryKind {
    absent,       // the dictionary parses and has no such entry
    found,        // exactly one entry; its value spans [value_begin, value_end)
    undelimited,  // the dictionary does not parse, or the entry has no value that can be delimited
    repeated,     // more than one entry: readers disagree on which one counts (the span is the first's)
};

struct CorContentsEntry {
    CorContentsEntryKind kind = CorContentsEntryKind::absent;
    size_t value_begin = 0;
    size_t value_end = 0;
};

// Walks the first level of the dictionary that starts the text (after white space) for the entry
// `key` (without its slash). Key names are compared after #xx decoding, as readers compare them.
CorContentsEntry find_dictionary_entry(std::string_view dict_text, std::string_view key);
// find_dictionary_entry for a page's /Contents.
CorContentsEntry find_contents_entry(std::string_view dict_text);

}  // namespace CorExtract
