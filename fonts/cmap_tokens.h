// The token level shared by the CMap readers (white space is PDF white space): hex digits,
// hex string tokens and the tokeniser over a CMap stream's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/hex_digits.h"
#include "core/pdf_whitespace.h"

namespace CorExtract {

// "<...>" that is neither "<<" nor ">>".
bool is_hex_string_token(std::string_view token);

// Tokens of CMap text, as views into it: "<<", ">>", "[", "]", hex strings with their brackets,
// literal strings with their parentheses (only when `literal_strings`; otherwise parentheses
// are ordinary bytes), and regular tokens. A regular token that starts with a CMap operator and
// goes on without a delimiter ("endcodespacerange4", "endbfcharendcmap") is cut after the
// operator, as other readers take it. Whitespace and comments are dropped; an unterminated hex
// string ends the text; at most `max_tokens` tokens are returned.
std::vector<std::string_view> tokenize_cmap_text(std::string_view text, size_t max_tokens, bool literal_strings,
                                                 size_t max_literal_bytes);

// The bytes of a hex string token: whitespace ignored, a final odd digit read as if a 0
// followed. False (and out empty) for a token that is no hex string, a byte that is no digit,
// or no digit at all.
bool decode_hex_token(std::string_view token, std::vector<uint8_t>& out);

}  // namespace CorExtract
