// The operand writer: numbers, hexadecimal strings and operator lines the rewriter writes anew.
#include "edit/redact/operand_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CorExtract;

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
