/*
 * Checks that parse_cmap turns bfchar, bfrange, cidchar and cidrange blocks into a
 * CorToUnicodeMap, and checks the token, string, code and destination helpers it rests on one by
 * one. Most parse behaviour is covered by a table of cases: each row pairs a stream text with the
 * entries it should yield, and make_map builds the expected map so that map equality decides the
 * result. Further tests cover usecmap merging with a built-in map, the CID offset and its int32
 * wrap, and the work and entry budgets that keep hostile streams bounded.
 */
#include "fonts/cmap_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fonts/builtin_cmaps.h"

namespace CorExtract {
namespace {

using Entries = std::vector<std::pair<int32_t, std::vector<int32_t>>>;

// Entries are applied in order through set, so a repeated code would keep its last values; an
// empty list gives the empty map that rows with no surviving entries expect.
CorToUnicodeMap make_map(const Entries& entries) {
    CorToUnicodeMap map;
    for (const auto& [code, values] : entries) map.set(code, values);
    return map;
}

// Concatenates unit times times, giving an empty string for zero; the reserve spares regrowth on
// the large hostile inputs built below, such as 200,000 copies of a usecmap phrase.
std::string repeated(std::string_view unit, size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// One table row; name is streamed into the failure message so a failing row can be told apart from
// its neighbours.
struct CMapCase {
    const char* name;
    std::string text;
    Entries expected;
};

// The rows show the block rules: a bad destination drops only its own entry, while a bad code,
// bound or range ends the whole block, and later blocks are still read. A count of 1 still admits
// four entries, while 0, a fraction or a count above 65535 lifts the limit. Odd-length
// destinations are padded with a zero byte in front: "(a\)b)" decodes to the bytes 61 29 62,
// padded to 00 61 29 62, which gives the units 0x61 and 0x2962.
TEST(ParseCMap, ReadsEntriesAndSkipsWhatIsMalformed) {
    // In the bfrange rows only the last unit is incremented, and not wrapped to 16 bits: <10FFFE>
    // pads to 0x0010 0xFFFE, then steps to 0xFFFF and 0x10000. The pair <DBFF DFFE> is U+10FFFE,
    // so code 3 would pass U+10FFFF and is dropped. Without endbfchar, the bfchar block keeps
    // reading and pairs <02> with <03>. Zero is kept only as a whole destination, and a code past
    // 0x7FFFFFFF ends its block even though leading zero bytes are allowed.
    const CMapCase cases[] = {
        {"empty input", "", {}},
        {"bfchar one and two code points",
         "2 beginbfchar <01> <0041> <02> <00410042> endbfchar",
         {{1, {0x41}}, {2, {0x41, 0x42}}}},
        {"bfrange single code point",
         "1 beginbfrange <0020> <0022> <0041> endbfrange",
         {{0x20, {0x41}}, {0x21, {0x42}}, {0x22, {0x43}}}},
        {"bfrange increments the last of several code points",
         "1 beginbfrange <01> <03> <00660066> endbfrange",
         {{1, {0x66, 0x66}}, {2, {0x66, 0x67}}, {3, {0x66, 0x68}}}},
        {"bfrange array shorter than the range",
         "1 beginbfrange <01> <03> [<0041> (B)] endbfrange",
         {{1, {0x41}}, {2, {0x42}}}},
        {"bfrange array: non-string elements use no code, extra elements are dropped",
         "1 beginbfrange <01> <02> [x <0041> <D800> <0043> <0044>] endbfrange 1 beginbfchar <05> <0045> endbfchar",
         {{1, {0x41}}, {5, {0x45}}}},
        {"odd destination is padded in front",
         "1 beginbfrange <0000> <0002> <10FFFE> endbfrange",
         {{0, {0x10, 0xFFFE}}, {1, {0x10, 0xFFFF}}, {2, {0x10, 0x10000}}}},
        {"range stops at the last Unicode scalar value",
         "1 beginbfrange <0001> <0003> <DBFF DFFE> endbfrange",
         {{1, {0x10FFFE}}, {2, {0x10FFFF}}}},
        {"range bound above 0xFFFF ends only its block",
         "1 beginbfrange <0000> <10000> <0041> endbfrange <05> <0042> 1 beginbfchar <06> <0043> endbfchar",
         {{6, {0x43}}}},
        {"backwards range ends its block",
         "2 beginbfrange <05> <01> <0041> <07> <07> <0042> endbfrange 1 beginbfchar <08> <0043> endbfchar",
         {{8, {0x43}}}},
        {"bfrange destination that is neither string nor array ends its block",
         "2 beginbfrange <01> <01> 65 <02> <02> <0042> endbfrange",
         {}},
        {"cidchar keeps negative CIDs", "1 begincidchar <0041> -5 endcidchar", {{0x41, {-5}}}},
        {"cidchar destination must be a whole number",
         "3 begincidchar <01> 1.5 <02> x7 <03> 7 endcidchar",
         {{3, {7}}}},
        {"ranges of three-byte codes are read as two-byte ones are",
         "2 begincidrange <8FA1A1> <8FA1A3> 100 <8140> <8141> 7 endcidrange",
         {{0x8FA1A1, {100}}, {0x8FA1A2, {101}}, {0x8FA1A3, {102}}, {0x8140, {7}}, {0x8141, {8}}}},
        {"cidrange with a malformed CID ends its block",
         "2 begincidrange <00> <01> abc <02> <03> 9 endcidrange",
         {}},
        {"surrogates and zero units",
         "5 beginbfchar <01> <D800> <02> <DC00> <03> <0000> <04> <00000041> <05> <00> endbfchar",
         {{3, {0}}, {5, {0}}}},
        {"code value bound ends the block; leading zero bytes are allowed",
         "2 beginbfchar <80000000> <0041> <01> <0041> endbfchar 1 beginbfchar <0000000041> <0042> endbfchar",
         {{0x41, {0x42}}}},
        {"unparsable code ends the block",
         "3 beginbfchar <01> <0041> <zz> <0042> <03> <0043> endbfchar 1 beginbfchar <04> <0044> endbfchar",
         {{1, {0x41}}, {4, {0x44}}}},
        {"declared count of 1 reads four entries",
         "1 beginbfchar <01> <41> <02> <42> <03> <43> <04> <44> <05> <45> <06> <46> endbfchar",
         {{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {4, {0x44}}}},
        {"count that is not a whole number allows many entries",
         "1.5 beginbfchar <01> <41> <02> <42> <03> <43> <04> <44> <05> <45> <06> <46> endbfchar",
         {{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {4, {0x44}}, {5, {0x45}}, {6, {0x46}}}},
        {"count of 0 allows many entries",
         "0 beginbfchar <01> <41> <02> <42> <03> <43> <04> <44> <05> <45> endbfchar",
         {{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {4, {0x44}}, {5, {0x45}}}},
        {"count above 65535 allows many entries",
         "70000 beginbfchar <01> <41> <02> <42> <03> <43> <04> <44> <05> <45> endbfchar",
         {{1, {0x41}}, {2, {0x42}}, {3, {0x43}}, {4, {0x44}}, {5, {0x45}}}},
        {"literal destinations", "2 beginbfchar <01> (\\101) <02> (a\\)b) endbfchar",
         {{1, {0x41}}, {2, {0x61, 0x2962}}}},
        {"unterminated hex string ends the stream",
         "1 beginbfchar <01> <0041> endbfchar 1 beginbfchar <02> <0042 endbfchar",
         {{1, {0x41}}}},
        {"missing end keyword takes later entries",
         "1 beginbfchar <01> <0041> 1 beginbfrange <02> <03> <0042> endbfrange",
         {{1, {0x41}}, {2, {0x03}}}},
        {"unterminated codespace block hides what follows",
         "1 begincodespacerange <00> <FF> 1 beginbfchar <01> <0041> endbfchar",
         {}},
        {"codespace block and header are passed over",
         "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
         "/CMapName /Test def\n1 begincodespacerange <00> <FF> endcodespacerange\n"
         "% 1 beginbfchar <02> <0042> endbfchar\n"
         "1 beginbfchar <01> <0041> endbfchar endcmap",
         {{1, {0x41}}}},
        {"later entries win",
         "2 beginbfchar <01> <0041> <01> <0042> endbfchar 1 beginbfrange <01> <01> <0043> endbfrange",
         {{1, {0x43}}}},
        {"16 suspicious bytes pass the binary guard",
         std::string(16, '\x80') + " 1 beginbfchar <01> <0041> endbfchar",
         {{1, {0x41}}}},
        {"17 suspicious bytes fail it", std::string(17, '\x80') + " 1 beginbfchar <01> <0041> endbfchar", {}},
        {"a stray parenthesis is skipped", "1 beginbfchar <01> ) <0041> endbfchar", {{1, {0x41}}}},
        // "<>" is a code without text (a cluster's further glyph), not a broken entry.
        {"empty destination maps to no text",
         "3 beginbfchar <01> <> <02> < > <03> <0041> endbfchar",
         {{1, {}}, {2, {}}, {3, {0x41}}}},
        {"empty destination of a range and in a range array",
         "2 beginbfrange <01> <02> <> <05> <06> [<> <0042>] endbfrange",
         {{1, {}}, {2, {}}, {5, {}}, {6, {0x42}}}},
        {"nothing after endcmap is read",
         "1 beginbfchar <01> <0041> endbfchar endcmap CMapName currentdict /CMap defineresource pop\n"
         "1 beginbfchar <01> <0058> endbfchar 1 beginbfrange <00> <FF> <0020> endbfrange",
         {{1, {0x41}}}},
        {"a block left open ends at endcmap", "2 beginbfchar <01> <0041> endcmap <02> <0042>", {{1, {0x41}}}},
        {"operators written without spaces after them",
         "1 begincodespacerange<00><FF>endcodespacerange2 beginbfchar<20> <00DC><41> <0061>endbfchar"
         "1 beginbfrange<30><31><0660>endbfrangeendcmap 1 beginbfchar <42> <0062> endbfchar",
         {{0x20, {0xDC}}, {0x41, {0x61}}, {0x30, {0x660}}, {0x31, {0x661}}}},
        {"usecmap after endcmap is not applied", "1 beginbfchar <01> <0041> endbfchar endcmap /Identity-H usecmap",
         {{1, {0x41}}}},
    };
    // Comparing whole maps catches both a missing entry and an extra one a malformed row might
    // leave behind.
    for (const CMapCase& c : cases) {
        EXPECT_EQ(parse_cmap(std::string_view(c.text)), make_map(c.expected)) << c.name;
    }
}

// Each code maps to the first CID plus its distance from the low bound: 0x00 gives 1 and 0xFF
// gives 256, so there are 256 entries.
TEST(ParseCMap, CidRangeAddsTheOffsetToTheFirstCid) {
    const CorToUnicodeMap map = parse_cmap(std::string_view("1 begincidrange <0000> <00FF> 1 endcidrange"));
    ASSERT_EQ(map.size(), 256u);
    for (int32_t code = 0; code <= 0xFF; ++code) EXPECT_EQ(map.at(code), std::vector<int32_t>{code + 1});

    // CIDs are not range-checked; a sum past the int32 maximum wraps instead of overflowing.
    const CorToUnicodeMap wrapped =
        parse_cmap(std::string_view("1 begincidrange <00> <01> 2147483647 endcidrange"));
    EXPECT_EQ(wrapped.at(0), std::vector<int32_t>{2147483647});
    EXPECT_EQ(wrapped.at(1), std::vector<int32_t>{INT32_MIN});
}

// Expected is the built-in Identity-H with code 0x41 overwritten; the first two texts place
// usecmap before and after the entries, showing the stream's own entries win whatever their
// position.
TEST(ParseCMap, UsecmapStartsFromTheBuiltInMap) {
    const CorToUnicodeMap& identity = get_builtin_cmap("Identity-H");
    ASSERT_FALSE(identity.empty());
    CorToUnicodeMap expected = identity;
    expected.set(0x41, {0x61});

    const char* const texts[] = {
        "/Identity-H usecmap 1 beginbfchar <0041> <0061> endbfchar",
        "1 beginbfchar <0041> <0061> endbfchar /Identity-H usecmap",
        // Names that are not built in, or built in but empty, change nothing.
        "/Identity-H usecmap /Identity-V usecmap /NoSuchCMap usecmap 1 beginbfchar <0041> <0061> endbfchar",
    };
    for (const char* text : texts) EXPECT_EQ(parse_cmap(std::string_view(text)), expected) << text;

    // With only an empty name, an unknown name and a usecmap with no name before it, nothing is
    // merged, so the result is empty.
    EXPECT_EQ(parse_cmap(std::string_view("/Identity-V usecmap /NoSuchCMap usecmap usecmap")), CorToUnicodeMap{});
}

TEST(ParseCMap, HostileStreamsStayBounded) {
    // Bounds far outside the two-byte range end the block before anything is filled.
    EXPECT_TRUE(parse_cmap(std::string_view("1 beginbfrange <00000000> <FFFFFFFF> <0041> endbfrange")).empty());
    EXPECT_TRUE(parse_cmap(std::string_view("1 begincidrange <00000000> <7FFFFFFF> 0 endcidrange")).empty());

    // A thousand full-width ranges: the work budget stops the filling; what was stored is right.
    const CorToUnicodeMap wide =
        parse_cmap("65535 beginbfrange " + repeated("<0000> <FFFF> <0041>\n", 1000) + "endbfrange");
    ASSERT_EQ(wide.size(), 0x10000u);
    // 0x41 + 0xFFFF is the first range's last value, so that range was filled completely before
    // the budget stopped later ones.
    EXPECT_EQ(wide.at(0xFFFF), std::vector<int32_t>{0x41 + 0xFFFF});

    // A full-width range with a 1,023-unit destination cannot hold 65,536 long sequences.
    std::string long_destination = "<";
    long_destination += repeated("0041", 1023);
    long_destination += ">";
    const CorToUnicodeMap heavy =
        parse_cmap("1 beginbfrange <0000> <FFFF> " + long_destination + " endbfrange");
    size_t values = 0;
    for (const auto& [code, sequence] : heavy) values += sequence.size();
    EXPECT_FALSE(heavy.empty());
    EXPECT_LE(values, kMaxCMapWork);
    EXPECT_EQ(heavy.at(0).size(), 1023u);

    // Deeply repeated usecmap costs one copy of the base.
    const CorToUnicodeMap based =
        parse_cmap(repeated("/Identity-H usecmap ", 200000) + repeated("/Nope usecmap ", 200000) +
                   "1 beginbfchar <0041> <0061> endbfchar");
    // The count equals the base's, so the 400,000 usecmap phrases merged the base once and the
    // bfchar entry replaced a base entry rather than adding one.
    EXPECT_EQ(based.size(), get_builtin_cmap("Identity-H").size());
    EXPECT_EQ(based.at(0x41), std::vector<int32_t>{0x61});

    // A million tiny entries: the map stops growing at its entry budget.
    std::string many;
    // Each entry is 15 characters plus the terminator, so 32 bytes is enough; six hex digits hold
    // codes up to 999,999 (0xF423F), and the loops write one million entries.
    char entry[32];
    for (int block = 0; block < 10000; ++block) {
        many += "100 beginbfchar\n";
        for (int k = 0; k < 100; ++k) {
            std::snprintf(entry, sizeof entry, "<%06X> <0041>\n", block * 100 + k);
            many += entry;
        }
        many += "endbfchar\n";
    }
    const CorToUnicodeMap tiny = parse_cmap(many);
    EXPECT_EQ(tiny.size(), kMaxCMapEntries);
    // Code 0 is still present, so the earliest entries are the ones kept once the cap is reached.
    EXPECT_EQ(tiny.at(0), std::vector<int32_t>{0x41});
}

// The rows show the tokenizer's rules: a stray ')' is dropped; an unterminated '<' ends the token
// list; "<<" and ">>" are their own tokens; hex strings keep their inner spaces; literal strings
// nest parentheses and honour backslash escapes; and '%' comments run to a line end, including a
// bare carriage return.
TEST(TokenizeCMap, SplitsStringsBracketsAndRegularTokens) {
    const std::pair<std::string, std::vector<std::string_view>> cases[] = {
        {"x)y", {"x", "y"}},
        {"a <0041", {"a"}},
        {"a <", {"a"}},
        {"<<>> > [<01 02>]", {"<<", ">>", "[", "<01 02>", "]"}},
        {"(a\\)b) (c(d)e)f", {"(a\\)b)", "(c(d)e)", "f"}},
        {"/N%comment <01>\rdef", {"/N", "def"}},
        {"12 beginbfchar<01>", {"12", "beginbfchar", "<01>"}},
        // An operator with no space after it is cut off what follows; names and other words stay.
        {"endcodespacerange4 beginbfchar", {"endcodespacerange", "4", "beginbfchar"}},
        {"<00DC>endbfcharendcmap", {"<00DC>", "endbfchar", "endcmap"}},
        {"/begincmapX endcmapped begincmaps", {"/begincmapX", "endcmap", "ped", "begincmap", "s"}},
        {"beginbfrangex defendcmap", {"beginbfrange", "x", "defendcmap"}},
        {std::string("a\0b\vc d", 7), {"a", "b\vc", "d"}},  // NUL is white space, VT is not
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokenize_cmap(text), expected) << text;

    // A literal string is cut after 4,097 bytes; the cut token does not decode.
    std::string long_literal = "(";
    long_literal.append(5000, 'a');
    long_literal += ")";
    // The 5,002-byte literal becomes two tokens: the 4,097-byte cut and one token holding the
    // rest.
    const std::vector<std::string_view> tokens = tokenize_cmap(long_literal);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].size(), 4097u);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(decode_cmap_string(tokens[0], bytes));
}

// Hex strings with an odd digit count get a trailing zero ("<4>" gives 0x40). Octal escapes take
// at most three digits, so "\0601" gives '0' and then '1'. "\777" is 511, which keeps only its low
// byte, 0xFF. An unknown escape such as "\x" yields the bare character. A backslash that ends the
// string is kept as itself.
TEST(DecodeCMapString, HexAndLiteralForms) {
    using Bytes = std::vector<uint8_t>;
    const std::pair<std::string, Bytes> decoded[] = {
        {"<4>", {0x40}},
        {"<0a 1B\n>", {0x0A, 0x1B}},
        {"(\\101)", {0x41}},
        {"(\\0601)", {0x30, '1'}},
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\x)", {'\n', '\r', '\t', '\b', '\f', '(', ')', '\\', 'x'}},
        {"(\\777)", {0xFF}},
        {"(a\\)", {'a', '\\'}},
        {"(a\\\nb)", {'a', '\n', 'b'}},
    };
    // Out is reused across cases; the whole-vector comparison shows each call replaces its
    // contents instead of appending.
    Bytes out;
    for (const auto& [token, expected] : decoded) {
        EXPECT_TRUE(decode_cmap_string(token, out)) << token;
        EXPECT_EQ(out, expected) << token;
    }
    const std::string failing[] = {"<>", "()", "<<", ">>", "<4G>", "x", "(", std::string("<").append(4095, '0').append(">")};
    for (const std::string& token : failing) {
        EXPECT_FALSE(decode_cmap_string(token, out)) << token;
        EXPECT_TRUE(out.empty()) << token;
    }
}

// The limit is the value, not the byte width: five bytes with leading zeros pass, while <80000000>
// fails because it exceeds 0x7FFFFFFF. Literal strings, bare numbers and malformed hex are
// rejected.
TEST(ParseCMapCode, BoundedByValueNotWidth) {
    const std::pair<const char*, int32_t> accepted[] = {
        {"<41>", 0x41}, {"<000041>", 0x41}, {"<7FFFFFFF>", 0x7FFFFFFF}, {"<4>", 0x40}, {"<00 00 00 00 01>", 1},
    };
    for (const auto& [token, expected] : accepted) {
        int32_t code = -1;
        EXPECT_TRUE(parse_cmap_code(token, code)) << token;
        EXPECT_EQ(code, expected) << token;
    }
    for (const char* token : {"<80000000>", "<0100000000>", "(A)", "<>", "<<", "<4x>", "41"}) {
        int32_t code = 0;
        EXPECT_FALSE(parse_cmap_code(token, code)) << token;
    }
}

TEST(ParseCMapUnicodeAndCid, DestinationForms) {
    std::vector<int32_t> out;
    // The UTF-16 surrogate pair combines as (0xD83D − 0xD800) × 0x400 + (0xDE00 − 0xDC00) +
    // 0x10000 = 0x1F600.
    EXPECT_TRUE(parse_cmap_unicode("<D83DDE00>", out));
    EXPECT_EQ(out, std::vector<int32_t>{0x1F600});
    // The two bytes 0x41 and 0x42 form one 16-bit unit, 0x4142, not two characters.
    EXPECT_TRUE(parse_cmap_unicode("(AB)", out));
    EXPECT_EQ(out, std::vector<int32_t>{0x4142});
    // Rejected are a high surrogate followed by a non-surrogate, a lone low surrogate, a lone high
    // surrogate, a zero unit after others, an empty string and a bare word; each failure leaves
    // out empty.
    for (const char* token : {"<D83D0041>", "<DE00>", "<D83D>", "<00410000>", "<>", "x"}) {
        EXPECT_FALSE(parse_cmap_unicode(token, out)) << token;
        EXPECT_TRUE(out.empty()) << token;
    }

    int32_t cid = 0;
    EXPECT_TRUE(parse_cmap_cid("-12", cid));
    EXPECT_EQ(cid, -12);
    // A leading minus is accepted, but an empty token, a fraction, a lone '+' and trailing letters
    // are rejected.
    for (const char* token : {"", "1.0", "+", "12a"}) EXPECT_FALSE(parse_cmap_cid(token, cid)) << token;
}

}  // namespace
}  // namespace CorExtract
