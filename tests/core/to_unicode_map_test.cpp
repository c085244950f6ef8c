#include "core/to_unicode_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace CorExtract {
namespace {

using Text = std::vector<int32_t>;

TEST(ToUnicodeMap, KeepsEveryFormOfText) {
    const std::vector<std::pair<int32_t, Text>> cases = {
        {1, {0x41}},               // one value, kept in the slot
        {2, {}},                   // no text at all, which is an entry
        {3, {0x66, 0x69}},         // several values
        {4, {-5}},                 // a negative CID
        {5, {INT32_MAX}},          // the largest value kept in the slot
        {6, {0}},                  // U+0000
        {70000, {0x1F600, 0x20}},  // a code beyond two bytes
        {-1, {0x42}},
    };
    CorToUnicodeMap map;
    for (const auto& [code, text] : cases) map.set(code, text);
    ASSERT_EQ(map.size(), cases.size());
    for (const auto& [code, text] : cases) {
        ASSERT_TRUE(map.find(code).has_value()) << code;
        EXPECT_EQ(map.at(code), text) << code;
    }
    EXPECT_FALSE(map.find(7).has_value());
    EXPECT_THROW(map.at(7), std::out_of_range);

    map.set(3, {0x41});  // a sequence replaced by one value, and the other way round
    map.set(1, {0x61, 0x62});
    EXPECT_EQ(map.at(3), Text{0x41});
    EXPECT_EQ(map.at(1), (Text{0x61, 0x62}));

    std::vector<int32_t> codes;
    for (const auto& [code, text] : map) codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<int32_t>{-1, 1, 2, 3, 4, 5, 6, 70000}));
}

TEST(ToUnicodeMap, EqualityComparesEntriesOnly) {
    CorToUnicodeMap a = {{1, {0x41}}, {2, {}}, {3, {0x66, 0x69}}};
    CorToUnicodeMap b;
    b.set(3, {0x20});  // leaves a dead sequence behind
    b.set(3, {0x66, 0x69});
    b.set(2, {});
    b.set(1, {0x41});
    EXPECT_EQ(a, b);
    b.set(2, {0x20});
    EXPECT_FALSE(a == b);
    b.erase(2);
    EXPECT_FALSE(a == b);
}

}  // namespace
}  // namespace CorExtract
