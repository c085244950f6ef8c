// Codespace ranges of a CMap stream, read from every "begincodespacerange" block.
#include "fonts/codespace_ranges.h"

#include <algorithm>
#include <tuple>

#include "core/object_text.h"

namespace CorExtract {
namespace {

// Codes are at most four bytes wide.
constexpr size_t kMaxCodeBytes = 4;

bool is_codespace_whitespace(uint8_t byte) { return byte == ' ' || (byte >= 9 && byte <= 13); }

bool ends_regular_token(uint8_t byte) {
    switch (byte) {
        case '%':
        case '<':
        case '>':
        case '[':
        case ']':
            return true;
        default:
            return is_codespace_whitespace(byte);
    }
}

int hex_digit_value(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

bool is_hex_token(std::string_view token) {
    return token.size() >= 2 && token.front() == '<' && token.back() == '>' && token != "<<" && token != ">>";
}

bool read_positive_count(std::string_view token, int32_t& count) {
    size_t end = 0;
    count = parse_int(token, &end);
    return end > 0 && end == token.size() && count > 0;
}

uint32_t read_big_endian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (const uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace

std::vector<std::string_view> tokenize_codespace(std::string_view text) {
    std::vector<std::string_view> tokens;
    const size_t n = text.size();
    size_t p = 0;
    while (p < n && tokens.size() < kMaxCodespaceTokens) {
        const auto byte = static_cast<uint8_t>(text[p]);
        if (is_codespace_whitespace(byte)) {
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
            // An unterminated hex string ends the stream.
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
        } else {
            // Parentheses are ordinary bytes here: codespace blocks hold no strings.
            size_t q = p;
            while (q < n && !ends_regular_token(static_cast<uint8_t>(text[q]))) ++q;
            tokens.push_back(text.substr(p, q - p));
            p = q;
        }
    }
    return tokens;
}

bool decode_codespace_hex(std::string_view token, std::vector<uint8_t>& out) {
    out.clear();
    if (!is_hex_token(token)) return false;
    int pending = -1;
    for (const char c : token.substr(1, token.size() - 2)) {
        const auto byte = static_cast<uint8_t>(c);
        if (is_codespace_whitespace(byte)) continue;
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

CorCodeSpaceRanges parse_codespace_ranges(std::string_view bytes) {
    CorCodeSpaceRanges ranges;
    const std::vector<std::string_view> tokens = tokenize_codespace(bytes);
    const size_t n = tokens.size();
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
    size_t i = 0;
    while (i < n && ranges.size() < kMaxCodespaceRanges) {
        int32_t count = 0;
        if (i == 0 || tokens[i] != "begincodespacerange" || !read_positive_count(tokens[i - 1], count)) {
            ++i;
            continue;
        }
        // Only the declared count bounds the block (the end keyword is not consulted); the
        // token list bounds it in turn.
        size_t k = i + 1;
        for (int32_t pair = 0; pair < count && k < n && ranges.size() < kMaxCodespaceRanges; ++pair) {
            while (k < n && !is_hex_token(tokens[k])) ++k;
            if (k + 1 >= n) break;
            if (decode_codespace_hex(tokens[k], low) && decode_codespace_hex(tokens[k + 1], high) &&
                low.size() == high.size() && low.size() <= kMaxCodeBytes) {
                ranges.push_back({static_cast<int32_t>(low.size()), read_big_endian(low), read_big_endian(high)});
            }
            k += 2;
        }
        i = std::max(k, i + 1);
    }
    std::sort(ranges.begin(), ranges.end(), [](const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
        return std::tuple(-a.byte_count, a.low, a.high) < std::tuple(-b.byte_count, b.low, b.high);
    });
    return ranges;
}

}  // namespace CorExtract
