/*
 * Checks glyph_name_to_unicode against the naming rules, checks that the table returned by
 * get_glyph_list holds exactly the published entries in their published order, and checks that
 * threads racing to the first call all see one complete table.
 */
#include "fonts/glyph_list.h"

#include <gtest/gtest.h>

#include <latch>
#include <string_view>
#include <thread>
#include <vector>

namespace CorExtract {
namespace {

TEST(GlyphList, ResolvesNamesByTheRulesInOrder) {
    // Worked cases: a suffix after the first dot is dropped; T_h gives 0x54 while f_f and
    // five_fraction give 0; uni keeps the first of its four-digit groups, so uni20AC0041 gives
    // 0x20AC, while uni20A gives 0; uniD800 is kept; u takes four to six hex digits, uFFFFFF
    // included; aNN, gNN and decimals must fit int32, so 2147483648 gives 0.
    const struct {
        std::string_view name;
        int32_t expected;
    } cases[] = {
        // Plain names and suffixes.
        {"", 0}, {".notdef", 0}, {".", 0}, {"A", 0x41}, {"A.sc", 0x41}, {"Adieresis.alt", 0xC4},
        {"space", 0x20}, {"controlSTX", 0x01}, {"Euro", 0x20AC},
        // f-ligatures and underscores.
        {"f_f_i.liga", 0xFB03}, {"fi", 0xFB01}, {"f_i", 0xFB01}, {"fl", 0xFB02}, {"f_l", 0xFB02},
        {"ffi", 0xFB03}, {"f_f_l", 0xFB04}, {"ffl", 0xFB04}, {"ff", 0xFB00}, {"f_f", 0}, {"f_j", 0},
        {"T_h", 0x54}, {"seven_fraction", 0x37}, {"five_fraction", 0}, {"_A", 0},
        // Multi-code-point entries keep their first code point; listed names beat the forms.
        {"dalethatafpatah", 0x5D3}, {"lammeemjeeminitialarabic", 0xFEDF}, {"rehyehaleflamarabic", 0x631},
        {"union", 0x222A}, {"universal", 0x2200},
        // uniXXXX.
        {"uni20AC", 0x20AC}, {"uni20ac", 0x20AC}, {"uni20AC0041", 0x20AC}, {"uni20A", 0},
        {"uni0000", 0}, {"uniD800", 0xD800}, {"Uni0041", 0}, {"uni20AC.alt", 0x20AC},
        // uXXXX to uXXXXXX.
        {"u20AC", 0x20AC}, {"u1F600", 0x1F600}, {"u10FFFF", 0x10FFFF}, {"uFFFFFF", 0xFFFFFF},
        {"u041", 0}, {"u0041A00", 0}, {"u0000", 0}, {"u004G", 0},
        // aNN, gNN and plain numbers.
        {"a65", 65}, {"a0", 0}, {"a12b", 0}, {"a99999999999", 0}, {"a2147483647", 2147483647},
        {"g12", 12}, {"g", 0x67}, {"gx12", 0}, {"65", 65}, {"0", 0}, {"2147483647", 2147483647},
        {"2147483648", 0}, {"99999999999999999999", 0}, {"-5", 0},
        // Bytes above 0x7F are neither letters nor digits.
        {"\xC3\xA9", 0}, {"uni\xC3\xA9\xC3\xA9", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glyph_name_to_unicode(c.name), c.expected) << "name '" << c.name << "'";
    }
}

TEST(GlyphList, HoldsThePublishedListOnly) {
    const CorGlyphList& list = get_glyph_list();
    // The table holds exactly kGlyphListSize names; derived forms such as uni0041 and f_i are
    // resolved by rule, not stored.
    EXPECT_EQ(list.size(), kGlyphListSize);
    EXPECT_EQ(list.count("A"), 1u);
    EXPECT_EQ(list.count("uni0041"), 0u);
    EXPECT_EQ(list.count("f_i"), 0u);
    // Every stored value lies between 0x0001 and 0xFFE6, so no entry is zero and none lies beyond
    // the Basic Multilingual Plane.
    int32_t lowest = INT32_MAX;
    int32_t highest = 0;
    for (const auto& [name, value] : list) {
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0x0001);
    EXPECT_EQ(highest, 0xFFE6);
    // Published order: ascending byte order of the names.
    for (size_t i = 1; i < kGlyphListSize; ++i) {
        ASSERT_LT(std::string_view(glyph_list_entries[i - 1].name), std::string_view(glyph_list_entries[i].name));
    }
}

TEST(GlyphList, ConcurrentFirstCallsShareOneCompleteTable) {
    constexpr int kThreads = 8;
    // The latch releases all eight threads together, so their first calls to glyph_name_to_unicode
    // and get_glyph_list overlap.
    std::latch start(kThreads);
    std::vector<const CorGlyphList*> tables(kThreads, nullptr);
    std::vector<int32_t> lookups(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            lookups[static_cast<size_t>(t)] = glyph_name_to_unicode("zukatakana");
            tables[static_cast<size_t>(t)] = &get_glyph_list();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // One table address across all threads and the right lookup in each show that a single
        // complete table served every thread.
        EXPECT_EQ(tables[static_cast<size_t>(t)], tables[0]);
        EXPECT_EQ(lookups[static_cast<size_t>(t)], 0x30BA);
    }
    EXPECT_EQ(tables[0]->size(), kGlyphListSize);
}

}  // namespace
}  // namespace CorExtract
