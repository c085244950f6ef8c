// PDF text strings (UTF-16 with a byte-order mark, else single bytes) and the ActualText of
// marked-content property dictionaries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/value_lexer.h"

namespace CorExtract {

// Code points of a text string. Never yields 0, and never a surrogate: an unpaired UTF-16
// surrogate becomes U+FFFD.
std::vector<int32_t> decode_text_string(std::span<const uint8_t> bytes);
// Code points of UTF-8 text; ill-formed sequences are skipped, surrogates are never produced.
std::vector<int32_t> utf8_to_codepoints(std::string_view text);
// The /ActualText of a property dictionary text, as UTF-8 (U+2028 and U+2029 as "\n"); true
// when it is not empty.
bool actual_text_from_properties(std::string_view dict_text, std::string& out);
// The ActualText of the topmost dictionary operand that has one; empty when none has.
std::vector<int32_t> actual_text_from_operands(std::span<const CorPdfValue> operands);

}  // namespace CorExtract
