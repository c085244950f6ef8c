#include "fonts/predefined_cmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "fonts/builtin_cmaps.h"
#include "fonts/predefined_codespaces.h"

namespace CorExtract {
namespace {

TEST(PredefinedCMaps, CodesLeadToTheCidsOfTheirCharacters) {
    // The same character through several CMaps of its collection reaches one CID, and that CID's
    // text in the collection's map is the character.
    const struct {
        const char* cmap;
        int32_t code;
        int32_t cid;
        int32_t text;
    } cases[] = {
        {"UniGB-UCS2-H", 0x4E2D, 4559, 0x4E2D},  {"UniGB-UTF16-H", 0x4E2D, 4559, 0x4E2D},
        {"GBK-EUC-H", 0xD6D0, 4559, 0x4E2D},     {"GBKp-EUC-H", 0xD6D0, 4559, 0x4E2D},
        {"UniGB-UCS2-H", 0x56FD, 1875, 0x56FD},  {"GB-EUC-H", 0xB9FA, 1875, 0x56FD},
        {"UniJIS-UCS2-H", 0x65E5, 3284, 0x65E5}, {"UniJIS-UTF16-H", 0x65E5, 3284, 0x65E5},
        {"EUC-H", 0xC6FC, 3284, 0x65E5},         {"H", 0x467C, 3284, 0x65E5},
        {"90ms-RKSJ-H", 0x93FA, 3284, 0x65E5},   {"90ms-RKSJ-V", 0x93FA, 3284, 0x65E5},
        {"UniKS-UCS2-H", 0xD55C, 3296, 0xD55C},  {"KSCms-UHC-H", 0xC7D1, 3296, 0xD55C},
        {"UniCNS-UCS2-H", 0x4E2D, 661, 0x4E2D},  {"ETen-B5-H", 0xA4A4, 661, 0x4E2D},
        {"ETenms-B5-V", 0xA4A4, 661, 0x4E2D},    {"UniCNS-UTF16-V", 0x4E2D, 661, 0x4E2D},
        // Bases: the half-width CMap replaces the proportional Latin of the one it builds on.
        {"UniJIS-UCS2-H", 0x41, 34, 0x41},       {"UniJIS-UCS2-HW-H", 0x41, 264, 0x41},
        {"90ms-RKSJ-H", 0x41, 264, 0x41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmap << " " << std::hex << c.code);
        const CorPredefinedCMap* record = find_predefined_cmap(c.cmap);
        ASSERT_NE(record, nullptr);
        const CorToUnicodeMap& map = get_predefined_cmap(c.cmap);
        EXPECT_EQ(cid_of_code(map, c.code), c.cid);
        const auto text = get_collection_unicode_cmap(record->collection).find(c.cid);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(std::vector<int32_t>(text->begin(), text->end()), std::vector<int32_t>{c.text});
    }
}

TEST(PredefinedCMaps, UnicodeCMapsGiveBackTheirCodesThroughTheCollection) {
    // Code -> CID -> text is the code itself for nearly every code of a Unicode CMap (a few
    // CIDs stand for several code points, of which the collection's map names one).
    for (const char* name : {"UniGB-UCS2-H", "UniCNS-UCS2-H", "UniJIS-UCS2-H", "UniKS-UCS2-H"}) {
        const CorToUnicodeMap& map = get_predefined_cmap(name);
        const CorToUnicodeMap& text = get_collection_unicode_cmap(find_predefined_cmap(name)->collection);
        size_t same = 0;
        map.for_each([&](int32_t code, std::span<const int32_t>) {
            const auto found = text.find(cid_of_code(map, code));
            if (found && found->size() == 1 && (*found)[0] == code) ++same;
        });
        EXPECT_GT(map.size(), 9000u) << name;
        EXPECT_GT(same * 100, map.size() * 90) << name;
    }
}

// The range of `ranges` that holds a code of `bytes` bytes, or null.
const CorCodeSpaceRange* range_of(std::span<const CorCodeSpaceRange> ranges, int32_t bytes, uint32_t code) {
    for (const CorCodeSpaceRange& range : ranges) {
        if (range.byte_count == bytes && code >= range.low && code <= range.high) return &range;
    }
    return nullptr;
}

TEST(PredefinedCMaps, EveryCodeSplitsOffAsOneCodeOfItsCMap) {
    // Strings of a font are split by predefined_cmap_codespaces, the codespaces Adobe publishes
    // for the CMap: each code it maps is one code there.
    for (const CorCMapTableRow& row : predefined_cmaps) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.table->name, row.name);
        EXPECT_EQ(row.table->wmode, row.name.ends_with("V") ? 1 : 0);
        const CorCodeSpaceRanges split = predefined_cmap_codespaces(row.name);
        const CorToUnicodeMap& map = get_predefined_cmap(row.name);
        EXPECT_FALSE(map.empty());
        map.for_each([&](int32_t code, std::span<const int32_t> cids) {
            ASSERT_EQ(cids.size(), 1u) << code;
            const auto value = static_cast<uint32_t>(code);
            int32_t bytes = 0;
            for (int32_t n = 1; n <= 4 && bytes == 0; ++n) {
                if (range_of(row.table->codespaces, n, value) != nullptr) bytes = n;
            }
            ASSERT_NE(bytes, 0) << std::hex << code;
            ASSERT_NE(range_of(split, bytes, value), nullptr) << std::hex << code;
        });
    }
}

TEST(PredefinedCMaps, UnknownNamesAndIdentityGiveTheSharedEmptyMap) {
    const CorToUnicodeMap& unknown = get_predefined_cmap("no such CMap");
    EXPECT_TRUE(unknown.empty());
    for (const char* name : {"Identity-H", "Identity-V", "Adobe-GB1-UCS2", "unigb-ucs2-h", "/UniGB-UCS2-H", ""}) {
        EXPECT_EQ(&get_predefined_cmap(name), &unknown) << name;
        EXPECT_EQ(find_predefined_cmap(name), nullptr) << name;
    }
    EXPECT_EQ(&get_predefined_cmap("GBK-EUC-V"), &get_predefined_cmap("GBK-EUC-V"));
}

}  // namespace
}  // namespace CorExtract
