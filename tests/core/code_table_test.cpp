/*
 * Tests the table that maps signed 32-bit codes to slot numbers: storing, replacing, looking up,
 * erasing, walking in ascending order, and copies that share pages until one of them writes.
 * entries_of collects the entries twice, once with the visitor and once with the iterator, and
 * checks that both give the same sequence.
 */
#include "core/code_table.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace CorExtract {
namespace {

using Entries = std::vector<std::pair<int32_t, uint32_t>>;

Entries entries_of(const CorCodeTable& table) {
    Entries out;
    for_each_code_slot(table, [&](int32_t code, uint32_t slot) { out.emplace_back(code, slot); });
    Entries walked;
    // The iterator is finished once its table pointer becomes null, not by comparing with an end
    // iterator.
    for (CorCodeSlotIterator it = CorCodeSlotIterator::begin(table); it.table != nullptr; it.advance()) {
        walked.emplace_back(it.code, it.slot);
    }
    EXPECT_EQ(walked, out);  // the iterator and the visitor agree
    return out;
}

TEST(CodeTable, StoresEveryKindOfCodeAndWalksThemInOrder) {
    CorCodeTable table;
    // Codes are stored out of order and include negatives, both int32 limits and neighbours of
    // 255/256 and 65535, so the walk below must still come out ascending from INT32_MIN.
    const Entries stored = {{70000, 1}, {-1, 2}, {0, 3}, {255, 4}, {256, 5}, {65535, 6},
                            {-3, 7},    {-70, 8}, {INT32_MIN, 9}, {INT32_MAX, 10}};
    for (const auto& [code, slot] : stored) store_code_slot(table, code, slot);
    EXPECT_EQ(table.count, stored.size());
    EXPECT_EQ(entries_of(table), (Entries{{INT32_MIN, 9}, {-70, 8}, {-3, 7}, {-1, 2}, {0, 3}, {255, 4}, {256, 5},
                                          {65535, 6}, {70000, 1}, {INT32_MAX, 10}}));
    for (const auto& [code, slot] : stored) EXPECT_EQ(code_slot_value(table, code), slot) << code;
    // Each of these sits next to a stored code but was never stored, so each must read back as
    // kAbsentCodeSlot.
    for (const int32_t code : {-2, 1, 257, 65534, 65536, 69999}) {
        EXPECT_EQ(code_slot_value(table, code), kAbsentCodeSlot) << code;
    }

    store_code_slot(table, 255, 40);  // a replacement does not count twice
    EXPECT_EQ(table.count, stored.size());
    for (const auto& [code, slot] : stored) EXPECT_TRUE(erase_code_slot(table, code)) << code;
    EXPECT_FALSE(erase_code_slot(table, 0));
    EXPECT_EQ(table.count, 0u);
    EXPECT_TRUE(entries_of(table).empty());
}

TEST(CodeTable, CopiesSharePagesUntilOneWrites) {
    CorCodeTable original;
    for (int32_t code = 0; code < 1000; ++code) store_code_slot(original, code, static_cast<uint32_t>(code));
    CorCodeTable copy = original;
    // Right after the copy, both tables point at the very same page objects.
    EXPECT_EQ(copy.pages[1].get(), original.pages[1].get());

    // Codes 300 and 301 fall in page 1 here, so writing them must unshare only that page, while
    // page 2 stays shared.
    store_code_slot(copy, 300, 7);
    erase_code_slot(copy, 301);
    EXPECT_NE(copy.pages[1].get(), original.pages[1].get());
    EXPECT_EQ(copy.pages[2].get(), original.pages[2].get());
    EXPECT_EQ(code_slot_value(original, 300), 300u);
    EXPECT_EQ(code_slot_value(original, 301), 301u);
    EXPECT_EQ(code_slot_value(copy, 300), 7u);
    EXPECT_EQ(code_slot_value(copy, 301), kAbsentCodeSlot);
    EXPECT_EQ(original.count, 1000u);
    // Erasing 301 lowers only the copy's count: 1000 − 1 = 999, while the original keeps 1000.
    EXPECT_EQ(copy.count, 999u);
}

}  // namespace
}  // namespace CorExtract
