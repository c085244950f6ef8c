// Byte-level lexing of content streams shared by the interpreter and the inline-image end
// finder, so that both split a stream into the same operands and operators. Inline: they run
// per byte of every content stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/value_lexer.h"

namespace CorExtract {

inline bool is_content_delimiter(uint8_t byte) {
    switch (byte) {
        case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
            return true;
        default:
            return false;
    }
}

// Whether an operand (number, string, name, array or dictionary) can start with this byte.
inline bool can_start_operand(uint8_t byte) {
    return byte == '(' || byte == '<' || byte == '[' || byte == '/' || byte == '+' || byte == '-' || byte == '.' ||
           (byte >= '0' && byte <= '9');
}

inline void skip_content_space_and_comments(std::span<const uint8_t> bytes, size_t& cursor) {
    while (cursor < bytes.size()) {
        const uint8_t b = bytes[cursor];
        if (is_pdf_whitespace(b)) {
            ++cursor;
        } else if (b == '%') {
            while (cursor < bytes.size() && bytes[cursor] != '\n' && bytes[cursor] != '\r') ++cursor;
        } else {
            return;
        }
    }
}

// The end of the keyword (operator, true, false, null) that starts at `cursor`.
inline size_t content_keyword_end(std::span<const uint8_t> bytes, size_t cursor) {
    while (cursor < bytes.size() && !is_pdf_whitespace(bytes[cursor]) && !is_content_delimiter(bytes[cursor])) ++cursor;
    return cursor;
}

}  // namespace CorExtract
