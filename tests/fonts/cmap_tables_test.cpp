#include "fonts/cmap_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace CorExtract {
namespace {

TEST(CMapTables, ExpansionTakesTheBaseLessRemovalsThenRangesRunsAndSequences) {
    const CorToUnicodeMap base = {{1, {10}}, {2, {20}}, {3, {30}}, {5, {50, 51}}};
    const uint32_t removed[] = {2, 5, 9};  // 9 is not in the base: nothing to remove
    const CorCMapRange ranges[] = {{3, 4, 0x41}};
    const CorCMapValueRun runs[] = {{6, 2, 0}};
    const uint16_t values[] = {0x70, 0};  // a CID CMap's 0 is a value like any other
    const CorCMapSequence sequences[] = {{4, 0}, {8, 3}};
    const int32_t pool[] = {2, 0x66, 0x69, 1, 0x1F600};
    CorCMapTable table;
    table.removed = removed;
    table.ranges = ranges;
    table.value_runs = runs;
    table.values = values;
    table.sequences = sequences;
    table.pool = pool;
    const CorToUnicodeMap expected = {
        {1, {10}}, {3, {0x41}}, {4, {0x66, 0x69}}, {6, {0x70}}, {7, {0}}, {8, {0x1F600}},
    };
    EXPECT_EQ(expand_cmap_table(table, &base), expected);
    // The base is copied, never changed.
    EXPECT_EQ(base, (CorToUnicodeMap{{1, {10}}, {2, {20}}, {3, {30}}, {5, {50, 51}}}));
}

TEST(CMapTables, ExpansionSkipsWhatCannotBeAnEntry) {
    const struct {
        const char* what;
        std::vector<CorCMapRange> ranges;
        std::vector<CorCMapValueRun> runs;
        std::vector<CorCMapSequence> sequences;
        CorToUnicodeMap expected;
    } cases[] = {
        {"a range running backwards", {{0x10, 0x0F, 0x41}}, {}, {}, {}},
        {"codes above 0x7FFFFFFF, up to the last 32-bit code", {{0xFFFFFFF0u, 0xFFFFFFFFu, 0x41}}, {}, {}, {}},
        {"a range crossing 0x7FFFFFFF in its codes", {{0x7FFFFFFE, 0x80000001u, 5}}, {}, {},
         {{0x7FFFFFFE, {5}}, {0x7FFFFFFF, {6}}}},
        {"a range whose values pass 0x7FFFFFFF", {{0x10, 0x12, 0x7FFFFFFE}, {0x20, 0x20, 0xFFFFFFFFu}}, {}, {},
         {{0x10, {0x7FFFFFFE}}, {0x11, {0x7FFFFFFF}}}},
        {"a value run past the values", {}, {{0x60, 5, 1}}, {}, {}},
        {"a value run crossing 0x7FFFFFFF", {}, {{0x7FFFFFFF, 2, 0}}, {}, {{0x7FFFFFFF, {0x70}}}},
        {"sequences outside the pool, empty or running past it", {}, {}, {{0x40, 99}, {0x41, 3}, {0x42, 0}}, {}},
        {"a sequence of a code above 0x7FFFFFFF", {}, {}, {{0x80000000u, 1}}, {}},
    };
    const uint16_t values[] = {0x70, 0x71};
    const int32_t pool[] = {5, 0x41, 0x42, 0, 1};  // length 5 runs past the pool; then a length 0
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CorCMapTable table;
        table.ranges = c.ranges;
        table.value_runs = c.runs;
        table.values = values;
        table.sequences = c.sequences;
        table.pool = pool;
        EXPECT_EQ(expand_cmap_table(table, nullptr), c.expected);
    }
    const uint32_t removed[] = {0xFFFFFFFFu, 0x80000000u};
    CorCMapTable removals;
    removals.removed = removed;
    const CorToUnicodeMap base = {{0x7FFFFFFF, {1}}};
    EXPECT_EQ(expand_cmap_table(removals, &base), base);
}

// A set of one-code records: "Chain<k>" maps code k to k and builds on "Chain<k-1>"; the others
// name bases that loop or do not exist.
struct ChainSet {
    static constexpr size_t kChain = 10;
    std::array<std::string, kChain> names;
    std::array<std::string, kChain> bases;
    std::array<CorCMapRange, kChain> ranges;
    std::array<CorCMapTable, kChain + 3> tables;
    std::array<CorCMapTableRow, kChain + 3> rows;
    std::array<CorCMapRange, 3> other_ranges = {{{100, 100, 1}, {200, 200, 2}, {300, 300, 3}}};

    ChainSet() {
        for (size_t k = 0; k < kChain; ++k) {
            names[k] = "Chain" + std::to_string(k);
            bases[k] = k == 0 ? "" : "Chain" + std::to_string(k - 1);
            ranges[k] = {uint32_t(k), uint32_t(k), uint32_t(k)};
            tables[k].name = names[k];
            tables[k].base = bases[k];
            tables[k].ranges = std::span<const CorCMapRange>(&ranges[k], 1);
        }
        const char* other[3][2] = {{"LoopA", "LoopB"}, {"LoopB", "LoopA"}, {"Orphan", "Nowhere"}};
        for (size_t k = 0; k < 3; ++k) {
            tables[kChain + k].name = other[k][0];
            tables[kChain + k].base = other[k][1];
            tables[kChain + k].ranges = std::span<const CorCMapRange>(&other_ranges[k], 1);
        }
        for (size_t k = 0; k < rows.size(); ++k) rows[k] = {tables[k].name, &tables[k]};
    }
};

TEST(CMapTables, LookupsFollowBasesOfTheSetWithinTheirBound) {
    const ChainSet set;
    CorNamedMapCache cache;
    // The name asked for and seven bases below it: kMaxCMapTableBaseDepth bases are followed.
    const CorToUnicodeMap& last = get_cmap_table_map(set.rows, cache, "Chain9");
    CorToUnicodeMap expected;
    for (int32_t code = 9 - kMaxCMapTableBaseDepth; code <= 9; ++code) expected.set(code, {code});
    EXPECT_EQ(last, expected);
    EXPECT_EQ(&get_cmap_table_map(set.rows, cache, "Chain9"), &last);
    // Bases that loop end at the bound (the generator stores no loop: only that the lookup ends
    // with the record's own entries is promised); a base the set lacks adds nothing.
    const CorToUnicodeMap& loop = get_cmap_table_map(set.rows, cache, "LoopA");
    EXPECT_TRUE(loop.contains(100));
    EXPECT_LE(loop.size(), 2u);
    EXPECT_EQ(get_cmap_table_map(set.rows, cache, "Orphan"), (CorToUnicodeMap{{300, {3}}}));
    // Names are compared exactly; an unknown one is the shared empty map and is not cached.
    for (const char* name : {"chain1", "Chain1 ", "", "Nowhere"}) {
        EXPECT_EQ(find_cmap_table(set.rows, name), nullptr) << name;
        EXPECT_EQ(&get_cmap_table_map(set.rows, cache, name), &empty_named_map()) << name;
    }
    EXPECT_EQ(find_cmap_table(set.rows, "Chain1"), &set.tables[1]);
}

}  // namespace
}  // namespace CorExtract
