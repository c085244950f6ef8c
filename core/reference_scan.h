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

}  // namespace reference_scan_detail

// Calls found(number, key) for each reference in the text that names an object, `key` being
// the name written right before it ("" when none is); inside a string a reference is only text.
// Each reference is read by read_reference, the reading every key lookup and array of
// references uses, so the scan finds every reference those readers follow. With
// `array_items_only` the text starts with an array and only its own items count: the scan ends
// at the array's close, and references inside arrays or dictionaries nested in it are passed
// over.
template <typename Found>
void scan_references(std::string_view text, Found found, bool array_items_only = false) {
    using namespace reference_scan_detail;
    const size_t end = text.size();
    constexpr size_t kNone = std::string_view::npos;
    size_t depth = 0;            // arrays and dictionaries open around the scan
    std::string_view key;        // the name token just read, when the last token was one
    // Where the last two regular tokens start, when nothing but white space and comments stood
    // between them and what follows: a reference's N and G when an R comes next. Each token is
    // read once; read_reference reads the three again only at an R.
    size_t before_last = kNone;
    size_t last = kNone;
    std::string_view key_before;  // the name that stood right before each of them, if any
    std::string_view key_last;
    size_t i = 0;
    while (i < end) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (is_pdf_whitespace(byte)) {
            ++i;
            continue;
        }
        if (byte == '%') {
            // A comment separates tokens without being one: a name before it still stands
            // right before what follows it.
            while (i < end && text[i] != '\r' && text[i] != '\n') ++i;
            continue;
        }
        std::string_view name;
        size_t token = kNone;
        if (byte == '(') {
            skip_literal_string(text, i, end);
        } else if ((byte == '<' || byte == '>') && i + 1 < end && text[i + 1] == static_cast<char>(byte)) {
            i += 2;
            if (byte == '<') {
                ++depth;
            } else if (depth > 0 && --depth == 0 && array_items_only) {
                return;
            }
        } else if (byte == '<') {
            while (i < end && text[i] != '>') ++i;
            ++i;
        } else if (byte == '/') {
            const size_t start = ++i;
            while (i < end && is_token_byte(text[i])) ++i;
            name = text.substr(start, i - start);
        } else if (is_pdf_delimiter(byte)) {
            ++i;
            if (byte == '[') {
                ++depth;
            } else if (byte == ']' && depth > 0 && --depth == 0 && array_items_only) {
                return;
            }
        } else {
            token = i;
            while (i < end && is_token_byte(text[i])) ++i;
            size_t at = before_last;
            int32_t number = 0;
            int32_t generation = 0;
            if (i - token == 1 && text[token] == 'R' && at != kNone && read_reference(text, at, number, generation) &&
                at == i) {
                if (number > 0 && (!array_items_only || depth == 1)) found(number, key_before);
                token = kNone;  // the reference is one value: its R starts none
            }
        }
        if (token == kNone) {
            before_last = kNone;
            last = kNone;
        } else {
            before_last = last;
            key_before = key_last;
            last = token;
            key_last = key;
        }
        key = name;
    }
}

}  // namespace CorExtract
