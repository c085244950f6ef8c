// The redaction tokenizer and operand writer: token kinds and values, escapes, nesting, inline
// image ends, number formatting, and round trips through the writer.
#include "edit/redact/content_tokenizer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "content/content_interpreter.h"
#include "edit/redact/operand_writer.h"

namespace {

using namespace CorExtract;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Every token of the text, each re-written: operands by write_operand, operators as "op:KEY",
// tokens of kind none as "-".
std::string tokens_of(std::string_view text) {
    const auto content = bytes_of(text);
    std::string out;
    CorContentToken token;
    for (size_t position = 0; position < content.size();) {
        const size_t next = next_content_token(content, position, content.size(), token);
        if (next <= position) break;
        position = next;
        if (token.kind == kContentTokenOperator) {
            out += " op:" + token.keyword;
        } else if (token.kind == kContentTokenNone) {
            out += " -";
        } else {
            write_operand(out, token);
        }
    }
    return out;
}

TEST(ContentTokenizer, TokensAsWrittenBack) {
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"(a\\)b(c)d)", "<61296228632964>"},
        {"(\\101\\0053)", "<410533>"},
        {"(one\\\ntwo)", "<6F6E6574776F>"},
        {"(a\\\r\nb\\qc\\n)", "<616271630A>"},
        {"(\\7777)", "<FF37>"},
        {"(trailing\\", "<747261696C696E675C>"},
        {"(open (nested) never closed", "<6F70656E20286E657374656429206E6576657220636C6F736564>"},
        {"<48 65 6C6c 6F>", "<48656C6C6F>"},
        {"<4>", "<40>"},
        {"<4G1>", "<41>"},
        {"<< /A (>>) /B <<>> >>", " << /A (>>) /B <<>> >>"},
        {"<< /A (x) ", " -"},  // unterminated: consumes the rest, no token
        {"/Name#20x / /A/B", " /Name#20x / /A /B"},
        {"--5 .5 5. 1.2.3 - + -0", " 0 -5 0.5 5 1.2 0 0 -0"},
        {"1 % comment ) here\n2", " 1 2"},
        {"[1 true (x)]", " [ 1<78>]"},
        {"[1 % c ]\n 2]", " [ 1 2]"},
        {"[[1 [2]] <00FF>]", " [ [ 1 [ 2]]<00FF>]"},
        {"BT /F1 12 Tf T* ' \" ET", " op:BT /F1 12 op:Tf op:T* op:' op:\" op:ET"},
        {") > ] { } x", " - - - - - op:x"},
        {"true false null", " op:true op:false op:null"},
        {"1e5", " 1 op:e5"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(tokens_of(test.content), test.expected) << test.content;
    }
}

TEST(ContentTokenizer, HostileNestingAndSizeStayBounded) {
    // Arrays nested far deeper than the bound: skipped past, the stream goes on.
    std::string deep(100000, '[');
    deep += std::string(100000, ']') + " (after) Tj";
    const std::string result = tokens_of(deep);
    EXPECT_EQ(result.substr(result.size() - 18), "<6166746572> op:Tj");

    // An array with more items than the bound keeps the first ones and reads past the rest.
    std::string many = "[";
    for (size_t i = 0; i < kMaxContentArrayItems + 10; ++i) many += "1 ";
    many += "] Tj";
    const auto content = bytes_of(many);
    CorContentToken token;
    size_t position = next_content_token(content, 0, content.size(), token);
    EXPECT_EQ(token.kind, kContentTokenArray);
    EXPECT_EQ(token.items.size(), kMaxContentArrayItems);
    next_content_token(content, position, content.size(), token);
    EXPECT_EQ(token.keyword, "Tj");

    // Numbers beyond every range.
    EXPECT_EQ(tokens_of(std::string(400, '9') + " 0." + std::string(400, '0') + "1 -" + std::string(400, '9')),
              " 340282346638528859811704183484516925440.0 0 -340282346638528859811704183484516925440.0");
}

TEST(InlineImageEnd, Cases) {
    struct Case {
        const char* content;  // starts just after BI
        const char* rest;     // what follows the image; "" when it runs to the end
    };
    const Case cases[] = {
        {" /W 1 /H 1 ID \x01\x02 EI Q", " Q"},
        {" /W 1 ID\r\nxEI EI Q", " Q"},             // EI without white space before it is data
        {" /W 1 ID\nx EI\x80 EI Q", " Q"},          // EI followed by a byte of 0x80 or more is data
        {" /F (ID) /G /ID ID x EI", ""},            // ID inside a string or a name is not the keyword
        {" % ID in a comment\n ID abc EI\n", "\n"},  // nor in a comment
        {" /W 1 ID xyz", ""},                       // no EI at all
        {" /W 1 ID x EI\x01", ""},                   // a control byte after EI rejects it
        // The size of unfiltered data decides where it ends, whatever it holds.
        {" /W 2 /H 1 /BPC 8 /CS /G ID \x80\x81" "EI Q", " Q"},
        {" /W 5 /H 1 /BPC 8 /CS /DeviceGray ID  EI (EI Q", " Q"},
        {" /Width 3 /Height 1 /BitsPerComponent 4 /ColorSpace /RGB ID  EI (\nEI Q", " Q"},   // 36 bits: 5 bytes
        {" /W 9 /H 1 /BPC 4 /CS /CMYK ID 0123456789ABC EI (\nEI Q", " Q"},             // 18 bytes
        {" /W 40 /H 1 /BPC 1 /CS [/I /RGB 1 <000000FFFFFF>] ID  EI (EI Q", " Q"},
        {" /W 40 /H 1 /IM true ID  EI (EI Q", " Q"},
        {" /W 9 /H 9 /F /DCT /L 5 ID  EI (EI Q", " Q"},
        // Filters with an end-of-data marker end there.
        {" /F /AHx ID 0A 0B>EI Q", " Q"},
        {" /F [/A85 /Fl] ID 87cUR~>EI Q", " Q"},
        // A size that holds no EI after it is wrong: the end rule decides.
        {" /W 1 /H 1 /BPC 8 /CS /G ID xyz EI Q", " Q"},
        // Without a size: an EI whose following bytes do not read as content is data.
        {" /F /DCT ID \xff EI (\x80 \x01\nEI Q", " Q"},
        {" /F /DCT ID \xff EI \x80\x81 EI 1 0 0 1 0 0 cm", " 1 0 0 1 0 0 cm"},
        {" /F /DCT ID \xff EI 1 2 3 frobnicate EI Q", " Q"},
    };
    for (const Case& test : cases) {
        const auto content = bytes_of(test.content);
        size_t end = 0;
        skip_inline_image(content, end);
        EXPECT_EQ(std::string(test.content).substr(end), test.rest) << test.content;
    }
    // With CR LF after ID, the data starts after the LF: "EI" right there is preceded by LF.
    const std::string crlf = " ID\r\nEI Q";
    size_t crlf_end = 0;
    skip_inline_image(bytes_of(crlf), crlf_end);
    EXPECT_EQ(crlf.substr(crlf_end), " Q");
}

TEST(OperandWriter, NumbersAndStrings) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{72, "72"},
                          {0.5, "0.5"},
                          {0.1, "0.1"},
                          {12.3, "12.3"},
                          {1e-10, "0.0000000001"},
                          {-1e-10, "-0.0000000001"},
                          {-3, "-3"},
                          // Large coordinates keep their fraction: single precision would move
                          // them by up to a point.
                          {30000000.25, "30000000.25"},
                          {-29999999.875, "-29999999.875"},
                          {1e30, "1000000000000000019884624838656.0"},
                          {NAN, "0"},
                          {-INFINITY, "-340282346638528859811704183484516925440.0"},
                          {1e300, "340282346638528859811704183484516925440.0"},
                          // Whole numbers past 64 bits are written as reals: readers reject such integers.
                          {9.2e18, "9200000000000000000"},
                          {1e19, "10000000000000000000.0"}};
    // The decimal separator does not follow the process locale.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved_locale = saved ? saved : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& test : cases) EXPECT_EQ(format_compact_number(test.value), test.text) << test.value;
    std::setlocale(LC_NUMERIC, saved_locale.c_str());

    // Every double of the float range reads back as itself from its text, which has no exponent:
    // checked over a spread of bit patterns.
    uint64_t bits = 0x123456789ABCDEFull;
    for (int i = 0; i < 200000; ++i) {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value) || std::fabs(value) > 3.4e38) continue;
        const std::string text = format_compact_number(value);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        ASSERT_EQ(read, value) << text;
    }

    std::string out;
    append_hex_string(out, std::vector<uint8_t>{0x00, 0xFF});
    EXPECT_EQ(out, "<00FF>");
    write_operator_line(out, "Tf");
    append_line(out, "BT");
    EXPECT_EQ(out, "<00FF> Tf\nBT\n");
}

}  // namespace
