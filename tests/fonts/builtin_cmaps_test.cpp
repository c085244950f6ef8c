/*
 * Checks the seven built-in ToUnicode maps and the lookups over them. For each row of
 * builtin_cmaps it checks the map's size, code range, multi-code-point count and a few sample
 * entries. Names that are not in the table, including predefined code-to-CID CMap names, return
 * one shared empty map. Repeated and concurrent requests return the same map object, compared by
 * address, so each map is built once and then reused. Collection names resolve to the UCS2 map of
 * that collection.
 */
#include "fonts/builtin_cmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

namespace CorExtract {
namespace {

// Expected contents of one built-in map; kExpectations rows are matched to builtin_cmaps by index,
// so their order must follow the table.
struct CMapExpectation {
    const char* name;
    size_t entries;
    int32_t lowest;   // lowest and highest code with an entry; ignored when entries is 0
    int32_t highest;
    size_t multi;     // entries with two or more code points
};

// The 7 names in table order, with what each map holds.
const CMapExpectation kExpectations[] = {
    {"Adobe-CNS1-UCS2", 19088, 0, 19087, 0},
    {"Adobe-GB1-UCS2", 30284, 0, 30283, 0},
    {"Adobe-Japan1-UCS2", 23058, 0, 23057, 1361},
    {"Adobe-Korea1-UCS2", 18076, 0, 18351, 537},
    {"Identity-H", 65535, 1, 0xFFFF, 0},
    {"Identity-V", 0, 0, 0, 0},
    {"TrueType-UCS2", 255, 3, 257, 0},
};

TEST(BuiltinCMaps, EveryNameYieldsItsOwnEntriesOnly) {
    // Checked first so that kExpectations[i] can never be read past its end when the table grows
    // or shrinks.
    ASSERT_EQ(std::size(kExpectations), builtin_cmaps.size());
    for (size_t i = 0; i < builtin_cmaps.size(); ++i) {
        const CMapExpectation& expected = kExpectations[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(builtin_cmaps[i].name, expected.name);
        const CorToUnicodeMap& map = get_builtin_cmap(expected.name);
        EXPECT_EQ(map.size(), expected.entries);
        // Identity-V has no entries, and its range would stay at INT32_MAX/INT32_MIN, so the range
        // and count checks are skipped.
        if (map.empty()) continue;
        int32_t lowest = INT32_MAX;
        int32_t highest = INT32_MIN;
        size_t multi = 0;
        for (const auto& [code, values] : map) {
            lowest = std::min(lowest, code);
            highest = std::max(highest, code);
            if (values.size() > 1) ++multi;
            // Every mapped value must be a code point from 1 to 0x10FFFF; ASSERT stops at the
            // first bad one and reports its code.
            for (int32_t value : values) ASSERT_TRUE(value >= 1 && value <= 0x10FFFF) << code;
        }
        if (expected.lowest >= 0) {
            EXPECT_EQ(lowest, expected.lowest);
            EXPECT_EQ(highest, expected.highest);
        }
        EXPECT_EQ(multi, expected.multi);
        // Every code fits in two bytes, including TrueType-UCS2, whose codes run from 3 to 257.
        EXPECT_LE(highest, 0xFFFF);
    }
}

TEST(BuiltinCMaps, SampleEntries) {
    struct Sample {
        const char* name;
        int32_t code;
        std::vector<int32_t> values;  // empty: no entry
    };
    const Sample samples[] = {
        {"Identity-H", 0x0041, {0x0041}},
        {"Identity-H", 0, {}},
        {"Identity-H", 0xFFFF, {0xFFFF}},
        {"TrueType-UCS2", 0, {}},
        {"TrueType-UCS2", 1, {}},
        {"TrueType-UCS2", 2, {}},
        {"TrueType-UCS2", 3, {0x20}},
        {"TrueType-UCS2", 97, {0x7E}},
        {"TrueType-UCS2", 98, {0xC4}},
        {"TrueType-UCS2", 210, {0xF8FF}},
        {"TrueType-UCS2", 257, {0x111}},
        {"Adobe-CNS1-UCS2", 0, {0xFFFD}},
        {"Adobe-GB1-UCS2", 1, {0x20}},
        {"Adobe-Japan1-UCS2", 0, {0xFFFD}},
        {"Adobe-Japan1-UCS2", 1, {0x20}},
        {"Adobe-Korea1-UCS2", 1, {0x20}},
        {"Adobe-Japan1-UCS2", 842, {0x3041}},  // hiragana small a
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(testing::Message() << sample.name << " " << sample.code);
        const CorToUnicodeMap& map = get_builtin_cmap(sample.name);
        // An empty expectation means the code has no entry, for example TrueType-UCS2 codes 0 to
        // 2, below its lowest code of 3.
        if (sample.values.empty()) {
            EXPECT_FALSE(map.contains(sample.code));
        } else {
            // at() throws for a missing key, so presence is asserted before the value is compared.
            ASSERT_TRUE(map.contains(sample.code));
            EXPECT_EQ(map.at(sample.code), sample.values);
        }
    }
}

TEST(BuiltinCMaps, UnknownNamesGiveTheSharedEmptyMap) {
    const CorToUnicodeMap& unknown = get_builtin_cmap("no such CMap");
    EXPECT_TRUE(unknown.empty());
    // The predefined CMaps map codes to CIDs, which are no text: none is handed out as a
    // ToUnicode map (UniGB-UCS2-H read that way gave other Han characters for its codes).
    for (const char* name : {"identity-h", "/Identity-H", "Identity-H ", "UniCNS-X", "UniKS-X", "", "UniGB-UCS2-H",
                             "UniJIS-UCS2-HW-H", "UniJIS-UTF16-H", "90ms-RKSJ-H", "GBK-EUC-H"}) {
        // Lookup is exact: a change of case, a leading slash or a trailing space gives the shared
        // empty map, compared by address.
        EXPECT_EQ(&get_builtin_cmap(name), &unknown) << name;
    }
}

// A miss and a different hit in between must not rebuild or move the first map, so the same
// address comes back.
TEST(BuiltinCMaps, RepeatedRequestsReturnTheSameMap) {
    const CorToUnicodeMap& first = get_builtin_cmap("TrueType-UCS2");
    get_builtin_cmap("not built in");
    get_builtin_cmap("Identity-H");
    EXPECT_EQ(&get_builtin_cmap("TrueType-UCS2"), &first);
}

TEST(BuiltinCMaps, ConcurrentFirstRequestsShareOneMap) {
    constexpr int kThreads = 8;
    // The latch holds all eight threads until each has arrived, so their first requests for
    // Adobe-GB1-UCS2 start together.
    std::latch start(kThreads);
    std::vector<const CorToUnicodeMap*> results(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Half the threads ask for a second name so that inserts interleave.
            if (t % 2) get_builtin_cmap("Adobe-CNS1-UCS2");
            // Each thread records the address it was given; all must match the first.
            results[static_cast<size_t>(t)] = &get_builtin_cmap("Adobe-GB1-UCS2");
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const CorToUnicodeMap* result : results) {
        EXPECT_EQ(result, results[0]);
    }
    // The shared map must be complete after the race, with the full 30284 entries and not a partly
    // built one.
    EXPECT_EQ(results[0]->size(), 30284u);
    // The map built by the interleaved requests is also complete.
    EXPECT_EQ(get_builtin_cmap("Adobe-CNS1-UCS2").size(), 19088u);
}

// Adobe-Japan2 resolves to the Japan1 map. Lowercase names, a full CMap name used as a collection,
// Adobe-Identity and the empty name all give an empty map.
TEST(BuiltinCMaps, CollectionsPickTheirUnicodeMap) {
    const struct {
        const char* collection;
        const char* cmap;  // nullptr: the empty map
    } cases[] = {
        {"Adobe-CNS1", "Adobe-CNS1-UCS2"}, {"Adobe-GB1", "Adobe-GB1-UCS2"},
        {"Adobe-Japan1", "Adobe-Japan1-UCS2"}, {"Adobe-Japan2", "Adobe-Japan1-UCS2"},
        {"Adobe-Korea1", "Adobe-Korea1-UCS2"}, {"Adobe-Japan1-UCS2", nullptr},
        {"adobe-gb1", nullptr}, {"Adobe-Identity", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collection);
        const CorToUnicodeMap& map = get_collection_unicode_cmap(c.collection);
        if (c.cmap != nullptr) {
            // The collection lookup hands out the same object as get_builtin_cmap, not a copy.
            EXPECT_EQ(&map, &get_builtin_cmap(c.cmap));
        } else {
            EXPECT_TRUE(map.empty());
        }
    }
}

}  // namespace
}  // namespace CorExtract
