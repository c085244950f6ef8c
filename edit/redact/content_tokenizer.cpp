/*
 * Splits a content stream into tokens: operands (numbers, literal and hex strings, names, arrays,
 * dictionaries) and operator keywords. Each call starts at a byte position and returns or advances
 * to where the next token begins. next_content_token skips white space and comments and tries
 * parse_content_operand. Failing that, it takes a delimiter alone or a run of regular bytes as an
 * operator. Arrays recurse through parse_operand_at_depth with a growing depth, so nesting and
 * item counts stay bounded. Every reader clamps its end to the content size and stops there on
 * unterminated input.
 */
#include "edit/redact/content_tokenizer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/dictionary_tokenizer.h"
#include "core/hex_digits.h"

namespace CorExtract {

namespace {

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Regular bytes are neither white space nor delimiters; they make up names and operator keywords.
bool is_regular(uint8_t byte) { return !is_pdf_whitespace(byte) && !is_pdf_delimiter(byte); }

// Skips white space and comments; a comment runs up to, not including, the next CR or LF.
size_t skip_space_and_comments(std::span<const uint8_t> content, size_t position, size_t end) {
    while (position < end) {
        const uint8_t byte = content[position];
        if (is_pdf_whitespace(byte)) {
            ++position;
        } else if (byte == '%') {
            while (position < end && content[position] != '\r' && content[position] != '\n') ++position;
        } else {
            break;
        }
    }
    return position;
}

// An optional sign, then the longest run of digits and points; the value is the longest prefix
// of that run that reads as a decimal number (1.2.3 reads as 1.2, a lone sign or point as 0).
double parse_number(std::span<const uint8_t> content, size_t& position, size_t end) {
    bool negative = false;
    if (content[position] == '+' || content[position] == '-') {
        negative = content[position] == '-';
        ++position;
    }
    const size_t start = position;
    size_t value_end = start;
    bool seen_point = false;
    bool prefix_open = true;  // still inside the part that reads as one number
    // Trace of "1.2.3": value_end follows "1", ".", "2"; the second point closes the prefix before
    // advancing, so position passes all five bytes but the value is read from "1.2".
    while (position < end && (is_digit(content[position]) || content[position] == '.')) {
        if (content[position] == '.') {
            if (seen_point) prefix_open = false;
            seen_point = true;
        }
        ++position;
        if (prefix_open) value_end = position;
    }
    // A lone sign or point reads as 0, without a sign.
    if (value_end == start || (value_end == start + 1 && content[start] == '.')) return 0.0;
    double value = 0;
    {
        const char* first = reinterpret_cast<const char*>(content.data() + start);
        const char* last = reinterpret_cast<const char*>(content.data() + value_end);
        // from_chars reads with a point whatever the process locale. A run without digits (".")
        // reads as nothing, which leaves 0.
        const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
        // from_chars leaves value untouched on out of range, so it is set here: a nonzero integer
        // digit means overflow (infinity), while only leading zeros before the point, as in
        // "0.000…01", means underflow (0).
        if (result.ec == std::errc::result_out_of_range) {
            // Beyond the double range: only digits far too many to be a real coordinate get here.
            bool any_nonzero = false;
            bool before_point = true;
            size_t integer_digits = 0;
            for (const char* c = first; c < last; ++c) {
                if (*c == '.') before_point = false;
                else if (before_point && (integer_digits > 0 || *c != '0')) ++integer_digits;
                if (*c >= '1' && *c <= '9') any_nonzero = true;
            }
            value = any_nonzero && integer_digits > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
    return negative ? -value : value;
}

// Skips a nested array too deep to be kept, through its matching "]" (strings and dictionaries
// are skipped whole, so brackets inside them do not count).
void skip_array_bytes(std::span<const uint8_t> content, size_t& position, size_t end) {
    // Entered at the opening "["; for "[[1]]" depth goes 1, 2, back to 1, then 0 at the last "]",
    // leaving position just past it. Unterminated input runs to end.
    size_t depth = 0;
    while (position < end) {
        const uint8_t byte = content[position];
        if (byte == '(') {
            // The string reader consumes through the closing parenthesis, so parentheses and
            // brackets inside it are not counted.
            parse_literal_string_token(content, position, end);
        } else if (byte == '<' && position + 1 < end && content[position + 1] == '<') {
            read_raw_dictionary_token(content, position, end);
        } else if (byte == '<') {
            parse_hex_string_token(content, position, end);
        } else if (byte == '%') {
            position = skip_space_and_comments(content, position, end);
        } else {
            ++position;
            if (byte == '[') ++depth;
            if (byte == ']' && (depth == 0 || --depth == 0)) return;
        }
    }
}

bool parse_operand_at_depth(std::span<const uint8_t> content, size_t& position, size_t end, CorContentToken& token,
                            int32_t depth);

// Reads from "[" up to its matching "]" or the end of the content; depth is the nesting level of
// this array.
std::vector<CorContentToken> parse_array_at_depth(std::span<const uint8_t> content, size_t& position, size_t end,
                                                  int32_t depth) {
    std::vector<CorContentToken> items;
    ++position;  // the "["
    while (true) {
        position = skip_space_and_comments(content, position, end);
        if (position >= end) break;
        if (content[position] == ']') {
            ++position;
            break;
        }
        // A nested array at the depth limit is passed over entirely and adds no item, so the kept
        // tree never goes deeper than kMaxContentArrayDepth.
        if (content[position] == '[' && depth + 1 >= kMaxContentArrayDepth) {
            skip_array_bytes(content, position, end);
            continue;
        }
        const size_t before = position;
        CorContentToken item;
        if (!parse_operand_at_depth(content, position, end, item, depth + 1)) {
            // A keyword or a stray delimiter: passed over byte by byte; what the failed read already
            // passed (an unterminated dictionary runs to the end) is not read again.
            if (position <= before) position = before + 1;
            continue;
        }
        // Guards the loop against a read that succeeds without moving, which would otherwise
        // repeat forever.
        if (position == before) ++position;
        // Items past the cap are still parsed, so position moves past them, but they are dropped.
        if (items.size() < kMaxContentArrayItems) items.push_back(std::move(item));
    }
    return items;
}

bool parse_operand_at_depth(std::span<const uint8_t> content, size_t& position, size_t end, CorContentToken& token,
                            int32_t depth) {
    // The clamp keeps every index below the span's size even when the caller's end is larger.
    end = std::min(end, content.size());
    position = skip_space_and_comments(content, position, end);
    if (position >= end) return false;
    const uint8_t byte = content[position];
    if (byte == '(') {
        reset_content_token(token);
        token.kind = kContentTokenString;
        token.bytes = parse_literal_string_token(content, position, end);
        return true;
    }
    if (byte == '<' && position + 1 < end && content[position + 1] == '<') {
        reset_content_token(token);
        token.dict_text = read_raw_dictionary_token(content, position, end);
        // An unterminated dictionary yields empty text and has left position at end; it counts as
        // no operand.
        if (token.dict_text.empty()) return false;
        token.kind = kContentTokenDictionary;
        return true;
    }
    if (byte == '<') {
        reset_content_token(token);
        token.kind = kContentTokenString;
        token.bytes = parse_hex_string_token(content, position, end);
        return true;
    }
    if (byte == '/') {
        reset_content_token(token);
        token.kind = kContentTokenName;
        // The name is stored as its raw bytes after the slash, up to the first white space or
        // delimiter.
        const size_t start = ++position;
        while (position < end && is_regular(content[position])) ++position;
        token.name.assign(reinterpret_cast<const char*>(content.data() + start), position - start);
        return true;
    }
    if (byte == '[') {
        reset_content_token(token);
        token.kind = kContentTokenArray;
        token.items = parse_array_at_depth(content, position, end, depth);
        return true;
    }
    // A sign or point may start a number, so "-", "+" and "." alone read as the number 0.
    if (byte == '+' || byte == '-' || byte == '.' || is_digit(byte)) {
        reset_content_token(token);
        token.kind = kContentTokenNumber;
        token.number = parse_number(content, position, end);
        return true;
    }
    return false;
}

}  // namespace

// Every field is cleared so that a token reused across calls carries nothing over from an earlier
// read.
void reset_content_token(CorContentToken& token) {
    token.kind = kContentTokenNone;
    token.keyword.clear();
    token.number = 0;
    token.bytes.clear();
    token.name.clear();
    token.items.clear();
    token.dict_text.clear();
}

// Returns the position just after the token. If only white space or comments remain, the token's
// kind stays kContentTokenNone.
size_t next_content_token(std::span<const uint8_t> content, size_t position, size_t end, CorContentToken& token) {
    end = std::min(end, content.size());
    reset_content_token(token);
    position = skip_space_and_comments(content, position, end);
    if (position >= end) return position;
    size_t cursor = position;
    if (parse_content_operand(content, cursor, end, token)) return cursor;
    // An unterminated dictionary has consumed the rest of the content.
    if (cursor >= end) {
        reset_content_token(token);
        return end;
    }
    // A delimiter that no operand reader takes, such as ")", "]", ">" or "{", is stepped over
    // alone and leaves the token empty.
    if (is_pdf_delimiter(content[position])) return position + 1;
    // Otherwise the regular bytes from here form an operator keyword, for instance "BT", "T*" or
    // "'".
    size_t run_end = position;
    while (run_end < end && is_regular(content[run_end])) ++run_end;
    token.kind = kContentTokenOperator;
    token.keyword.assign(reinterpret_cast<const char*>(content.data() + position), run_end - position);
    return run_end;
}

bool parse_content_operand(std::span<const uint8_t> content, size_t& position, size_t end, CorContentToken& token) {
    return parse_operand_at_depth(content, position, end, token, 0);
}

// Returns the decoded bytes without the outer parentheses; an unterminated string runs to end.
std::vector<uint8_t> parse_literal_string_token(std::span<const uint8_t> content, size_t& position, size_t end) {
    end = std::min(end, content.size());
    std::vector<uint8_t> bytes;
    ++position;  // the "("
    // Unescaped parentheses nest: each "(" raises depth, and only the ")" that brings it to 0 ends
    // the string, so balanced inner pairs stay in the bytes.
    size_t depth = 1;
    while (position < end) {
        const uint8_t byte = content[position++];
        if (byte == '\\') {
            if (position >= end) {
                bytes.push_back('\\');  // a backslash that ends the content stays
                break;
            }
            const uint8_t escaped = content[position++];
            switch (escaped) {
                case '\n':
                    break;  // line continuation
                case '\r':
                    if (position < end && content[position] == '\n') ++position;
                    break;
                case 'n':
                    bytes.push_back('\n');
                    break;
                case 'r':
                    bytes.push_back('\r');
                    break;
                case 't':
                    bytes.push_back('\t');
                    break;
                case 'b':
                    bytes.push_back('\b');
                    break;
                case 'f':
                    bytes.push_back('\f');
                    break;
                default:
                    // An octal escape takes one to three digits, and only the low byte is kept:
                    // "\777" is 511, which stores 0xFF.
                    if (escaped >= '0' && escaped <= '7') {
                        uint32_t value = escaped - '0';
                        for (int digit = 1; digit < 3 && position < end && content[position] >= '0' &&
                                            content[position] <= '7';
                             ++digit) {
                            value = value * 8 + (content[position++] - '0');
                        }
                        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
                    } else {
                        bytes.push_back(escaped);  // ( ) \ and any other byte stand for themselves
                    }
                    break;
            }
            continue;
        }
        // A nested "(" or a ")" that does not close the string is kept as an ordinary byte.
        if (byte == '(') {
            ++depth;
        } else if (byte == ')' && --depth == 0) {
            break;
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// Bytes that are not hex digits, white space among them, are skipped. A missing ">" runs to end.
std::vector<uint8_t> parse_hex_string_token(std::span<const uint8_t> content, size_t& position, size_t end) {
    end = std::min(end, content.size());
    std::vector<uint8_t> bytes;
    ++position;  // the "<"
    int high = -1;
    while (position < end) {
        const uint8_t byte = content[position++];
        if (byte == '>') break;
        const int nibble = hex_digit_value(byte);
        if (nibble < 0) continue;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + nibble));
            high = -1;
        }
    }
    // An odd final digit is padded with 0: "<ABC>" gives the bytes 0xAB and 0xC0.
    if (high >= 0) bytes.push_back(static_cast<uint8_t>(high * 16));
    return bytes;
}

// Returns the dictionary's raw text, "<<" and ">>" included, and leaves position just past it;
// nested dictionaries are counted by depth.
std::string read_raw_dictionary_token(std::span<const uint8_t> content, size_t& position, size_t end) {
    end = std::min(end, content.size());
    const size_t start = position;
    position += 2;  // the "<<"
    size_t depth = 1;
    while (depth > 0 && position < end) {
        const uint8_t byte = content[position];
        // Comments and strings are skipped whole, so a ">>" or "<<" inside them does not change
        // the depth.
        if (byte == '%') {
            while (position < end && content[position] != '\r' && content[position] != '\n') ++position;
        } else if (byte == '(') {
            parse_literal_string_token(content, position, end);
        } else if (byte == '<' && position + 1 < end && content[position + 1] == '<') {
            ++depth;
            position += 2;
        } else if (byte == '<') {
            parse_hex_string_token(content, position, end);
        } else if (byte == '>' && position + 1 < end && content[position + 1] == '>') {
            --depth;
            position += 2;
        } else {
            ++position;
        }
    }
    // An unterminated dictionary returns empty text with position at end, which the callers read
    // as a failed operand.
    if (depth > 0) {
        position = end;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(content.data() + start), position - start);
}

}  // namespace CorExtract
