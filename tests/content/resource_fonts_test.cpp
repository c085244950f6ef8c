/*
 * Tests load_resource_fonts, which reads the /Font entries of a resources dictionary and fills a
 * CorFontMaps keyed by resource name with ToUnicode maps, widths, code byte counts, codespace
 * ranges, font matrices and vertical metrics. Each test builds a small document from numbered
 * object bodies with CorTest::open_objects, loads one resources text and checks the per-name
 * entries, often through complete_map. The per-object caches on the document are checked too: they
 * are keyed by font object number, so names that refer to one object share one computed result.
 */
#include "content/resource_fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "content/deferred_font_maps.h"
#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/substitute_fonts.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// Prefixes CMap text with "stream:|" so the body handed to open_objects is given as stream content
// rather than as a dictionary.
std::string cmap_stream(std::string_view cmap) { return "stream:|" + std::string(cmap); }

// Loads the fonts of "<< /Font << /F1 10 0 R >> >>" (or of the resources given).
CorFontMaps load_fonts(CorPdfDocument& document, std::string_view resources = "<< /Font << /F1 10 0 R >> >>") {
    // A fresh CorFontMaps means no inherited entries; load_resource_fonts only adds to or replaces
    // entries of the maps it is given.
    CorFontMaps fonts;
    load_resource_fonts(document, resources, fonts);
    return fonts;
}

using RangeTuple = std::tuple<int32_t, uint32_t, uint32_t>;

// Uses at() and dereferences the result, so it is only for names whose codespace entry exists and
// is non-null, as for composite fonts. The tuples keep the stored order, so expectations built
// from it also check the order of the ranges.
std::vector<RangeTuple> ranges_of(const CorFontMaps& fonts, const std::string& name) {
    std::vector<RangeTuple> out;
    for (const CorCodeSpaceRange& range : *fonts.codespaces.at(name)) {
        out.emplace_back(range.byte_count, range.low, range.high);
    }
    return out;
}

// Each code from 0 to 255 maps to itself; the Type3 test expects exactly this.
CorToUnicodeMap identity_0_to_255() {
    CorToUnicodeMap map;
    for (int32_t code = 0; code <= 255; ++code) map.set(code, {code});
    return map;
}

// The text of a font's codes as the page loaders read it: the ToUnicode CMap cleaned (C1 values
// read as Windows-1252, entries holding another control character erased), then the encoding
// (StandardEncoding for a simple font that names no base encoding and embeds no program), with
// /Differences inline or in an encoding object.
TEST(LoadResourceFonts, SimpleFontMapIsCleanedThenFilledFromTheEncoding) {
    // Code 1 maps to U+0001, 0x41 to 0x42, and 0x42 to the pair 0x41 0x07. The second value of
    // that pair is a control character, so the whole entry for 0x42 is erased.
    const char* const kCMap = "3 beginbfchar <01> <0001> <41> <0042> <42> <00410007> endbfchar";
    struct Case {
        const char* name;
        std::string font;
        std::vector<std::pair<int32_t, std::vector<int32_t>>> expected;
    };
    // In the last case, object 14 maps 0x43 to 0x80, which is read as Windows-1252 and becomes
    // 0x20AC, while 0x81 has no Windows-1252 character and stays. WinAnsiEncoding gives 0x27 its
    // own value, where StandardEncoding gives 0x2019.
    const Case cases[] = {
        // Codes 1 and 0x42 are erased (each holds a control character) and come back from the
        // encoding; code 1 has no StandardEncoding glyph and keeps its own value.
        {"no encoding", "<< /Subtype /TrueType /ToUnicode 11 0 R >>",
         {{0x41, {0x42}}, {0x42, {0x42}}, {1, {1}}, {0x27, {0x2019}}}},
        {"differences without base encoding",
         "<< /Subtype /Type1 /Encoding << /Differences [128 /Euro] >> >>",
         {{128, {0x20AC}}, {0x41, {0x41}}, {0x27, {0x2019}}}},
        {"differences of an encoding object",
         "<< /Subtype /Type1 /Encoding 12 0 R >>",
         {{0x41, {0x61}}, {0x42, {0x42}}}},
        {"base encoding of an encoding object",
         "<< /Subtype /Type1 /Encoding 13 0 R /ToUnicode 14 0 R >>",
         {{0x41, {0x61}}, {0x43, {0x20AC}}, {0x44, {0x81}}, {0x80, {0x20AC}}, {0x27, {0x27}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same object set; only the body of object 10, the font named F1,
        // differs, so the unused objects do not matter.
        auto document = CorTest::open_objects({{10, c.font},
                                               {11, cmap_stream(kCMap)},
                                               {12, "<< /Type /Encoding /Differences [65 /a] >>"},
                                               {13, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding "
                                                    "/Differences [65 /a] >>"},
                                               {14, cmap_stream("2 beginbfchar <43> <0080> <44> <0081> endbfchar")}});
        const CorFontMaps fonts = load_fonts(*document);
        ASSERT_TRUE(fonts.to_unicode.count("F1"));
        const CorToUnicodeMap& map = complete_map(*fonts.to_unicode.at("F1"));
        for (const auto& [code, values] : c.expected) {
            ASSERT_TRUE(map.contains(code)) << code;
            EXPECT_EQ(map.at(code), values) << code;
        }
        // A simple font reads one byte per code and stores a null codespace entry.
        EXPECT_EQ(fonts.code_bytes.at("F1"), 1);
        EXPECT_EQ(fonts.codespaces.at("F1"), nullptr);
    }
}

TEST(LoadResourceFonts, BuiltInCMapNamedByToUnicode) {
    // Identity-H maps 1..0xFFFF to themselves; the clean-up reads C1 values as Windows-1252 and
    // drops the other control codes, which the encoding then fills.
    auto document = CorTest::open_objects({{10, "<< /Subtype /Type1 /ToUnicode /Identity-H >>"}});
    // 0x10000 entries means every code from 0 to 0xFFFF has one. Codes 7 and 0x7F are erased as
    // control characters and come back from the encoding with their own value, since
    // StandardEncoding has no glyph for them. 0x80 becomes 0x20AC, and 0x81 has no Windows-1252
    // character and stays.
    const CorToUnicodeMap& map = complete_map(*load_fonts(*document).to_unicode.at("F1"));
    EXPECT_EQ(map.size(), 0x10000u);
    for (int32_t code : {7, 0x41, 0x7F, 0x81, 0x1234, 0xFFFF}) {
        EXPECT_EQ(map.at(code), std::vector<int32_t>{code}) << code;
    }
    EXPECT_EQ(map.at(0x80), std::vector<int32_t>{0x20AC});
}

TEST(LoadResourceFonts, WinAnsiFillsOnlyCodesTheCMapLacks) {
    auto document = CorTest::open_objects({{10, "<< /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode 11 0 R >>"},
                                  {11, cmap_stream("1 beginbfrange <41> <5A> <0061> endbfrange")}});
    // No complete_map is called here; the entries are read as load_resource_fonts left them.
    const CorToUnicodeMap& map = *load_fonts(*document).to_unicode.at("F1");
    EXPECT_EQ(map.at(0x41), std::vector<int32_t>{0x61});
    // The bfrange counts up from its start: 0x5A is 0x19 past 0x41, so it maps to 0x61 + 0x19 =
    // 0x7A.
    EXPECT_EQ(map.at(0x5A), std::vector<int32_t>{0x7A});
    // 0x80 and 0x20 are not in the CMap's range, so their values come from WinAnsiEncoding.
    EXPECT_EQ(map.at(0x80), std::vector<int32_t>{0x20AC});
    EXPECT_EQ(map.at(0x20), std::vector<int32_t>{0x20});
}

TEST(LoadResourceFonts, Type3AsciiFixAfterTheEncodingFill) {
    auto document = CorTest::open_objects({{10, "<< /Subtype /Type3 /ToUnicode 11 0 R >>"},
                                  {11, cmap_stream("1 beginbfchar <41> <FFFD> endbfchar")}});
    // The U+FFFD entry for 0x41 ends up as 0x41, and the whole map equals the 0..255 identity,
    // including 0x27 as 0x27.
    EXPECT_EQ(*load_fonts(*document).to_unicode.at("F1"), identity_0_to_255());
}

TEST(LoadResourceFonts, CompositeFontsMapsAndCodespaces) {
    const CorToUnicodeMap& japan1 = get_collection_unicode_cmap("Adobe-Japan1");
    ASSERT_FALSE(japan1.empty());
    const std::string descendant = "<< /Subtype /CIDFontType2 /CIDSystemInfo 13 0 R >>";
    const std::string system_info = "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>";
    struct Case {
        const char* name;
        CorTest::ObjectBodies objects;
        bool collection_map;
        int32_t code_bytes;
        std::vector<RangeTuple> ranges;
    };
    // The first three cases take the Adobe-Japan1 collection map from the descendant's
    // CIDSystemInfo. That map is used when there is no ToUnicode, or when the ToUnicode holds only
    // control characters. In the later cases two-byte ranges come before one-byte ones, whatever
    // order the CMap writes them in. code_bytes is the widest byte count: 3 for the three-byte
    // range. UniGB-UCS2-H leaves out 0xD800..0xDFFF. In the last case the ToUnicode's own
    // codespace range is ignored.
    const Case cases[] = {
        {"Identity-H without ToUnicode",
         {{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [12 0 R] >>"}},
         true,
         2,
         {{2, 0x0000, 0xFFFF}}},
        {"descendant written in the array",
         {{10, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /CIDSystemInfo 13 0 R >>] >>"}},
         true,
         2,
         {{2, 0x0000, 0xFFFF}}},
        {"ToUnicode of control characters only",
         {{10, "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [12 0 R] /ToUnicode 11 0 R >>"},
          {11, cmap_stream("1 beginbfchar <0001> <0007> endbfchar")}},
         true,
         2,
         {{2, 0x0000, 0xFFFF}}},
        {"encoding CMap with one- and two-byte ranges",
         {{10, "<< /Subtype /Type0 /Encoding 14 0 R >>"},
          {14, cmap_stream("2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange")}},
         false,
         2,
         {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}}},
        {"encoding CMap with a three-byte range",
         {{10, "<< /Subtype /Type0 /Encoding 14 0 R >>"},
          {14, cmap_stream("1 begincodespacerange <000000> <FFFFFF> endcodespacerange")}},
         false,
         3,
         {{3, 0, 0xFFFFFF}}},
        {"predefined CMap by name",
         {{10, "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H >>"}},
         false,
         2,
         {{2, 0x0000, 0xD7FF}, {2, 0xE000, 0xFFFF}}},
        {"mixed one- and two-byte predefined CMap",
         {{10, "<< /Subtype /Type0 /Encoding /90ms-RKSJ-H >>"}},
         false,
         2,
         {{2, 0x8140, 0x9FFC}, {2, 0xE040, 0xFCFC}, {1, 0x00, 0x80}, {1, 0xA0, 0xDF}}},
        {"ranges of the predefined CMap before those of the ToUnicode CMap",
         {{10, "<< /Subtype /Type0 /Encoding /UniGB-UCS2-H /ToUnicode 11 0 R >>"},
          {11, cmap_stream("1 begincodespacerange <0000> <FFFF> endcodespacerange "
                           "1 beginbfchar <0041> <0041> endbfchar")}},
         false,
         2,
         {{2, 0x0000, 0xD7FF}, {2, 0xE000, 0xFFFF}}},
    };
    for (const Case& c : cases) {
        CorTest::ObjectBodies objects = c.objects;
        // emplace leaves a key that is already present untouched. No case defines objects 12 or
        // 13, so every case gets this descendant and system info.
        objects.emplace(12, descendant);
        objects.emplace(13, system_info);
        auto document = CorTest::open_objects(objects);
        const CorFontMaps fonts = load_fonts(*document);
        if (c.collection_map) {
            EXPECT_EQ(*fonts.to_unicode.at("F1"), japan1) << c.name;
        } else {
            // For these cases the test only shows that the result is not the collection map, by
            // its size.
            EXPECT_NE(fonts.to_unicode.at("F1")->size(), japan1.size()) << c.name;
        }
        EXPECT_EQ(fonts.code_bytes.at("F1"), c.code_bytes) << c.name;
        EXPECT_EQ(ranges_of(fonts, "F1"), c.ranges) << c.name;
    }
}

TEST(LoadResourceFonts, FontMatrixOfTheFontElseOfTheDescendant) {
    struct Case {
        const char* font;
        float a;
    };
    // The first case is a Type3 font with its own matrix. In the second, a Type0 font without a
    // matrix takes its descendant's 0.5. In the third, the Type0 matrix has only five numbers and
    // the descendant's is used instead. In the last, a TrueType font ignores DescendantFonts and
    // gets an a of 1.
    const Case cases[] = {
        {"<< /Subtype /Type3 /FontMatrix [0.002 0 0 0.002 0 0] >>", 0.002f},
        {"<< /Subtype /Type0 /DescendantFonts [12 0 R] >>", 0.5f},
        {"<< /Subtype /Type0 /FontMatrix [1 0 0 1 0] /DescendantFonts [12 0 R] >>", 0.5f},
        {"<< /Subtype /TrueType /DescendantFonts [12 0 R] >>", 1.0f},
    };
    for (const Case& c : cases) {
        auto document = CorTest::open_objects({{10, c.font}, {12, "<< /FontMatrix [0.5 0 0 0.5 0 0] >>"}});
        EXPECT_FLOAT_EQ(load_fonts(*document).font_matrices.at("F1").a, c.a) << c.font;
    }
}

TEST(LoadResourceFonts, ComputesOncePerFontObjectAndSharesThroughTheCaches) {
    auto document = CorTest::open_objects({{10, "<< /Subtype /TrueType /BaseFont /Courier >>"},
                                  {20, "<< /F1 10 0 R /F2 10 0 R >>"}});
    // F1 and F2 both refer to object 10, so the font is computed once and both names get the same
    // pointers.
    const CorFontMaps fonts = load_fonts(*document, "<< /Font 20 0 R >>");
    ASSERT_EQ(fonts.to_unicode.size(), 2u);
    EXPECT_EQ(fonts.to_unicode.at("F1"), fonts.to_unicode.at("F2"));
    EXPECT_EQ(fonts.widths.at("F1"), fonts.widths.at("F2"));
    EXPECT_EQ(document->font_to_unicode_cache.at(10), fonts.to_unicode.at("F1"));
    EXPECT_EQ(document->font_widths_cache.at(10), fonts.widths.at("F1"));
    EXPECT_EQ(document->font_code_bytes_cache.at(10), 1);
    EXPECT_EQ(document->font_metrics_cache.at(10).base_name, "Courier");
    // A simple font has no codespace ranges: its names get a null entry, and nothing is cached.
    EXPECT_EQ(fonts.codespaces.at("F1"), nullptr);
    EXPECT_FALSE(document->font_codespace_cache.count(10));

    // What the caches hold for a font is taken as it stands, kind by kind; a kind they lack is
    // computed and stored, and replaces the entry the name had.
    auto cached = std::make_shared<const CorToUnicodeMap>(CorToUnicodeMap{{1, {0x41}}});
    // Object 30 has a cached ToUnicode map and code byte count but no widths. Those two are taken
    // as they stand, and only the widths are computed and cached.
    document->font_to_unicode_cache[30] = cached;
    document->font_code_bytes_cache[30] = 2;
    CorFontMaps inherited;
    inherited.widths["F3"] = std::make_shared<const CorWidthMap>(CorWidthMap{{-1, 0.5f}});
    // The name stood for a composite font in the inherited resources: its two-byte ranges must
    // not split the codes of the simple font it now names.
    inherited.codespaces["F3"] = std::make_shared<const CorCodeSpaceRanges>(CorCodeSpaceRanges{{2, 0, 0xFFFF}});
    load_resource_fonts(*document, "<< /Font << /F3 30 0 R >> >>", inherited);
    EXPECT_EQ(inherited.to_unicode.at("F3"), cached);
    EXPECT_EQ(inherited.code_bytes.at("F3"), 2);
    ASSERT_TRUE(document->font_widths_cache.count(30));
    EXPECT_EQ(inherited.widths.at("F3"), document->font_widths_cache.at(30));
    EXPECT_EQ(inherited.codespaces.at("F3"), nullptr);
}

TEST(LoadResourceFonts, ResourcesWithoutUsableFontsLeaveTheMapsAlone) {
    auto document = CorTest::open_objects({{10, "<< /Subtype /TrueType >>"}});
    // Each text fails in its own way: it is empty, it has no /Font, its /Font refers to a missing
    // object, or its entries are neither dictionaries nor references. Each leaves the inherited F1
    // entry and an empty cache. A font entry whose object is missing is a different case, handled
    // by the last test.
    const char* const resources[] = {
        "",
        "<< /ProcSet [/PDF] >>",
        "<< /Font 99 0 R >>",
        "<< /Font << /F1 (not a font) /F2 [1 0 R] >> >>",
    };
    for (const char* text : resources) {
        CorFontMaps fonts;
        auto inherited = std::make_shared<const CorToUnicodeMap>();
        fonts.to_unicode["F1"] = inherited;
        load_resource_fonts(*document, text, fonts);
        EXPECT_EQ(fonts.to_unicode.size(), 1u) << text;
        EXPECT_EQ(fonts.to_unicode.at("F1"), inherited) << text;
        EXPECT_TRUE(fonts.widths.empty()) << text;
    }
    EXPECT_TRUE(document->font_to_unicode_cache.empty());
}

TEST(LoadResourceFonts, InlineFontDictionariesAreLoaded) {
    auto document = CorTest::open_objects({});
    const CorFontMaps fonts = load_fonts(
        *document, "<< /Font << /F1 << /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 65 "
                   "/Widths [1000] >> >> >>");
    ASSERT_TRUE(fonts.widths.contains("F1"));
    // A width of 1000 for code 65 is read in thousandths of text space, which gives 1.0.
    EXPECT_FLOAT_EQ(fonts.widths.at("F1")->at(65), 1.0f);
    EXPECT_EQ(complete_map(*fonts.to_unicode.at("F1")).at(65), std::vector<int32_t>{'A'});
}

TEST(LoadResourceFonts, MissingFontObjectIsADefaultSimpleFont) {
    auto document = CorTest::open_objects({});
    // Object 77 does not exist, yet F9 is still loaded as a default simple font: one byte per
    // code, StandardEncoding text, null codespaces, a matrix a of 1, and widths and metrics taken
    // from the defaults for an empty font name. The result is cached under 77.
    const CorFontMaps fonts = load_fonts(*document, "<< /Font << /F9 77 0 R >> >>");
    const CorToUnicodeMap& map = complete_map(*fonts.to_unicode.at("F9"));
    EXPECT_EQ(map.at(0x41), std::vector<int32_t>{0x41});
    EXPECT_EQ(map.at(0x27), std::vector<int32_t>{0x2019});
    EXPECT_EQ(fonts.code_bytes.at("F9"), 1);
    EXPECT_EQ(fonts.codespaces.at("F9"), nullptr);
    EXPECT_FLOAT_EQ(fonts.font_matrices.at("F9").a, 1.0f);
    const CorWidthMap& widths = complete_map(*fonts.widths.at("F9"));
    EXPECT_FLOAT_EQ(widths.at(87), get_default_glyph_width("", 87));
    const CorFontVerticalMetrics defaults = make_default_vertical_metrics("");
    EXPECT_FLOAT_EQ(fonts.font_metrics.at("F9").ascent, defaults.ascent);
    EXPECT_FLOAT_EQ(fonts.font_metrics.at("F9").descent, defaults.descent);
    EXPECT_TRUE(document->font_to_unicode_cache.count(77));
}

}  // namespace
}  // namespace CorExtract
