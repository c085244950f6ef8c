/*
 * Tests the readers of font dictionaries: the font descriptor and the first descendant of a Type0
 * font, descriptor metrics and /MissingWidth, CID and simple width arrays, the font matrix scale,
 * CID system names, subset tags and the Type3 subtype. Each fixture is a set of object bodies
 * opened with CorTest::open_objects, with the font dictionary as object 10. Each test is a table
 * of cases run in a loop, and the case name or text is attached to each expectation so a failing
 * row is named in the report.
 */
#include "fonts/font_dictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// Font dictionaries are object 10 in every fixture below.
constexpr int32_t kFont = 10;
// Shared descriptor body. Its /MissingWidth 300 comes back as 0.3 from read_missing_width, which
// is 300 / 1000 in text space.
const char* const kDescriptor = "<< /Type /FontDescriptor /Ascent 700 /MissingWidth 300 >>";

// One row of the descriptor table: `objects` are the bodies by object number, `found` is the
// expected return, and `text` is the descriptor's dictionary text, empty when none is found.
struct DescriptorCase {
    const char* name;
    CorTest::ObjectBodies objects;
    bool found;
    std::string text;
};

// A /FontDescriptor value counts whether it is written inline or as a reference. Only a Type0
// font, whose /Subtype may itself come through a reference, falls back to its first descendant's
// descriptor. The key is matched as a key, so the same bytes inside a string are skipped.
TEST(FindFontDescriptor, OwnDescriptorThenFirstDescendantOfType0) {
    const DescriptorCase cases[] = {
        {"inline dictionary",
         {{kFont, "<< /Subtype /Type1 /FontDescriptor << /Ascent 700 >> >>"}},
         true,
         "<< /Ascent 700 >>"},
        {"reference", {{kFont, "<< /Subtype /TrueType /FontDescriptor 11 0 R >>"}, {11, kDescriptor}}, true, kDescriptor},
        {"reference to a missing object", {{kFont, "<< /Subtype /TrueType /FontDescriptor 99 0 R >>"}}, false, ""},
        {"the key, not its bytes in a string",
         {{kFont, "<< /Subtype /Type1 /Note (/FontDescriptor) /FontDescriptor 11 0 R >>"}, {11, kDescriptor}},
         true,
         kDescriptor},
        {"Type0 named through a reference",
         {{kFont, "<< /Subtype 14 0 R /DescendantFonts [12 0 R] >>"},
          {11, kDescriptor},
          {12, "<< /Subtype /CIDFontType2 /FontDescriptor 11 0 R >>"},
          {14, "/Type0"}},
         true,
         kDescriptor},
        {"Type0 takes its first descendant's",
         {{kFont, "<< /Subtype /Type0 /DescendantFonts [12 0 R 13 0 R] >>"},
          {11, kDescriptor},
          {12, "<< /Subtype /CIDFontType2 /FontDescriptor 11 0 R >>"},
          {13, "<< /FontDescriptor << /Other 1 >> >>"}},
         true,
         kDescriptor},
        {"only the first descendant is consulted",
         {{kFont, "<< /Subtype /Type0 /DescendantFonts [13 0 R 12 0 R] >>"},
          {11, kDescriptor},
          {12, "<< /FontDescriptor 11 0 R >>"},
          {13, "<< /Subtype /CIDFontType2 >>"}},
         false,
         ""},
        {"descendants of other fonts are ignored",
         {{kFont, "<< /Subtype /TrueType /DescendantFonts [12 0 R] >>"},
          {11, kDescriptor},
          {12, "<< /FontDescriptor 11 0 R >>"}},
         false,
         ""},
    };
    for (const DescriptorCase& c : cases) {
        auto document = CorTest::open_objects(c.objects);
        // The output is seeded with "stale" so each case also checks that the result is
        // overwritten, and emptied when nothing is found.
        std::string text = "stale";
        EXPECT_EQ(find_font_descriptor(*document, load_object(*document, kFont), text), c.found) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(LoadDescendantFont, FirstDescendantOfType0Only) {
    // The /DescendantFonts entry of object 10 is a reference to an array held in object 14. Object
    // 11 has the same entry but is Type1, so its descendants are not followed.
    auto document = CorTest::open_objects({{kFont, "<< /Subtype /Type0 /DescendantFonts 14 0 R >>"},
                                  {11, "<< /Subtype /Type1 /DescendantFonts [12 0 R] >>"},
                                  {12, "<< /Subtype /CIDFontType0 >>"},
                                  {14, "[12 0 R]"}});
    CorPdfObject out;
    EXPECT_TRUE(load_descendant_font(*document, load_object(*document, kFont), out));
    // Object 12 is the descendant, so its number and its own dictionary text come back.
    EXPECT_EQ(out.number, 12);
    EXPECT_EQ(out.dict_text, "<< /Subtype /CIDFontType0 >>");

    // `out` still holds object 12 from the call above. The failing call resets its number to 0 and
    // clears its text.
    EXPECT_FALSE(load_descendant_font(*document, load_object(*document, 11), out));
    EXPECT_EQ(out.number, 0);
    EXPECT_TRUE(out.dict_text.empty());
}

// Every way a /DescendantFonts entry is written leads to the same CIDFont dictionary: a
// reference in the array, the dictionary itself in the array, the array held by another object,
// a reference straight to the dictionary, an array left open in a font dictionary left open (both
// end where the object does); damaged values lead nowhere, and a cycle of references ends.
TEST(LoadFirstDescendantFont, EveryWrittenFormReadsTheSameDictionary) {
    // The same text is used for object 12 and for the array in object 14, so every written form
    // can be compared with one expected string.
    const std::string cid_font = "<< /Subtype /CIDFontType2 /DW 500 /W [1 [2000]] >>";
    struct Case {
        const char* name;
        std::string value;
        std::string expected;  // the descendant's dictionary text, empty for none
    };
    const Case cases[] = {
        {"reference in the array", "[12 0 R 13 0 R]", cid_font},
        {"dictionary in the array", "[" + cid_font + "]", cid_font},
        {"dictionary first, after a comment", "[ % note\n" + cid_font + " 13 0 R]", cid_font},
        {"array held by another object", "14 0 R", cid_font},
        {"array through a chain of references", "15 0 R", cid_font},
        {"reference straight to the dictionary", "12 0 R", cid_font},
        // The font's own ">>" closes the descendant; the array and the font are left open and end
        // where the object does, as lenient readers take them.
        {"dictionary left open", "[<< /DW 500 /W [1 [2000]]", "<< /DW 500 /W [1 [2000]] >>"},
        {"first element neither", "[null 12 0 R]", ""},
        {"empty array", "[]", ""},
        {"a name", "/CIDFontType2", ""},
        {"cycle of references", "16 0 R", ""},
    };
    for (const Case& c : cases) {
        // Object 15 points at 14, which adds one step of indirection. Objects 16 and 17 point at
        // each other, which gives the cycle case.
        auto document = CorTest::open_objects({{kFont, "<< /Subtype /Type0 /DescendantFonts " + c.value + " >>"},
                                               {12, cid_font},
                                               {13, "<< /Subtype /CIDFontType0 >>"},
                                               {14, "[" + cid_font + "]"},
                                               {15, "14 0 R"},
                                               {16, "17 0 R"},
                                               {17, "16 0 R"}});
        // This reader takes the font's dictionary text rather than the object, and returns null
        // when no descendant is found.
        const std::shared_ptr<const CorPdfObject> found =
            load_first_descendant_font(*document, load_object(*document, kFont).dict_text);
        EXPECT_EQ(found == nullptr ? std::string() : found->dict_text, c.expected) << c.name;
    }
}

// `text` is an inline descriptor dictionary; the other fields are the expected return and the
// metrics after the call.
struct MetricsCase {
    const char* text;
    bool found;
    float ascent;
    float descent;
    int32_t flags;
    float weight;
};

// Values are divided by 1000: 905 gives 0.905. Descent is always negative and ascent always
// positive, so -750 gives 0.75 and 212 gives -0.212. For a non-empty dictionary, absent flags and
// weight become 0 and 400. Tiny or non-finite values return false and keep ascent and descent, yet
// /Flags is still read: 4.9 becomes 4 and 1e20 becomes 0. Of a duplicated key the last one wins,
// and /AscentX is not /Ascent.
TEST(ReadDescriptorMetrics, AscentDescentFlagsAndWeight) {
    // Every case starts from ascent 0.8, descent -0.2, flags 99 and weight 1.
    const MetricsCase cases[] = {
        {"<< /Ascent 905 /Descent 212 >>", true, 0.905f, -0.212f, 0, 400},
        {"<< /Ascent -750 /Descent -250 /Flags 32 /FontWeight 700 >>", true, 0.75f, -0.25f, 32, 700},
        {"<< /Ascent 800 >>", true, 0.8f, -0.2f, 0, 400},
        {"<< /Ascent 0.0005 /Descent -0.001 /Flags 4.9 >>", false, 0.8f, -0.2f, 4, 400},
        {"<< /Ascent nan /Descent inf /Flags 1e20 >>", false, 0.8f, -0.2f, 0, 400},
        {"<< /AscentX 1 /Ascent 900 >>", true, 0.9f, -0.2f, 0, 400},
        {"<< /Ascent 900 /Ascent 700 >>", true, 0.7f, -0.2f, 0, 400},
        {"", false, 0.8f, -0.2f, 99, 1},
    };
    // The descriptor text is given inline, so an empty document is enough; no references are
    // resolved.
    CorPdfDocument document;
    for (const MetricsCase& c : cases) {
        CorFontVerticalMetrics metrics;
        metrics.flags = 99;
        metrics.weight = 1;
        EXPECT_EQ(read_descriptor_metrics(document, c.text, metrics), c.found) << c.text;
        EXPECT_FLOAT_EQ(metrics.ascent, c.ascent) << c.text;
        EXPECT_FLOAT_EQ(metrics.descent, c.descent) << c.text;
        EXPECT_EQ(metrics.flags, c.flags) << c.text;
        EXPECT_FLOAT_EQ(metrics.weight, c.weight) << c.text;

        // The two-value reader must agree with the full reader on the return value and on both
        // numbers in every case.
        float ascent = 0.8f;
        float descent = -0.2f;
        EXPECT_EQ(read_descriptor_ascent_descent(document, c.text, ascent, descent), c.found) << c.text;
        EXPECT_FLOAT_EQ(ascent, c.ascent) << c.text;
        EXPECT_FLOAT_EQ(descent, c.descent) << c.text;
    }
}

// A positive /MissingWidth is divided by 1000. Zero, negative, absent or overflowing values and a
// missing descriptor all give -1. Only a Type0 font reads its descendant's descriptor, so the
// Type1 row stays at -1.
TEST(ReadMissingWidth, PositiveValuesOfTheDescriptor) {
    const std::pair<CorTest::ObjectBodies, float> cases[] = {
        {{{kFont, "<< /FontDescriptor << /MissingWidth 250 >> >>"}}, 0.25f},
        {{{kFont, "<< /FontDescriptor << /MissingWidth 0 >> >>"}}, -1.0f},
        {{{kFont, "<< /FontDescriptor << /MissingWidth -40 >> >>"}}, -1.0f},
        {{{kFont, "<< /FontDescriptor << /Ascent 1 >> >>"}}, -1.0f},
        {{{kFont, "<< /FontDescriptor << /MissingWidth 1e300 >> >>"}}, -1.0f},
        {{{kFont, "<< /Subtype /TrueType >>"}}, -1.0f},
        {{{kFont, "<< /Subtype /Type0 /DescendantFonts [12 0 R] >>"}, {11, kDescriptor}, {12, "<< /FontDescriptor 11 0 R >>"}},
         0.3f},
        {{{kFont, "<< /Subtype /Type1 /DescendantFonts [12 0 R] >>"}, {11, kDescriptor}, {12, "<< /FontDescriptor 11 0 R >>"}},
         -1.0f},
    };
    for (const auto& [objects, expected] : cases) {
        auto document = CorTest::open_objects(objects);
        EXPECT_FLOAT_EQ(read_missing_width(*document, load_object(*document, kFont)), expected) << objects.at(kFont);
    }
}

using Widths = std::map<int32_t, float>;

// Copying into a std::map compares entries by key, whatever order CorWidthMap keeps them in.
Widths sorted(const CorWidthMap& widths) { return Widths(widths.begin(), widths.end()); }

// The /W array has two forms: "c [w1 w2 …]" gives consecutive CIDs from c, and "c1 c2 w" gives one
// width to a range. In the first row, 1 → 0.5 and 2 → 0.6, then CIDs 10 to 12 → 0.25. A reversed
// range still fills 10 to 12. A fractional CID such as 1.9 is truncated to 1. A list starting at
// 65534 stops at 65535, and a list starting at 2147483647 yields nothing.
TEST(ParseCidWidths, ListAndRangeForms) {
    const std::pair<const char*, Widths> cases[] = {
        {"[1 [500 600] 10 12 250]", {{1, 0.5f}, {2, 0.6f}, {10, 0.25f}, {11, 0.25f}, {12, 0.25f}}},
        {"[12 10 250]", {{10, 0.25f}, {11, 0.25f}, {12, 0.25f}}},
        {"[5]", {}},
        {"[1 [500 600", {{1, 0.5f}, {2, 0.6f}}},
        // An item of a list that is no number uses up its CID without a width.
        {"[3 [100 [200] null 7] 9 [400]]", {{3, 0.1f}, {6, 0.007f}, {9, 0.4f}}},
        {"[1.9 [+2.5 -.5]]", {{1, 0.0025f}, {2, -0.0005f}}},
        {"[-1 [750]]", {{-1, 0.75f}}},
        {"[65534 [1 2 3 4]]", {{65534, 0.001f}, {65535, 0.002f}}},
        {"[2147483647 [1 2]]", {}},
        // An entry that fits neither form is dropped; the walk goes on with the next item.
        {"[/x 1 [500] 2 3 /w 4 4 600 (s) 5 [700]]", {{1, 0.5f}, {4, 0.6f}, {5, 0.7f}}},
        {"[1 2e3 [100] 4 4 1e2 6 [200]]", {{6, 0.2f}}},
    };
    auto document = CorTest::open_objects({{kFont, "<< >>"}});
    for (const auto& [text, expected] : cases) {
        CorWidthMap widths;
        parse_cid_widths(*document, text, widths);
        EXPECT_EQ(sorted(widths), expected) << text;
    }

    // Only the CIDs that the array names are overwritten: 7 becomes 0.5, and 100 keeps its earlier
    // width.
    CorWidthMap kept = {{7, 9.0f}, {100, 1.0f}};
    parse_cid_widths(*document, "[7 [500]]", kept);
    EXPECT_EQ(sorted(kept), (Widths{{7, 0.5f}, {100, 1.0f}}));
}

TEST(ParseCidWidths, ItemsAndListsGivenByReference) {
    // A list, a code, a width or a list's width may each be given by reference, as any value.
    auto document = CorTest::open_objects({{kFont, "<< >>"},
                                           {20, "[500 21 0 R 700]"},
                                           {21, "600"},
                                           {22, "23 0 R"},
                                           {23, "[250]"},
                                           {24, "83"},
                                           {25, "null"},
                                           {26, "[26 0 R]"}});
    // In the third row, "24 0 R 24 0 R 400" is the range 83 to 83 read through references. CID 5
    // then gets its list through the chain 22 → 23.
    const std::pair<const char*, Widths> cases[] = {
        {"[0 20 0 R]", {{0, 0.5f}, {1, 0.6f}, {2, 0.7f}}},
        {"[80 80 21 0 R 83 83 610]", {{80, 0.6f}, {83, 0.61f}}},
        {"[24 0 R 24 0 R 400 5 22 0 R]", {{83, 0.4f}, {5, 0.25f}}},
        // A reference that names nothing (or null) is no number; the entry around it is dropped.
        {"[1 1 25 0 R 2 2 99 0 R 3 [300]]", {{3, 0.3f}}},
        // A list that holds itself: its own reference is an item without a width.
        {"[9 26 0 R]", {}},
    };
    for (const auto& [text, expected] : cases) {
        CorWidthMap widths;
        parse_cid_widths(*document, text, widths);
        EXPECT_EQ(sorted(widths), expected) << text;
    }
}

// Each range is clamped to the CID space, so a reversed, negative or huge bound still fills at
// most 0 to 65535 (65536 entries). A range that starts at 70000 fills nothing. The 2000 repeated
// full ranges still end at 65536 entries.
TEST(ParseCidWidths, HostileRangesFillOnlyTheCidSpace) {
    std::string many_ranges = "[";
    for (int i = 0; i < 2000; ++i) many_ranges += "0 65535 1 ";
    many_ranges += "]";
    const std::pair<std::string, size_t> cases[] = {
        {"[0 65535 500]", 65536},
        {"[0 2147483647 1]", 65536},
        {"[2147483647 0 1]", 65536},
        {"[-2147483648 2147483647 1]", 65536},
        {"[70000 2147483647 1]", 0},
        {many_ranges, 65536},
    };
    auto document = CorTest::open_objects({{kFont, "<< >>"}});
    for (const auto& [text, size] : cases) {
        CorWidthMap widths;
        parse_cid_widths(*document, text, widths);
        EXPECT_EQ(widths.size(), size) << text.substr(0, 40);
        for (const auto& [code, width] : widths) ASSERT_LE(code, kMaxCidWidthCode);
    }

    // A list named by reference again and again is read only up to the item budget.
    std::string repeated = "[";
    // Each repetition names the same 2000-item list at CID 0, so every item read covers CIDs 0 to
    // 1999.
    for (int i = 0; i < 4000; ++i) repeated += "0 20 0 R ";
    repeated += "]";
    std::string big_list = "[";
    for (int i = 0; i < 2000; ++i) big_list += "1 ";
    big_list += "]";
    auto heavy = CorTest::open_objects({{kFont, "<< >>"}, {20, big_list}});
    CorWidthMap widths;
    parse_cid_widths(*heavy, repeated, widths);
    // The result size stays 2000 however many repetitions are read; the check is that the parse
    // ends with exactly those CIDs filled.
    EXPECT_EQ(widths.size(), 2000u);
}

// At most `4` items are returned, so the last row stops after 800. null, and references to null or
// to missing objects, become empty slots. A string, whether direct or through a reference, or a
// name ends the read and keeps only the items before it.
TEST(ReadSimpleWidths, NumbersWordsAndReferences) {
    auto document = CorTest::open_objects({{kFont, "<< >>"}, {20, "610"}, {21, "null"}, {22, "(x)"}});
    using Items = std::vector<std::optional<double>>;
    const std::pair<const char*, Items> cases[] = {
        {"[500 null 600]", {500.0, std::nullopt, 600.0}},
        {"[500 20 0 R 600]", {500.0, 610.0, 600.0}},
        {"[500 21 0 R 99 0 R 600]", {500.0, std::nullopt, std::nullopt, 600.0}},
        {"[500 22 0 R 600]", {500.0}},
        {"[500 /x 600]", {500.0}},
        {"[500 600 700 800 900 1000]", {500.0, 600.0, 700.0, 800.0}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_simple_widths(*document, text, 4), expected) << text;
}

// The scale is the matrix's first element, and the matrix may come through a reference (object 20
// gives 0.5). An empty matrix, a non-number, an overflowing value or a missing /FontMatrix all
// give 1. An explicit 0 is kept.
TEST(ReadFontMatrixScale, FirstElementOfTheMatrix) {
    const std::pair<const char*, float> cases[] = {
        {"<< /FontMatrix [0.001 0 0 0.001 0 0] >>", 0.001f},
        {"<< /FontMatrix [ -2 0 0 1 0 0] >>", -2.0f},
        {"<< /FontMatrix [0] >>", 0.0f},
        {"<< /FontMatrix 20 0 R >>", 0.5f},
        {"<< /FontMatrix [] >>", 1.0f},
        {"<< /FontMatrix [/x 0 0 1 0 0] >>", 1.0f},
        {"<< /FontMatrix [1e300 0 0 1 0 0] >>", 1.0f},
        {"<< /Subtype /Type3 >>", 1.0f},
    };
    for (const auto& [font, expected] : cases) {
        auto document = CorTest::open_objects({{kFont, font}, {20, "[0.5 0 0 0.5 0 0]"}});
        EXPECT_FLOAT_EQ(read_font_matrix_scale(*document, load_object(*document, kFont)), expected) << font;
    }
}

// The registry and ordering are trimmed and joined with a hyphen. A hex string or a name is
// accepted, and a missing or empty part gives an empty result.
TEST(ReadCidSystemName, RegistryAndOrdering) {
    const std::pair<const char*, const char*> cases[] = {
        {"<< /Registry (Adobe) /Ordering (Korea1) /Supplement 0 >>", "Adobe-Korea1"},
        {"<< /Registry ( Adobe ) /Ordering (Japan1) >>", "Adobe-Japan1"},
        {"<< /Registry <41646F6265> /Ordering /Identity >>", "Adobe-Identity"},
        {"<< /Registry (Adobe) >>", ""},
        {"<< /Registry () /Ordering (GB1) >>", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_cid_system_name(text), expected) << text;
}

// One leading slash is dropped, then a tag of one to seven characters before the first '+'. An
// eight-character tag or an empty tag stays, and "A+B+C" loses only "A+".
TEST(StripFontSubsetTag, TagOfOneToSevenCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"/ABCDEF+Helvetica", "Helvetica"}, {"ABCDEFGH+Arial", "ABCDEFGH+Arial"}, {"ABCDEFG+Arial", "Arial"},
        {"+Arial", "+Arial"},               {"A+B+C", "B+C"},                     {"/Times-Roman", "Times-Roman"},
        {"//X", "/X"},                      {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(strip_font_subset_tag(name), expected) << name;
}

// Whitespace and a single slash are trimmed, then only "Type3" or "type3" match exactly: "TYPE3",
// a second slash or a trailing letter do not.
TEST(IsType3Subtype, ExactSpellingsAfterTrimming) {
    const std::pair<const char*, bool> cases[] = {
        {"  /Type3", true}, {"type3", true}, {"Type3\t", true}, {"Type1", false},
        {"TYPE3", false},   {"//Type3", false}, {"Type3x", false}, {"", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_type3_subtype(text), expected) << text;
}

}  // namespace
}  // namespace CorExtract
