#include "fonts/cmap_tokens.h"

#include <algorithm>
#include <array>

namespace CorExtract {

namespace {

bool ends_regular_token(uint8_t byte, bool literal_strings) {
    switch (byte) {
        case '(':
        case ')':
            return literal_strings;
        case '%':
        case '<':
        case '>':
        case '[':
        case ']':
            return true;
        default:
            return is_pdf_whitespace(byte);
    }
}

// The operators of a CMap's blocks. None is the start of another.
constexpr std::array<std::string_view, 17> kCMapOperators = {
    "begincmap",        "endcmap",           "usecmap",          "begincodespacerange", "endcodespacerange",
    "beginbfchar",      "endbfchar",         "beginbfrange",     "endbfrange",          "begincidchar",
    "endcidchar",       "begincidrange",     "endcidrange",      "beginnotdefchar",     "endnotdefchar",
    "beginnotdefrange", "endnotdefrange",
};

// Some producers write a CMap with no space after an operator ("endcodespacerange4 beginbfchar",
// "endbfcharendcmap"); other readers still take the operator there, and so does this one: a
// regular token that starts with an operator and goes on ends after the operator, and what
// follows is read as the next token. Names ("/begincmapX") and every other token stay whole.
size_t glued_operator_length(std::string_view token) {
    // Every operator starts with "begin", "end" or "use" and is 7 bytes or longer: most tokens
    // (numbers, def, dict) are passed at once.
    constexpr size_t kShortestOperator = 7;
    if (token.size() <= kShortestOperator || (token[0] != 'b' && token[0] != 'e' && token[0] != 'u')) return token.size();
    for (const std::string_view name : kCMapOperators) {
        if (token.size() > name.size() && token.starts_with(name)) return name.size();
    }
    return token.size();
}

// End of a literal string token that starts at "(" at start: after the byte that closes it,
// at the end of the text, or once max_bytes are covered.
size_t literal_token_end(std::string_view text, size_t start, size_t max_bytes) {
    const size_t limit = std::min(text.size(), start + max_bytes);
    size_t depth = 1;
    size_t q = start + 1;
    while (q < limit) {
        const char c = text[q];
        if (c == '\\') {
            q += 2;
            continue;
        }
        ++q;
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            break;
        }
    }
    return std::min(q, limit);
}

}  // namespace

bool is_hex_string_token(std::string_view token) {
    return token.size() >= 2 && token.front() == '<' && token.back() == '>' && token != "<<" && token != ">>";
}

std::vector<std::string_view> tokenize_cmap_text(std::string_view text, size_t max_tokens, bool literal_strings,
                                                 size_t max_literal_bytes) {
    std::vector<std::string_view> tokens;
    const size_t n = text.size();
    size_t p = 0;
    while (p < n && tokens.size() < max_tokens) {
        const auto byte = static_cast<uint8_t>(text[p]);
        if (is_pdf_whitespace(byte)) {
            ++p;
        } else if (byte == '%') {
            p = text.find_first_of("\r\n", p);
            if (p == std::string_view::npos) p = n;
        } else if (byte == '[' || byte == ']') {
            tokens.push_back(text.substr(p, 1));
            ++p;
        } else if (byte == '<') {
            if (p + 1 < n && text[p + 1] == '<') {
                tokens.push_back(text.substr(p, 2));
                p += 2;
                continue;
            }
            // An unterminated hex string ends the stream: nothing after it can be trusted.
            const size_t close = text.find('>', p + 1);
            if (close == std::string_view::npos) break;
            tokens.push_back(text.substr(p, close - p + 1));
            p = close + 1;
        } else if (byte == '>') {
            if (p + 1 < n && text[p + 1] == '>') {
                tokens.push_back(text.substr(p, 2));
                p += 2;
            } else {
                ++p;
            }
        } else if (literal_strings && byte == '(') {
            const size_t end = literal_token_end(text, p, max_literal_bytes);
            tokens.push_back(text.substr(p, end - p));
            p = end;
        } else if (literal_strings && byte == ')') {
            ++p;
        } else {
            size_t q = p;
            while (q < n && !ends_regular_token(static_cast<uint8_t>(text[q]), literal_strings)) ++q;
            const std::string_view token = text.substr(p, q - p);
            const size_t length = byte == '/' ? token.size() : glued_operator_length(token);
            tokens.push_back(token.substr(0, length));
            p += length;
        }
    }
    return tokens;
}

bool decode_hex_token(std::string_view token, std::vector<uint8_t>& out) {
    out.clear();
    if (!is_hex_string_token(token)) return false;
    int pending = -1;
    for (const char c : token.substr(1, token.size() - 2)) {
        const auto byte = static_cast<uint8_t>(c);
        if (is_pdf_whitespace(byte)) continue;
        const int digit = hex_digit_value(byte);
        if (digit < 0) {
            out.clear();
            return false;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            out.push_back(static_cast<uint8_t>((pending << 4) | digit));
            pending = -1;
        }
    }
    if (pending >= 0) out.push_back(static_cast<uint8_t>(pending << 4));
    return !out.empty();
}

}  // namespace CorExtract
