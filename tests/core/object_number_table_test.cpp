#include "core/object_number_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using CorExtract::CorObjectNumberTable;
using Table = CorObjectNumberTable<uint64_t>;

std::vector<std::pair<int32_t, uint64_t>> entries_of(const Table& table) {
    std::vector<std::pair<int32_t, uint64_t>> out;
    for (const auto& [number, value] : table) out.emplace_back(number, value);
    return out;
}

// The table behaves as an ordered map for every mix of small, huge and negative numbers:
// the same entries in the same order, the same answers to lookups, first writer kept by emplace.
TEST(ObjectNumberTable, AgreesWithAnOrderedMap) {
    std::mt19937 random(7);
    const std::vector<int32_t> far = {INT32_MAX, INT32_MAX - 1, 1 << 20, 1 << 24, -1, -5, INT32_MIN, 0};
    Table table;
    std::map<int32_t, uint64_t> model;
    for (int step = 0; step < 20000; ++step) {
        const int choice = static_cast<int>(random() % 10);
        int32_t number = choice == 0 ? far[random() % far.size()] : static_cast<int32_t>(random() % 200000);
        const uint64_t value = random();
        if (choice < 6) {
            EXPECT_EQ(table.emplace(number, value), model.emplace(number, value).second);
        } else if (choice < 8) {
            table.insert_or_assign(number, value);
            model.insert_or_assign(number, value);
        } else {
            EXPECT_EQ(table.erase(number), model.erase(number));
        }
    }
    ASSERT_EQ(table.size(), model.size());
    const std::vector<std::pair<int32_t, uint64_t>> expected(model.begin(), model.end());
    EXPECT_EQ(entries_of(table), expected);
    EXPECT_EQ(table.last_number(), model.rbegin()->first);
    for (int32_t bound : {INT32_MIN, -1, 0, 1, 2, 1000, 199999, 1 << 20, (1 << 20) + 1, INT32_MAX}) {
        auto above = model.lower_bound(bound);
        const int32_t expected_below = above == model.begin() || std::prev(above)->first < 0 ? -1 : std::prev(above)->first;
        EXPECT_EQ(table.last_number_below(bound), expected_below) << bound;
    }
    for (int32_t number : {0, 1, 5, 199999, 200000, INT32_MAX, -1, INT32_MIN}) {
        const auto found = table.find(number);
        ASSERT_EQ(found != table.end(), model.contains(number)) << number;
        if (found != table.end()) {
            EXPECT_EQ(found->second, model.at(number));
        }
    }
}

// A hostile number never makes the vector grow to it: object 2^31 - 2 beside object 1 stays in
// the ordered part and iteration still ends with it.
TEST(ObjectNumberTable, HugeNumbersDoNotGrowTheVector) {
    Table table{{1, 10}, {INT32_MAX - 1, 20}, {3, 30}};
    EXPECT_EQ(entries_of(table), (std::vector<std::pair<int32_t, uint64_t>>{{1, 10}, {3, 30}, {INT32_MAX - 1, 20}}));
    EXPECT_EQ(table.last_number(), INT32_MAX - 1);
    EXPECT_EQ(table.at(INT32_MAX - 1), 20u);
    EXPECT_THROW(table.at(2), std::out_of_range);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
}

}  // namespace
