// References ("N G R") written in object text, found by one pass over the text that skips
// strings and comments: what a dictionary, an array or a content stream refers to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"

namespace CorExtract {

namespace reference_scan_detail {

inline bool is_token_byte(char byte) {
    const auto b = static_cast<uint8_t>(byte);
    return !is_pdf_whitespace(b) && !is_pdf_delimiter(b);
}

inline bool is_unsigned_integer(std::string_view token) {
    if (token.empty() || token.size() > 10) return false;
    for (const char c : token) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The last tokens seen, enough to recognise "/Key N G R".
struct TokenWindow {
    std::string_view tokens[4];
    bool names[4] = {false, false, false, false};

    void push(std::string_view token, bool name) {
        for (int i = 0; i < 3; ++i) {
            tokens[i] = tokens[i + 1];
            names[i] = names[i + 1];
        }
        tokens[3] = token;
        names[3] = name;
    }
    void reset() { push({}, false); }
};

}  // namespace reference_scan_detail

// Calls found(number, key) for each reference in the text, `key` being the name written right
// before it ("" when none is); inside a string a reference is only text. With
// `array_items_only` the text starts with an array and only its own items count: the scan ends
// at the array's close, and references inside arrays or dictionaries nested in it are passed
// over.
template <typename Found>
void scan_references(std::string_view text, Found found, bool array_items_only = false) {
    using namespace reference_scan_detail;
    TokenWindow window;
    const size_t end = text.size();
    size_t depth = 0;  // arrays and dictionaries open around the scan
    size_t i = 0;
    while (i < end) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (is_pdf_whitespace(byte)) {
            ++i;
        } else if (byte == '%') {
            while (i < end && text[i] != '\r' && text[i] != '\n') ++i;
        } else if (byte == '(') {
            // A literal string: balanced parentheses, backslash escapes.
            size_t parens = 0;
            for (; i < end; ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '(') {
                    ++parens;
                } else if (text[i] == ')' && --parens == 0) {
                    ++i;
                    break;
                }
            }
            window.reset();
        } else if ((byte == '<' || byte == '>') && i + 1 < end && text[i + 1] == static_cast<char>(byte)) {
            i += 2;
            if (byte == '<') {
                ++depth;
            } else if (depth > 0 && --depth == 0 && array_items_only) {
                return;
            }
            window.reset();
        } else if (byte == '<') {
            while (i < end && text[i] != '>') ++i;
            ++i;
            window.reset();
        } else if (byte == '/') {
            const size_t start = ++i;
            while (i < end && is_token_byte(text[i])) ++i;
            window.push(text.substr(start, i - start), true);
        } else if (is_pdf_delimiter(byte)) {
            ++i;
            if (byte == '[') {
                ++depth;
            } else if (byte == ']' && depth > 0 && --depth == 0 && array_items_only) {
                return;
            }
            window.reset();
        } else {
            const size_t start = i;
            while (i < end && is_token_byte(text[i])) ++i;
            const std::string_view token = text.substr(start, i - start);
            if (token == "R" && !window.names[2] && !window.names[3] && is_unsigned_integer(window.tokens[2]) &&
                is_unsigned_integer(window.tokens[3])) {
                const int32_t number = parse_int(window.tokens[2]);
                if (number > 0 && (!array_items_only || depth == 1)) {
                    found(number, window.names[1] ? window.tokens[1] : std::string_view());
                }
                window.reset();
                continue;
            }
            window.push(token, false);
        }
    }
}

}  // namespace CorExtract
