#include "edit/write/object_references.h"

#include <string>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

bool is_space(uint8_t byte) { return byte == 0 || is_text_whitespace(byte); }

bool is_unsigned_integer(std::string_view token) {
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

// Walks the text's tokens once; calls found(number, key) for each reference, `key` being the
// name right before it ("" when none is).
template <typename Found>
void walk_references(std::string_view text, Found found) {
    TokenWindow window;
    const size_t end = text.size();
    size_t i = 0;
    while (i < end) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (is_space(byte)) {
            ++i;
        } else if (byte == '%') {
            while (i < end && text[i] != '\r' && text[i] != '\n') ++i;
        } else if (byte == '(') {
            // A literal string: balanced parentheses, backslash escapes.
            size_t depth = 0;
            for (; i < end; ++i) {
                if (text[i] == '\\') {
                    ++i;
                } else if (text[i] == '(') {
                    ++depth;
                } else if (text[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            window.reset();
        } else if (byte == '<' && i + 1 < end && text[i + 1] == '<') {
            i += 2;
            window.reset();
        } else if (byte == '<') {
            while (i < end && text[i] != '>') ++i;
            ++i;
            window.reset();
        } else if (byte == '/') {
            const size_t start = ++i;
            while (i < end && !is_space(static_cast<uint8_t>(text[i])) && !is_pdf_delimiter(static_cast<uint8_t>(text[i]))) ++i;
            window.push(text.substr(start, i - start), true);
        } else if (is_pdf_delimiter(byte)) {
            ++i;
            window.reset();
        } else {
            const size_t start = i;
            while (i < end && !is_space(static_cast<uint8_t>(text[i])) && !is_pdf_delimiter(static_cast<uint8_t>(text[i]))) ++i;
            const std::string_view token = text.substr(start, i - start);
            if (token == "R" && !window.names[2] && !window.names[3] && is_unsigned_integer(window.tokens[2]) &&
                is_unsigned_integer(window.tokens[3])) {
                const int32_t number = parse_int(window.tokens[2]);
                if (number > 0) found(number, window.names[1] ? window.tokens[1] : std::string_view());
                window.reset();
                continue;
            }
            window.push(token, false);
        }
    }
}

}  // namespace

void append_references(std::string_view text, std::vector<int32_t>& out) {
    walk_references(text, [&out](int32_t number, std::string_view) { out.push_back(number); });
}

void append_replacement_text_references(std::string_view text, std::vector<int32_t>& out) {
    walk_references(text, [&out](int32_t number, std::string_view key) {
        if (key.empty()) return;
        const std::string name = decode_name_escapes(key);
        if (name == "ActualText" || name == "Alt" || name == "E") out.push_back(number);
    });
}

}  // namespace CorExtract
