#include "core/width_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace CorExtract {
namespace {

TEST(WidthMap, StoresWidthsAndTheSpecialKeys) {
    CorWidthMap widths = {{kDefaultWidthKey, 0.5f}, {kItalicHintKey, 1.0f}, {65, 0.25f}, {0x8140, 1.0f}};
    EXPECT_EQ(widths.find(kDefaultWidthKey), 0.5f);
    EXPECT_EQ(widths.find(65), 0.25f);
    EXPECT_FALSE(widths.find(kBoldHintKey).has_value());
    EXPECT_FALSE(widths.find(66).has_value());
    EXPECT_EQ((std::map<int32_t, float>(widths.begin(), widths.end())),
              (std::map<int32_t, float>{{-2, 1.0f}, {-1, 0.5f}, {65, 0.25f}, {0x8140, 1.0f}}));
}

TEST(WidthMap, TheAbsentMarkIsNeverAWidth) {
    // Every value a width can take stays a width, the one NaN whose bits mark absent slots
    // included (it is kept as another NaN).
    const float marked = std::bit_cast<float>(kAbsentCodeSlot);
    CorWidthMap widths;
    widths.set(1, marked);
    widths.set(2, -0.0f);
    widths.set(3, std::numeric_limits<float>::infinity());
    ASSERT_EQ(widths.size(), 3u);
    ASSERT_TRUE(widths.find(1).has_value());
    EXPECT_TRUE(std::isnan(*widths.find(1)));
    EXPECT_TRUE(std::signbit(*widths.find(2)));
    EXPECT_EQ(widths.find(3), std::numeric_limits<float>::infinity());
}

TEST(WidthMap, WidthsOfAFontWithCidsAreKeyedByCid) {
    CorWidthMap widths = {{kDefaultWidthKey, 1.0f}, {kItalicHintKey, 1.0f}, {89, 0.25f}, {32, 0.75f}};
    EXPECT_EQ(widths.glyph_key(32), 32);
    key_widths_by_cid(widths, nullptr);
    EXPECT_EQ(widths.size(), 4u);
    EXPECT_EQ(widths.by_cid, nullptr);

    auto cids = std::make_shared<CorToUnicodeMap>();
    cids->set(0x20, {89});
    cids->set(0x21, {});
    CorWidthMap keyed = widths;
    key_widths_by_cid(keyed, cids);
    ASSERT_NE(keyed.by_cid, nullptr);
    // Only the special keys stay: every code misses the table and is looked up by its CID.
    EXPECT_EQ((std::map<int32_t, float>(keyed.begin(), keyed.end())), (std::map<int32_t, float>{{-2, 1.0f}, {-1, 1.0f}}));
    EXPECT_EQ(keyed.glyph_key(0x20), 89);
    EXPECT_EQ(keyed.glyph_key(0x21), 0);  // no CID: .notdef
    EXPECT_EQ(keyed.glyph_key(0x22), 0);
    EXPECT_EQ(find_cid_width(*keyed.by_cid, keyed.glyph_key(0x20)), 0.25f);
    EXPECT_FALSE(find_cid_width(*keyed.by_cid, keyed.glyph_key(0x22)).has_value());  // CID 0 has no width

    // Equal maps need equal CIDs and equal widths by CID.
    CorWidthMap same = widths;
    EXPECT_FALSE(same == keyed);
    key_widths_by_cid(same, std::make_shared<CorToUnicodeMap>(*cids));
    EXPECT_TRUE(same == keyed);
    CorWidthMap other = widths;
    key_widths_by_cid(other, std::make_shared<CorToUnicodeMap>(CorToUnicodeMap{{0x20, {90}}}));
    EXPECT_FALSE(other == keyed);
}

}  // namespace
}  // namespace CorExtract
