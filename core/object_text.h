// Readers of values out of object text. The engine keeps every indirect object as text; a key
// is looked up as a whole name at the first level of its dictionary (dictionary_value in
// core/dictionary_entry.h), and these helpers are the only place that knows how a value is read
// from there. None of them throws for bad data or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf_whitespace.h"

namespace CorExtract {

// Six floats in PDF order; (x, y) maps to (a*x + c*y + e, b*x + d*y + f).
struct CorMatrix {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A rectangle as written in a PDF array; not normalised.
struct CorRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Resource name (without '/') to object number (> 0).
using CorResourceRefs = std::map<std::string, int32_t>;

// The bytes that end a name read by the key lookups: PDF white space and / < > [ ] ( ).
bool is_name_end_byte(uint8_t byte);

// Key lookups on a dictionary text; the key includes its slash ("/Length"). The dictionary is
// the one that opens at the text's first "<<" (a dictionary text, or a slice that holds one
// after an object header or the keyword trailer); a text without "<<" has no keys. Only the
// first level counts, the last of a repeated key wins (see dictionary_value), and a value of
// another form than the one asked for counts as absent. A reference where a name, number or
// dictionary is expected is not followed here: the lookups of core/reference_lookup.h follow it.
int32_t get_ref_value(std::string_view text, std::string_view key);
std::string get_name_value(std::string_view text, std::string_view key);
int32_t get_int_value(std::string_view text, std::string_view key, int32_t fallback);
double get_number_value(std::string_view text, std::string_view key, double fallback);
std::vector<int32_t> get_int_array_value(std::string_view text, std::string_view key);
bool get_dict_value(std::string_view text, std::string_view key, std::string& out);
// Index of the value of the key in the text, or npos when the dictionary has no such key.
size_t find_key_value_start(std::string_view text, std::string_view key);

// Readers of one value as the lookups above give it (its text, whitespace already skipped).
// A name comes back decoded (see decode_name_escapes); a reference is no number.
// is_reference_value: the value is a reference (see read_reference), whether or not it names an
// object.
std::string read_name_value(std::string_view value);
int32_t read_int_value(std::string_view value, int32_t fallback);
double read_number_value(std::string_view value, double fallback);
bool is_reference_value(std::string_view value);

// Where a dictionary ends: where the dictionary walk (start_dictionary_walk_at_start,
// next_dictionary_entry) closes it, so that a ">>" or "<<" inside a string, a comment or a name
// ends or opens nothing. One the walk cannot read to its ">>" (a damaged file: a string left
// open, a nesting too deep) ends at the ">>" that balances the "<<" pairs counted from its start,
// so that damaged files still read. Every reader that cuts a dictionary out of a text uses these.
// Just past the ">>" of the dictionary whose "<<" is at `open`, or npos when it has none.
size_t dictionary_end_at(std::string_view text, size_t open);
// The same as the walk alone reads it: npos when the walk cannot reach the ">>". `clean` (when
// given) tells whether it read nothing but keys and their values (see walked_cleanly); `stop`
// (when given) is where the walk ended, the end of the text when the text ended first.
size_t walked_dictionary_end(std::string_view text, size_t open, bool* clean = nullptr, size_t* stop = nullptr);
// The dictionary that opens at the first "<<" of the text, or empty.
std::string extract_first_dict(std::string_view text);
// The dictionary whose "<<" is at `start` (out, and *end just past its ">>"); false when none.
bool extract_dict_at(std::string_view text, size_t start, std::string& out, size_t* end = nullptr);

// The objects named by references among the items of the array the text starts with (after
// white space and comments), in order; items that are no reference to an object are passed
// over, and so are the items of arrays nested in it.
void append_ref_array(std::string_view text, std::vector<int32_t>& out);
std::vector<int32_t> parse_ref_array(std::string_view text);
// The one reader of the names of a resource dictionary (/Font, /XObject, /ExtGState,
// /ColorSpace, /Pattern, /Properties): the first-level entries of the dictionary that opens at
// the text's first "<<", each under its name decoded (see decode_name_escapes), as content
// streams' names are. A name written more than once, in one spelling or several (/F1 and
// /F#31), stands for the value written last, as readers take it. Values are trimmed views into
// the text.
std::map<std::string, std::string_view> parse_resource_dictionary(std::string_view text);
// The entries of parse_resource_dictionary whose value is a reference to an object: a name
// whose last value is anything else names no resource object.
CorResourceRefs parse_resource_refs(std::string_view text);
// A name as written (without its slash) to the name it stands for: each "#" followed by two
// hexadecimal digits is that byte ("F#31" is "F1"); a "#" without two digits stays as it is.
std::string decode_name_escapes(std::string_view written);
// The same in place, for a name that usually has no escape at all.
void decode_name_escapes_in_place(std::string& name);

std::string trim_whitespace(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// The largest generation number an object can have: a reference with a larger one names no
// object, as a reference to object 0 or to a negative number names none.
inline constexpr int64_t kMaxGenerationNumber = 65535;

// The one reading of a reference, shared by the key lookups, the arrays of references and the
// writers' liveness walk: "N G R" read as three tokens from `index` (white space and comments
// before each stepped over), N and G each an optional sign and decimal digits (leading zeros
// allowed: "+20", "00000000020"), then the keyword R standing alone ("0R" and "Rx" are other
// tokens). True with index just past the R when a reference is written there; `number` and
// `generation` are then the object it names, or 0 and 0 when it names none (N below 1 or
// beyond the int32 range, G outside 0..kMaxGenerationNumber): readers take that as null.
bool read_reference(std::string_view text, size_t& index, int32_t& number, int32_t& generation);
// A reference to an object at the start of the text (see read_reference); false, with the
// outputs untouched, when the text starts with none or with one that names no object.
bool parse_ref(std::string_view text, int32_t& number, int32_t& generation);

// Scalar parsers. Each reads its view up to the first NUL byte or the end of the view,
// whichever comes first, so they are safe on bytes that are not NUL-terminated.
// parse_int: *end_offset is always set; it equals 0 when no digit was read.
int32_t parse_int(std::string_view text, size_t* end_offset = nullptr, int32_t base = 10);
bool parse_obj_header(std::string_view text, int32_t& number, int32_t& generation);
bool parse_xref_entry(std::string_view text, int32_t& offset, int32_t& generation, char& type);
bool parse_signed_int_at(std::string_view text, size_t& index, int32_t& value);

// Floating point as the C library's strtod reads it in the "C" locale (leading whitespace,
// sign, decimal or hexadecimal forms, inf and nan), independent of the process locale.
// Returns the number of bytes consumed, 0 when nothing was converted.
size_t parse_c_double(std::string_view text, double& value);

// A double narrowed to float without undefined behaviour: values beyond the float range
// become infinities of their sign, as IEEE rounding would give them.
float narrow_to_float(double value);

// Text whitespace skipping and trimming without copies.
size_t skip_text_whitespace(std::string_view text, size_t position);
std::string_view trim_view(std::string_view text);

bool parse_matrix_array(std::string_view text, CorMatrix& out);
bool parse_rect_array(std::string_view text, CorRect& out);
bool parse_page_box_array(std::string_view text, float out[4]);
void multiply_matrix(const CorMatrix& a, const CorMatrix& b, CorMatrix& out);

}  // namespace CorExtract
