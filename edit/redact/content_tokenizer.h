// The content-stream tokenizer of redaction: reads decoded content as a sequence of tokens with
// their operands fully parsed (strings decoded, arrays split into items, dictionaries kept as raw
// text, comments dropped), and finds where an inline image ends so its bytes can be copied
// instead of tokenized. It never fails: what it cannot read it skips, and it never reads past the
// end of the content. It is separate from the extraction interpreter's lexer and serves the
// redaction rewriter only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/value_lexer.h"

namespace CorExtract {

inline constexpr int32_t kContentTokenNone = 0;
inline constexpr int32_t kContentTokenOperator = 1;
inline constexpr int32_t kContentTokenNumber = 2;
inline constexpr int32_t kContentTokenString = 3;
inline constexpr int32_t kContentTokenName = 4;
inline constexpr int32_t kContentTokenArray = 5;
inline constexpr int32_t kContentTokenDictionary = 6;

// Arrays nested deeper than this inside an operand are skipped whole (content never nests
// arrays; a hostile stream could otherwise exhaust the stack).
inline constexpr int32_t kMaxContentArrayDepth = 32;
// Items kept per array; further items are read past and dropped, so that a token, which costs
// far more memory than its bytes in the stream, cannot multiply a large stream into gigabytes.
// Real content stays far below it: the longest TJ arrays hold some thousands of items.
inline constexpr size_t kMaxContentArrayItems = size_t{1} << 17;

struct CorContentToken {
    int32_t kind = kContentTokenNone;
    std::string keyword;                 // operator
    double number = 0;                   // number
    std::vector<uint8_t> bytes;          // string: the decoded bytes
    std::string name;                    // name: without the slash, no #-decoding
    std::vector<CorContentToken> items;  // array
    std::string dict_text;               // dictionary: the raw text from "<<" through ">>"
};

// Empties the token to kind none, keeping the storage of its members for reuse.
void reset_content_token(CorContentToken& token);

// One token from `position`; returns the position after it (the end when only white space and
// comments remain, the token then being of kind none).
size_t next_content_token(std::span<const uint8_t> content, size_t position, size_t end, CorContentToken& token);
// One operand (number, string, name, array or dictionary) at `position`, after white space and
// comments; false, with the position on the byte that starts no operand, otherwise.
bool parse_content_operand(std::span<const uint8_t> content, size_t& position, size_t end, CorContentToken& token);
// At "(": the decoded bytes of a literal string; an unterminated one keeps what was read.
std::vector<uint8_t> parse_literal_string_token(std::span<const uint8_t> content, size_t& position, size_t end);
// At "<": the bytes of a hexadecimal string.
std::vector<uint8_t> parse_hex_string_token(std::span<const uint8_t> content, size_t& position, size_t end);
// At "<<": the raw text through the matching ">>"; empty, with the position at the end, when
// the dictionary is not terminated.
std::string read_raw_dictionary_token(std::span<const uint8_t> content, size_t& position, size_t end);

}  // namespace CorExtract
