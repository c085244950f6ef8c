// UTF-8 encoding of extracted text. Every text output (page JSON, Python strings, plain text)
// goes through these helpers, so that no invalid UTF-8 ever leaves the engine: values that are
// not Unicode scalar values become U+FFFD instead of being encoded as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace CorExtract {

inline constexpr int32_t kReplacementCharacter = 0xFFFD;

// True for 0 to 10FFFF hex outside the surrogates D800 to DFFF.
bool is_unicode_scalar_value(int64_t codepoint);

// The code point itself when it is a scalar value, else U+FFFD.
int32_t to_unicode_scalar_value(int64_t codepoint);

// UTF-8 bytes of one character: 1 to 10FFFF hex as themselves (U+2028 and U+2029 included),
// negatives, surrogates and values above 10FFFF as U+FFFD; 0 gives no bytes.
std::string codepoint_to_utf8(int32_t codepoint);

// codepoint_to_utf8 appended to `out` (U+2028 and U+2029 stay themselves).
void append_character_utf8(std::string& out, int32_t codepoint);

// Text form of one character: as codepoint_to_utf8, except that U+2028 (line separator) and
// U+2029 (paragraph separator) append a line feed.
void append_codepoint_utf8(std::string& out, int32_t codepoint);

// Length of the well-formed UTF-8 sequence at bytes[at] (1 for ASCII), or 0 when it is ill-formed
// (overlong, a surrogate, above 10FFFF or cut short); `maximal_subpart` is the length of the
// longest prefix that could still have begun a well-formed sequence.
size_t utf8_sequence_length(std::string_view bytes, size_t at, size_t& maximal_subpart);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// 10FFFF).
bool is_valid_utf8(std::string_view bytes);

// A copy in which every ill-formed sequence is replaced by U+FFFD (one per maximal ill-formed
// subpart), so that byte strings from a file, such as font resource names, can be written as
// text.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace CorExtract
