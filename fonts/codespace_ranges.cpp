// Codespace ranges of a CMap stream, read from every "begincodespacerange" block.
#include "fonts/codespace_ranges.h"

#include <algorithm>
#include <tuple>

#include "core/object_text.h"
#include "fonts/cmap_tokens.h"

namespace CorExtract {
namespace {

// Codes are at most four bytes wide.
constexpr size_t kMaxCodeBytes = 4;

// True only when parse_int read the whole token (end equals its size) and the value is positive,
// so "0", "-2" and "4x" all fail.
bool read_positive_count(std::string_view token, int32_t& count) {
    size_t end = 0;
    count = parse_int(token, &end);
    return end > 0 && end == token.size() && count > 0;
}

// Folds the bytes big-endian: <01 02> gives 0x0102; callers pass at most kMaxCodeBytes bytes, so
// nothing shifts out.
uint32_t read_big_endian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (const uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

// Negating byte_count puts wider ranges first (a two-byte range before any one-byte one), then
// orders by low and high.
bool comes_before(const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
    return std::tuple(-a.byte_count, a.low, a.high) < std::tuple(-b.byte_count, b.low, b.high);
}

bool same_range(const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
    return a.byte_count == b.byte_count && a.low == b.low && a.high == b.high;
}

}  // namespace

std::vector<std::string_view> tokenize_codespace(std::string_view text) {
    // Codespace blocks hold no literal strings: parentheses are ordinary bytes here.
    return tokenize_cmap_text(text, kMaxCodespaceTokens, false, 0);
}

bool decode_codespace_hex(std::string_view token, std::vector<uint8_t>& out) { return decode_hex_token(token, out); }

CorCodeSpaceRanges parse_codespace_ranges(std::string_view bytes) {
    CorCodeSpaceRanges ranges;
    const std::vector<std::string_view> tokens = tokenize_codespace(bytes);
    const size_t n = tokens.size();
    std::vector<uint8_t> low;
    std::vector<uint8_t> high;
    size_t i = 0;
    while (i < n && ranges.size() < kMaxCodespaceRanges) {
        int32_t count = 0;
        // The declared count is the token just before the keyword; the i == 0 test keeps tokens[i
        // - 1] in bounds.
        if (i == 0 || tokens[i] != "begincodespacerange" || !read_positive_count(tokens[i - 1], count)) {
            ++i;
            continue;
        }
        // Only the declared count bounds the block (the end keyword is not consulted); the
        // token list bounds it in turn.
        size_t k = i + 1;
        for (int32_t pair = 0; pair < count && k < n && ranges.size() < kMaxCodespaceRanges; ++pair) {
            while (k < n && !is_hex_string_token(tokens[k])) ++k;
            if (k + 1 >= n) break;
            // A pair whose sides fail to decode, differ in width or exceed four bytes is dropped
            // but still uses up two tokens.
            if (decode_codespace_hex(tokens[k], low) && decode_codespace_hex(tokens[k + 1], high) &&
                low.size() == high.size() && low.size() <= kMaxCodeBytes) {
                ranges.push_back({static_cast<int32_t>(low.size()), read_big_endian(low), read_big_endian(high)});
            }
            k += 2;
        }
        i = std::max(k, i + 1);
    }
    std::sort(ranges.begin(), ranges.end(), comes_before);
    return ranges;
}

CorCodeSpaceRanges merge_codespace_ranges(const CorCodeSpaceRanges& base, const CorCodeSpaceRanges& own) {
    // The base's ranges are taken first, so when both together pass kMaxCodespaceRanges it is the
    // CMap's own ranges that are cut.
    CorCodeSpaceRanges ranges(base.begin(), base.begin() + std::min(base.size(), kMaxCodespaceRanges));
    const size_t room = kMaxCodespaceRanges - ranges.size();
    ranges.insert(ranges.end(), own.begin(), own.begin() + std::min(own.size(), room));
    std::sort(ranges.begin(), ranges.end(), comes_before);
    // std::unique removes only adjacent repeats, which is why it runs after the sort.
    ranges.erase(std::unique(ranges.begin(), ranges.end(), same_range), ranges.end());
    return ranges;
}

}  // namespace CorExtract
