/*
 * Checks the simple-font encoding helpers: base encodings looked up by exact name, the 256-code
 * identity encoding, the /Differences walk that writes code points and optionally glyph names, and
 * the Type 3 ASCII fixup on a CorToUnicodeMap. The base tables are reached both through
 * load_base_encoding and as raw name arrays, so the test can cross-check that build_encoding_map
 * keeps every named slot.
 */
#include "fonts/encodings.h"

#include <gtest/gtest.h>

#include <string>

namespace CorExtract {
namespace {

// A name must match exactly: a leading slash, different case or a trailing space gives an empty
// map, as do names outside the four base encodings.
TEST(Encodings, BaseEncodingsByExactName) {
    const struct {
        const char* name;
        size_t entries;
    } cases[] = {
        {"StandardEncoding", 149}, {"MacRomanEncoding", 208}, {"WinAnsiEncoding", 224},
        {"MacExpertEncoding", 165}, {"/WinAnsiEncoding", 0}, {"winansiencoding", 0},
        {"WinAnsiEncoding ", 0}, {"PDFDocEncoding", 0}, {"Identity-H", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load_base_encoding(c.name).size(), c.entries) << c.name;
    }
}

TEST(Encodings, BaseEncodingSamples) {
    const struct {
        const char* encoding;
        int32_t code;
        int32_t expected;  // 0: no entry
    } cases[] = {
        {"StandardEncoding", 39, 0x2019}, {"StandardEncoding", 96, 0x2018},
        {"StandardEncoding", 127, 0}, {"StandardEncoding", 0xA4, 0x2044},
        {"MacRomanEncoding", 39, 0x27}, {"MacRomanEncoding", 202, 0x20},
        {"MacRomanEncoding", 219, 0xA4}, {"MacRomanEncoding", 173, 0}, {"MacRomanEncoding", 240, 0},
        {"WinAnsiEncoding", 127, 0x2022}, {"WinAnsiEncoding", 128, 0x20AC},
        {"WinAnsiEncoding", 129, 0x2022}, {"WinAnsiEncoding", 157, 0x2022},
        {"WinAnsiEncoding", 160, 0x20}, {"WinAnsiEncoding", 173, 0x2D}, {"WinAnsiEncoding", 31, 0},
        {"MacExpertEncoding", 97, 0xF761}, {"MacExpertEncoding", 32, 0x20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << " " << c.code);
        const CorEncodingMap map = load_base_encoding(c.encoding);
        auto found = map.find(c.code);
        if (c.expected == 0) {
            EXPECT_EQ(found, map.end());
        } else {
            ASSERT_NE(found, map.end());
            EXPECT_EQ(found->second, c.expected);
        }
    }
    // Every named code of the four tables resolves, and only codes 32..255 are named.
    for (const CorBaseEncodingTable* table : {&kStandardEncoding, &kMacRomanEncoding, &kWinAnsiEncoding, &kMacExpertEncoding}) {
        size_t named = 0;
        for (size_t code = 0; code < 256; ++code) {
            if ((*table)[code] == nullptr) continue;
            ++named;
            EXPECT_GE(code, 32u);
        }
        EXPECT_EQ(build_encoding_map(*table).size(), named);
    }
}

TEST(Encodings, IdentityCoversEveryByte) {
    const CorEncodingMap map = build_identity_encoding();
    ASSERT_EQ(map.size(), 256u);
    for (const auto& [code, value] : map) EXPECT_EQ(code, value);
    EXPECT_EQ(map.begin()->first, 0);
    EXPECT_EQ(map.rbegin()->first, 255);
}

// The rows show the walk: a number sets the current code and each name takes it and advances by
// one; names outside 0..255 are dropped, so "[255 /a /b]" keeps only /a. "12.5" acts as 12
// followed by 5. A lone sign reads as 0. A number past int32 leaves its names unplaced. A name
// with no code point, such as "/" or "A#20B", is recorded in names only.
TEST(Encodings, DifferencesWalk) {
    // Only a direct /Differences array of the outer dictionary is used: reference values and
    // nested keys are ignored, the last repeated key wins, and reading ends at ']' or at the end
    // of the text.
    const struct {
        const char* label;
        std::string text;
        CorEncodingMap codes;   // expected code points written (on an empty map)
        CorGlyphNameMap names;  // expected names recorded
    } cases[] = {
        {"dictionary", "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [ 24 /breve /caron 39 /quotesingle 96 /grave ] >>",
         {{24, 0x2D8}, {25, 0x2C7}, {39, 0x27}, {96, 0x60}},
         {{24, "breve"}, {25, "caron"}, {39, "quotesingle"}, {96, "grave"}}},
        {"slash ends a name", "<< /Differences [65/A/B] >>", {{65, 0x41}, {66, 0x42}}, {{65, "A"}, {66, "B"}}},
        {"later name wins", "<< /Differences [65 /A 65 /B] >>", {{65, 0x42}}, {{65, "B"}}},
        {"name before number", "<< /Differences [/a /b] >>", {{0, 0x62}}, {{0, "b"}}},
        {"negative start", "<< /Differences [-1 /a /b] >>", {{0, 0x62}}, {{0, "b"}}},
        {"past 255", "<< /Differences [255 /a /b] >>", {{255, 0x61}}, {{255, "a"}}},
        {"start above 255", "<< /Differences [300 /a] >>", {}, {}},
        {"beyond int32", "<< /Differences [99999999999 /a 5 /b] >>", {{5, 0x62}}, {{5, "b"}}},
        {"suffix and out-of-range form", "<< /Differences [65 /A.sc /u110000] >>", {{65, 0x41}, {66, 0x110000}},
         {{65, "A.sc"}, {66, "u110000"}}},
        {"plus sign", "<< /Differences [+5 /a] >>", {{5, 0x61}}, {{5, "a"}}},
        {"lone sign", "<< /Differences [- /a] >>", {{0, 0x61}}, {{0, "a"}}},
        {"fraction", "<< /Differences [12.5 /a] >>", {{5, 0x61}}, {{5, "a"}}},
        {"empty name", "<< /Differences [7 / /a] >>", {{8, 0x61}}, {{7, ""}, {8, "a"}}},
        {"name escapes kept", "<< /Differences [7 /A#20B] >>", {}, {{7, "A#20B"}}},
        {"reference value", "<< /Differences 12 0 R /Other [40 /a] >>", {}, {}},
        {"key of a nested dictionary", "<< /Sub << /Differences [40 /a] >> >>", {}, {}},
        {"repeated key: the last", "<< /Differences [40 /a] /Differences [41 /b] >>", {{41, 0x62}}, {{41, "b"}}},
        {"no array", "<< /Differences 12 0 R >>", {}, {}},
        {"no key", "<< /Type /Encoding [65 /A] >>", {}, {}},
        {"too short", "[1 /a]", {}, {}},
        {"unterminated", "<< /Differences [65 /A 66 /B", {{65, 0x41}, {66, 0x42}}, {{65, "A"}, {66, "B"}}},
        {"stops at bracket", "<< /Differences [65 /A] 66 /B >>", {{65, 0x41}}, {{65, "A"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CorEncodingMap codes;
        CorGlyphNameMap names;
        apply_differences(c.text, codes, &names);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(names, c.names);
        // The same text is applied again with no name map, showing that the names are optional and
        // never change the codes written.
        CorEncodingMap codes_only;
        apply_differences(c.text, codes_only, nullptr);
        EXPECT_EQ(codes_only, c.codes);
    }
}

// Names that do not resolve, here "foo" and "uni0000", leave WinAnsi's values in place but are
// still recorded.
TEST(Encodings, UnresolvedDifferenceKeepsTheBaseValue) {
    CorEncodingMap codes = load_base_encoding("WinAnsiEncoding");
    CorGlyphNameMap names;
    apply_differences("<< /Differences [65 /foo 66 /uni0000] >>", codes, &names);
    EXPECT_EQ(codes[65], 0x41);
    EXPECT_EQ(codes[66], 0x42);
    EXPECT_EQ(names, (CorGlyphNameMap{{65, "foo"}, {66, "uni0000"}}));
}

// Entries for codes 32 through 126 that are exactly {0xFFFD} become the code itself; codes outside
// that span, sequences of several units and other values are left alone.
TEST(Encodings, Type3AsciiFixup) {
    CorToUnicodeMap full;
    for (int32_t code = 0; code < 256; ++code) full.set(code, {0x100 + code});
    full.set(31, {0xFFFD});
    full.set(32, {0xFFFD});
    full.set(65, {0xFFFD});
    full.set(66, {0xFFFD, 0xFFFD});
    full.set(126, {0xFFFD});
    full.set(127, {0xFFFD});
    full.set(200, {0xFFFD});

    CorToUnicodeMap fixed = full;
    fix_type3_ascii_unicode(fixed);
    EXPECT_EQ(fixed.at(31), std::vector<int32_t>{0xFFFD});
    EXPECT_EQ(fixed.at(32), std::vector<int32_t>{32});
    EXPECT_EQ(fixed.at(65), std::vector<int32_t>{0x41});
    EXPECT_EQ(fixed.at(66), (std::vector<int32_t>{0xFFFD, 0xFFFD}));
    EXPECT_EQ(fixed.at(126), std::vector<int32_t>{126});
    EXPECT_EQ(fixed.at(127), std::vector<int32_t>{0xFFFD});
    EXPECT_EQ(fixed.at(200), std::vector<int32_t>{0xFFFD});
    EXPECT_EQ(fixed.at(67), std::vector<int32_t>{0x100 + 67});

    CorToUnicodeMap incomplete = full;
    // With code 0 erased the map no longer covers all 256 codes, and the fixup leaves the whole
    // map unchanged.
    incomplete.erase(0);
    const CorToUnicodeMap before = incomplete;
    fix_type3_ascii_unicode(incomplete);
    EXPECT_EQ(incomplete, before);
}

}  // namespace
}  // namespace CorExtract
