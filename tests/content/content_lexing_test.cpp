// The one reader of content tokens: how it splits odd but met syntax into operands, operators
// and passed-over bytes, and where each token stands in the bytes.
#include "content/content_lexing.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace {

using namespace CorExtract;
using namespace std::string_view_literals;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string hex_of(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (const uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out + ">";
}

std::string describe(const CorPdfValue& value) {
    switch (value.kind) {
        case kValueNumber: {
            std::string text = std::to_string(value.number);
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.') text.pop_back();
            return text;
        }
        case kValueName:
            return "/" + value.name;
        case kValueString:
            return hex_of(value.string_bytes);
        case kValueArray: {
            std::string text = "[";
            for (const CorPdfValue& item : value.items) text += (text.size() > 1 ? " " : "") + describe(item);
            return text + "]";
        }
        default:
            return value.dict_text;
    }
}

// Every token: operands by value, operators as "op:KEY", passed-over bytes as "-", a value that
// reads as nothing as "!".
std::string tokens_of(std::string_view text) {
    const std::span<const uint8_t> bytes = bytes_of(text);
    std::string out;
    CorPdfValue value;
    size_t cursor = 0;
    auto slot = [&value](size_t) -> CorPdfValue& { return value; };
    while (true) {
        const CorContentToken token = next_content_token(bytes, cursor, slot);
        if (token.kind == CorContentTokenKind::end) break;
        EXPECT_EQ(token.end, cursor);
        EXPECT_LT(token.start, token.end);
        if (!out.empty()) out.push_back(' ');
        switch (token.kind) {
            case CorContentTokenKind::operand:
                out += describe(value);
                break;
            case CorContentTokenKind::keyword:
                out += "op:" + std::string(content_token_text(bytes, token));
                break;
            case CorContentTokenKind::stray:
                out += "-";
                break;
            default:
                out += "!";
                break;
        }
    }
    return out;
}

TEST(ContentLexing, TokensOfOddButMetSyntax) {
    struct Case {
        std::string_view content;
        std::string_view tokens;
    };
    const Case cases[] = {
        // Literal strings: escapes, balanced parentheses, line continuations, octal.
        {"(a\\)b(c)d)Tj", "<61296228632964> op:Tj"},
        {"(\\101\\0053)'", "<410533> op:'"},
        {"(one\\\ntwo)", "<6F6E6574776F>"},
        {"(a\\\r\nb\\qc\\n)", "<616271630A>"},
        {"(\\7777)", "<FF37>"},
        {"(trailing\\", "<747261696C696E675C>"},
        {"(open (nested) never closed", "<6F70656E20286E657374656429206E6576657220636C6F736564>"},
        // Hex strings: every byte that is not white space is a digit, others than 0-9 A-F a-f
        // counting 0; "%" is no comment there.
        {"<48 65 6C6c 6F>Tj", "<48656C6C6F> op:Tj"},
        {"<4>", "<40>"},
        {"<41424G4344>", "<4142404344>"},
        {"<4142%4344>\nTj", "<4142043440> op:Tj"},
        {"<41\x00" "42>"sv, "<4142>"},
        // Dictionaries keep their text; strings and comments inside are stepped over.
        {"/P <</MCID 3 /ActualText (>>) % >>\n>>BDC", "/P <</MCID 3 /ActualText (>>) % >>\n>> op:BDC"},
        {"<< /A (x) ", "!"},
        // Names decode # escapes and end at white space (NUL included) or a delimiter.
        {"/F#31 12 Tf", "/F1 12 op:Tf"},
        {"/A/B[/C]", "/A /B [/C]"},
        {"/ 5", "/ 5"},
        {"/F1\x00" "12 Tf"sv, "/F1 12 op:Tf"},
        // Numbers: one sign, then digits and points.
        {"--5 .5 5. 1.2.3 - + -0", "0 -5 0.5 5 1.2 0 0 -0"},
        {"1e5", "1 op:e5"},
        // Operators glued to operands, and to each other only through delimiters.
        {"0 0 1 rg/F1 9Tf[(A)]TJ(B)Tj", "0 0 1 op:rg /F1 9 op:Tf [<41>] op:TJ <42> op:Tj"},
        {"BT\x00Tj\x00" "ET"sv, "op:BT op:Tj op:ET"},
        {"1 2 3 4 5 6 cm q Q", "1 2 3 4 5 6 op:cm op:q op:Q"},
        // Comments end at the line end, also inside arrays.
        {"1 % comment ) here\r2", "1 2"},
        {"[(a) % c ]\n -250 (b)] TJ", "[<61> -250 <62>] op:TJ"},
        {"[1 true (x) R]", "[1 <78>]"},
        {"[[1 [2]] <00FF>]", "[[1 [2]] <00FF>]"},
        // What starts no token is passed over a byte at a time.
        {") > ] { } x", "- - - - - op:x"},
        {"true false null", "op:true op:false op:null"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(tokens_of(test.content), test.tokens) << test.content;
    }
}

TEST(ContentLexing, TokensStandWhereTheirBytesAre) {
    const std::string_view text = "  /F1 % c\n 12\tTf <</A [1]>> (x\\)) ]";
    const std::span<const uint8_t> bytes = bytes_of(text);
    CorPdfValue value;
    size_t cursor = 0;
    auto slot = [&value](size_t) -> CorPdfValue& { return value; };
    std::vector<std::string_view> spans;
    while (true) {
        const CorContentToken token = next_content_token(bytes, cursor, slot);
        if (token.kind == CorContentTokenKind::end) break;
        spans.push_back(content_token_text(bytes, token));
    }
    const std::vector<std::string_view> expected = {"/F1", "12", "Tf", "<</A [1]>>", "(x\\))", "]"};
    EXPECT_EQ(spans, expected);
    EXPECT_EQ(cursor, text.size());
}

TEST(ContentLexing, TheCallerChoosesTheValueEachOperandIsReadInto) {
    const std::span<const uint8_t> bytes = bytes_of("1 (a) [2] <<>> Tj");
    CorPdfValue values[4];
    size_t next = 0;
    std::vector<size_t> starts;
    size_t cursor = 0;
    auto slot = [&](size_t start) -> CorPdfValue& {
        starts.push_back(start);
        return values[next++];
    };
    for (int i = 0; i < 5; ++i) next_content_token(bytes, cursor, slot);
    EXPECT_EQ(starts, (std::vector<size_t>{0, 2, 6, 10}));
    EXPECT_EQ(values[0].number, 1);
    EXPECT_EQ(values[1].string_bytes, std::vector<uint8_t>{'a'});
    EXPECT_EQ(values[2].kind, kValueArray);
    EXPECT_EQ(values[3].dict_text, "<<>>");
}

TEST(ContentLexing, HostileNestingAndSizeStayBounded) {
    // Arrays nested far deeper than the bound: read in linear time, the stream goes on.
    std::string deep(100000, '[');
    deep += std::string(100000, ']') + " (after) Tj";
    const std::string tokens = tokens_of(deep);
    EXPECT_EQ(tokens.substr(tokens.size() - 18), "<6166746572> op:Tj");

    // An array with more items than the bound keeps the first ones and reads past the rest.
    std::string many = "[";
    for (size_t i = 0; i < kMaxValueArrayItems + 10; ++i) many += "1 ";
    many += "] Tj";
    const std::span<const uint8_t> bytes = bytes_of(many);
    CorPdfValue value;
    size_t cursor = 0;
    auto slot = [&value](size_t) -> CorPdfValue& { return value; };
    EXPECT_EQ(next_content_token(bytes, cursor, slot).kind, CorContentTokenKind::operand);
    EXPECT_EQ(value.items.size(), kMaxValueArrayItems);
    EXPECT_TRUE(value.items_cut);
    const CorContentToken after = next_content_token(bytes, cursor, slot);
    EXPECT_EQ(content_token_text(bytes, after), "Tj");
    // A reader that needs every item still gets each of them, in order, one at a time.
    CorPdfValue scratch;
    size_t visited = 0;
    bool in_order = true;
    for_each_array_item(value, scratch, [&](const CorPdfValue& item, size_t index) {
        in_order = in_order && index == visited && item.kind == kValueNumber && item.number == 1;
        ++visited;
    });
    EXPECT_EQ(visited, kMaxValueArrayItems + 10);
    EXPECT_TRUE(in_order);
}

}  // namespace
