// The one reader of content-stream tokens. Text extraction's interpreter, the inline-image end
// finder and redaction's rewriter all split content with next_content_token, and every operand
// (number, string, name, array, dictionary) is read by parse_value of the value lexer, so that
// for every glyph extraction reports, redaction finds the same string at the same place with the
// same bytes. A reader that needs only the operators (the end state of content that text
// insertion draws after) steps over the same operands with skip_content_token. Inline: it runs per
// token of every content stream.
//
// Where readers differ on odd bytes, this reader does as pdftotext and mutool both do:
// - NUL is white space (it ends names, numbers and operators);
// - in a hex string every byte that is not white space is a digit, a byte that is no hex digit
//   (a "G", a "%") standing for 0: <41424G> is "AB" and 0x40;
// - a comment inside an array or a dictionary ends at its line end, the value goes on after it;
// - ) > ] { } where no token starts them are passed over one byte at a time.
// A number is one optional sign and the longest run of digits and points after it ("--5" is 0
// and -5, "5-3" is 5 and -3), as pdftotext splits them; mutool reads a minus sign glued inside
// a number as part of it, and the two differ on what it is worth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

enum class CorContentTokenKind : uint8_t {
    end,         // only white space and comments were left
    operand,     // a value, read into the slot the caller gave
    unreadable,  // a value that reads as nothing (a dictionary never closed): the slot holds no value
    keyword,     // an operator, or true, false, null
    stray,       // one byte that starts no token: ) > ] { }
};

// Where one token stands in the content: its bytes are [start, end).
struct CorContentToken {
    CorContentTokenKind kind = CorContentTokenKind::end;
    size_t start = 0;
    size_t end = 0;
};

inline std::string_view content_token_text(std::span<const uint8_t> bytes, const CorContentToken& token) {
    return {reinterpret_cast<const char*>(bytes.data() + token.start), token.end - token.start};
}

// The token after `cursor` (white space and comments first), the cursor left after it; it always
// moves on unless the content has ended. An operand is handed to `read_operand(span, cursor,
// start)`, which moves the cursor past it and says whether it reads as a value.
template <typename ReadOperand>
inline CorContentToken read_content_token(std::span<const uint8_t> bytes, size_t& cursor, ReadOperand&& read_operand) {
    skip_content_space_and_comments(bytes, cursor);
    CorContentToken token{CorContentTokenKind::end, cursor, cursor};
    if (cursor >= bytes.size()) return token;
    const uint8_t first = bytes[cursor];
    if (can_start_operand(first)) {
        const CorByteSpan span{bytes.data(), bytes.data() + bytes.size()};
        // At an operand's first byte a value fails to read only for a dictionary never closed,
        // which takes the rest of the content with it.
        token.kind = read_operand(span, cursor, token.start) ? CorContentTokenKind::operand
                                                              : CorContentTokenKind::unreadable;
        if (cursor == token.start) ++cursor;
    } else if (is_content_delimiter(first)) {
        token.kind = CorContentTokenKind::stray;
        ++cursor;
    } else {
        token.kind = CorContentTokenKind::keyword;
        cursor = content_keyword_end(bytes, cursor);
    }
    token.end = cursor;
    return token;
}

// Reads the token after `cursor` and leaves the cursor after it. An operand is read into the
// value that `slot(start)` gives, `start` being the offset of its first byte: the caller picks
// the value, so that the buffers it already holds are reused.
template <typename Slot>
inline CorContentToken next_content_token(std::span<const uint8_t> bytes, size_t& cursor, Slot&& slot) {
    return read_content_token(bytes, cursor, [&slot](const CorByteSpan& span, size_t& at, size_t start) {
        return parse_value(span, at, slot(start));
    });
}

// The same token with its operand stepped over, not read (see skip_value): for a reader that
// needs only the operators and where each token stands.
inline CorContentToken skip_content_token(std::span<const uint8_t> bytes, size_t& cursor) {
    return read_content_token(bytes, cursor,
                              [](const CorByteSpan& span, size_t& at, size_t) { return skip_value(span, at); });
}

}  // namespace CorExtract
