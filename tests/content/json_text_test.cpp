/*
 * Checks that the CorExtract JSON writers give exactly the text nlohmann::json's dump gives for
 * the same double, signed or unsigned integer, or string. Doubles are written both without and
 * with a CorJsonNumberCache. The cached pass runs twice, so the second round writes values the
 * cache has already seen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/json_text.h"

namespace {

using namespace CorExtract;
using nlohmann::json;

TEST(JsonText, NumbersAsTheLibraryDumpsThem) {
    const double inf = std::numeric_limits<double>::infinity();
    // The list mixes signed zero, float literals widened to double, values on both sides of 1e-4,
    // 1e-5 and 1e15, the smallest denormal, and NaN and the infinities, which the library dumps as
    // null.
    const std::vector<double> values = {0.0,        -0.0,      842.0,   0.1f,     -0.2f,     1e-4,      9.9e-5,
                                        1e-5,       123456.78, 1e15,    9.99e14,  1e300,     -1e-300,   4e-8f,
                                        5e-324,     1.0 / 3,   -612.5f, 3.4e38f,  std::nan(""), inf, -inf};
    for (const double value : values) {
        std::string text;
        append_json_number(text, value);
        EXPECT_EQ(text, json(value).dump()) << value;
    }
    // Through the cache: the same bytes, also for values written again and values that share a
    // slot with others.
    CorJsonNumberCache cache;
    for (int round = 0; round < 2; ++round) {
        for (const double value : values) {
            std::string text;
            append_json_number(text, value, cache);
            EXPECT_EQ(text, json(value).dump()) << value;
        }
        // These 5000 further values give many distinct keys; ASSERT ends the test at the first
        // mismatch instead of reporting thousands.
        for (int i = 0; i < 5000; ++i) {
            const double value = i * 0.37 - 100;
            std::string text;
            append_json_number(text, value, cache);
            ASSERT_EQ(text, json(value).dump()) << value;
        }
    }
    const std::vector<int64_t> integers = {0, 7, -1, 2147483647, -2147483647 - 1, 1158};
    for (const int64_t value : integers) {
        std::string text;
        append_json_integer(text, value);
        EXPECT_EQ(text, json(value).dump());
    }
    std::string text;
    append_json_unsigned(text, 0xFFFFFFu);
    EXPECT_EQ(text, json(0xFFFFFFu).dump());
}

TEST(JsonText, StringsAsTheLibraryDumpsThem) {
    const std::vector<std::string> strings = {
        "",
        "plain",
        "quote \" and backslash \\",
        std::string("nul \0 byte", 10),
        "\b\f\n\r\t",
        "\x01\x1f\x7f",
        "/slash",
        "\xC3\xA9t\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80 \xEF\xBF\xBD",
    };
    for (const std::string& value : strings) {
        std::string text;
        append_json_string(text, value);
        EXPECT_EQ(text, json(value).dump()) << value;
    }
}

}  // namespace
