// Finding one first-level entry of a dictionary: the key of the dictionary itself, not an
// occurrence of its bytes inside a nested dictionary or a string, so that what is read and what
// is replaced are the entry every reader takes.
#pragma once

#include <cstddef>
#include <optional>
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
// Strict, for the writers that replace what they find: the whole dictionary must parse.
CorContentsEntry find_dictionary_entry(std::string_view dict_text, std::string_view key);

// The value of a key (with its slash: "/Length") of the dictionary that opens at the first "<<"
// of the text, as a view into the text, or nothing when the dictionary has no such entry. The
// key is a whole name at the first level (see start_dictionary_walk); names are compared after
// #xx decoding. A key written more than once gives its last value, as other readers take it. A
// dictionary cut short (the text ends, or holds something that cannot be stepped over) gives
// what its entries up to there say. A key standing last with no value gives an empty view.
std::optional<std::string_view> dictionary_value(std::string_view text, std::string_view key);
// Whether the dictionary has the key at its first level (with its slash).
bool dictionary_has_key(std::string_view text, std::string_view key);
// find_dictionary_entry for a page's /Contents.
CorContentsEntry find_contents_entry(std::string_view dict_text);

}  // namespace CorExtract
