/*
 * Checks that parse_codespace_ranges reads counted begincodespacerange pairs into sorted
 * CorCodeSpaceRanges, and checks its string-free tokenizer and its hex decoder. as_tuples flattens
 * each range to (byte_count, low, high) so the table's expected order can be compared directly.
 */
#include "fonts/codespace_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace CorExtract {
namespace {

using RangeTuple = std::tuple<int32_t, uint32_t, uint32_t>;

std::vector<RangeTuple> as_tuples(const CorCodeSpaceRanges& ranges) {
    std::vector<RangeTuple> out;
    for (const CorCodeSpaceRange& range : ranges) out.emplace_back(range.byte_count, range.low, range.high);
    return out;
}

struct CodespaceCase {
    const char* text;
    std::vector<RangeTuple> expected;
};

// The rows show that ranges are sorted by byte count, wider first, then by low bound. Bounds of
// unequal width, or wider than four bytes, are dropped. Reversed bounds and duplicate ranges are
// kept. "<0> <F>" pads to 0x00 and 0xF0. A missing, non-numeric or non-positive count yields
// nothing, and a non-hex token inside a block is skipped.
TEST(ParseCodespaceRanges, ReadsCountedPairsAndSortsThem) {
    const CodespaceCase cases[] = {
        {"", {}},
        {"1 begincodespacerange <00> <FF> endcodespacerange", {{1, 0x00, 0xFF}}},
        {"2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange", {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}}},
        {"1 begincodespacerange <8000> <FFFF> endcodespacerange 1 begincodespacerange <0000> <7FFF> endcodespacerange",
         {{2, 0x0000, 0x7FFF}, {2, 0x8000, 0xFFFF}}},
        // Only the count bounds a block: later hex tokens become further pairs.
        {"2 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfchar <0001> <0041> endbfchar",
         {{2, 0x0000, 0xFFFF}, {2, 0x0001, 0x0041}}},
        {"1 begincodespacerange <0000> <FF> endcodespacerange", {}},
        {"1 begincodespacerange <0000000000> <00000000FF> endcodespacerange", {}},
        {"1 begincodespacerange <FFFF> <0000> endcodespacerange", {{2, 0xFFFF, 0x0000}}},
        {"1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange", {{4, 0, 0xFFFFFFFF}}},
        {"1 begincodespacerange <0> <F> endcodespacerange", {{1, 0x00, 0xF0}}},
        {"1 begincodespacerange <00 00> <FF FF> endcodespacerange", {{2, 0x0000, 0xFFFF}}},
        {"0 begincodespacerange <00> <FF> endcodespacerange", {}},
        {"-1 begincodespacerange <00> <FF> endcodespacerange", {}},
        {"one begincodespacerange <00> <FF> endcodespacerange", {}},
        {"begincodespacerange <00> <FF> endcodespacerange", {}},
        {"1 begincodespacerange (x) <00> <FF> endcodespacerange", {{1, 0x00, 0xFF}}},
        {"% 1 begincodespacerange <00> <FF> endcodespacerange\n", {}},
        // A bad pair still uses up one of the count.
        {"2 begincodespacerange <0G> <FF> <00> <FF> <01> <02> endcodespacerange", {{1, 0x00, 0xFF}}},
        {"3 begincodespacerange <00> <FF> <0000", {{1, 0x00, 0xFF}}},
        {"2147483647 begincodespacerange <00> <FF>", {{1, 0x00, 0xFF}}},
        {"2 begincodespacerange <00> <FF> <00> <FF> endcodespacerange", {{1, 0x00, 0xFF}, {1, 0x00, 0xFF}}},
    };
    for (const CodespaceCase& c : cases) EXPECT_EQ(as_tuples(parse_codespace_ranges(std::string_view(c.text))), c.expected) << c.text;
}

// The count claims 2,147,483,647 pairs and 100,000 are supplied, yet the result stops at
// kMaxCodespaceRanges.
TEST(ParseCodespaceRanges, HostileCountsStayBounded) {
    std::string text = "2147483647 begincodespacerange ";
    for (int i = 0; i < 100000; ++i) text += "<00> <FF> ";
    EXPECT_EQ(parse_codespace_ranges(text).size(), kMaxCodespaceRanges);
}

// Parentheses are not delimiters here, so "(a b)" splits only at the space; '%' still starts a
// comment and an unterminated '<' still ends the list.
TEST(TokenizeCodespace, HasNoStringTokens) {
    const std::pair<std::string, std::vector<std::string_view>> cases[] = {
        {"(a b)", {"(a", "b)"}},
        {"<<>>[<01>] > x%c\ny", {"<<", ">>", "[", "<01>", "]", "x", "y"}},
        {"a <01", {"a"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokenize_codespace(text), expected) << text;
}

// A single digit is padded to a full byte (0x00), and white space between digits is skipped; every
// failure leaves out empty.
TEST(DecodeCodespaceHex, DigitsWithWhitespace) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(decode_codespace_hex("<0>", out));
    EXPECT_EQ(out, std::vector<uint8_t>{0x00});
    EXPECT_TRUE(decode_codespace_hex("<00\t01>", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x01}));
    for (const char* token : {"<>", "<< >>", "<<", "<0x>", "(00)", "<"}) {
        EXPECT_FALSE(decode_codespace_hex(token, out)) << token;
        EXPECT_TRUE(out.empty()) << token;
    }
}

}  // namespace
}  // namespace CorExtract
