// Tokenisers that split a dictionary into its first-level entries and an array into its
// element texts, and read names, references and numbers out of those texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// A container nested deeper than this is stepped over as one value standing for null: what it
// holds is not read.
inline constexpr int kMaxSkipValueDepth = 64;

bool is_pdf_delimiter(uint8_t byte);
size_t skip_space_and_comments(std::string_view text, size_t index, size_t end);
bool read_name_token(std::string_view text, size_t& index, size_t end, std::string& out);
bool read_regular_token(std::string_view text, size_t& index, size_t end, std::string& out);
bool skip_value(std::string_view text, size_t& index, size_t end);
// The end of the regular token at `index` (a number, a keyword): the first white space byte or
// delimiter from there, `index` itself when one stands there.
size_t regular_token_end(std::string_view text, size_t index);
// Steps over the literal string whose "(" is at index: parentheses nest and a backslash escapes
// the byte after it. True with index just past its ")"; false, with index at end, when the text
// ends first.
bool skip_literal_string(std::string_view text, size_t& index, size_t end);

// The one walk over the first-level entries of a dictionary that every reader of keys uses
// (the key lookups, the entry listings, the writers' entry finders): strings, comments, names
// used as values, references and nested containers are stepped over as whole values, so a key
// is only ever found where it is a key of this dictionary. Nothing is copied or allocated.
struct CorDictionaryEntry {
    std::string_view key;  // as written, after its slash (#xx escapes not decoded)
    size_t key_begin = 0;  // the key's slash
    size_t value_begin = 0;
    size_t value_end = 0;  // equals value_begin when the key stands last, with no value
};

enum class CorDictionaryWalkState {
    reading,  // entries may follow
    closed,   // the dictionary's ">>" was reached
    cut,      // the text ended first, or held something that cannot be stepped over
};

struct CorDictionaryWalk {
    std::string_view text;
    size_t index = 0;
    CorDictionaryWalkState state = CorDictionaryWalkState::cut;
    // Something that is neither a key nor its value was stepped over (a value where a key
    // belongs, a lone "/", a byte that starts no value): readers differ on such a dictionary.
    bool stray = false;
};

// Whether a walk has read the whole dictionary as one reading that every reader shares: it
// reached the ">>" with nothing stepped over and every key had a value.
inline bool walked_cleanly(const CorDictionaryWalk& walk) {
    return walk.state == CorDictionaryWalkState::closed && !walk.stray;
}

// A walk of the dictionary that opens at the first "<<" of the text: whatever stands before it
// (an object header, the keyword trailer) is passed over. A text without "<<" has no entries.
CorDictionaryWalk start_dictionary_walk(std::string_view text);
// A walk of the dictionary that starts the text (after white space and comments) or none.
CorDictionaryWalk start_dictionary_walk_at_start(std::string_view text);
// The next entry, false once the walk has ended (see its state). A value that is not a name
// where a key belongs is stepped over, and so is a byte that starts no value; a value that
// cannot be stepped over ends the walk as cut (that entry is not given), except at the end of
// the text, where the last value runs to the end.
bool next_dictionary_entry(CorDictionaryWalk& walk, CorDictionaryEntry& entry);

// Writes `entries` last in the dictionary that `walk` (started, no entry read yet, over a part
// of `text`) reads: before its ">>". A last key written without a value is given null first: it
// would otherwise take the first name written after it as its value, and the entries after that
// would pair up wrongly. False, with the text unchanged, when the dictionary does not end.
bool append_dictionary_entries(std::string& text, CorDictionaryWalk walk, std::string_view entries);
// Whether a key as written names `wanted` (without slash), comparing after #xx decoding.
bool key_names(std::string_view written, std::string_view wanted);

std::map<std::string, std::string> parse_dict_entries(std::string_view text);
std::vector<std::string> split_array_elements(std::string_view text);
std::string parse_name_text(std::string_view text);
bool parse_ref_text(std::string_view text, int32_t& number);
bool parse_strict_number(std::string_view text, float& out);
std::vector<float> parse_number_array(std::string_view text);
std::vector<int32_t> parse_int_array(std::string_view text);

}  // namespace CorExtract
