#include "fonts/font_completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/font_program.h"
#include "fonts/glyph_list.h"
#include "fonts/substitute_fonts.h"
#include "platform/module_location.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// DejaVu Sans: 2048 units per em; advances of A, B, W and i; hhea ascender and descender.
constexpr float kDejaVuUnits = 2048.0f;
constexpr float kAdvanceA = 1401 / kDejaVuUnits;
constexpr float kAdvanceB = 1405 / kDejaVuUnits;
constexpr float kAdvanceW = 2025 / kDejaVuUnits;
constexpr float kAdvanceI = 569 / kDejaVuUnits;
constexpr float kDejaVuAscender = 1901 / kDejaVuUnits;
constexpr float kDejaVuDescender = -483 / kDejaVuUnits;
// A DejaVu glyph that no charmap reaches and whose name means nothing.
constexpr const char* kMeaninglessGlyph = "dlLtcaron";

// Glyph indices of DejaVu Sans, looked up by character or by name, to build CIDToGIDMaps.
struct DejaVuGlyphs {
    FT_Face face = nullptr;
    DejaVuGlyphs() {
        if (FT_New_Face(get_thread_freetype_library(), kDejaVuSans, 0, &face) != 0) face = nullptr;
    }
    ~DejaVuGlyphs() {
        if (face != nullptr) FT_Done_Face(face);
    }
    uint16_t of(FT_ULong character) const { return static_cast<uint16_t>(FT_Get_Char_Index(face, character)); }
    uint16_t named(const char* name) const { return static_cast<uint16_t>(FT_Get_Name_Index(face, name)); }
};

std::string big_endian_gids(const std::vector<uint16_t>& gids) {
    std::string out;
    for (uint16_t gid : gids) {
        out.push_back(static_cast<char>(gid >> 8));
        out.push_back(static_cast<char>(gid & 0xFF));
    }
    return out;
}

// Object 3 is the font; DejaVu Sans is embedded as /FontFile2 (object 5) of descriptor 4.
struct FontDocument {
    std::shared_ptr<CorPdfDocument> document;
    CorPdfObject font;
};

FontDocument make_simple_font(const std::string& base_name, bool embedded = true) {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /TrueType /BaseFont /" + base_name +
                       (embedded ? " /FontDescriptor 4 0 R" : "") + " >>");
    builder.add(4, "<< /Type /FontDescriptor /FontName /" + base_name + " /FontFile2 5 0 R >>");
    builder.add_stream(5, "/Filter /FlateDecode", CorTest::deflate_bytes(CorTest::read_file(kDejaVuSans)));
    FontDocument out;
    out.document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    out.font = load_object(*out.document, 3);
    return out;
}

// A Type0 font whose CIDFont (object 6) carries the descriptor; `cid_to_gid` is its
// /CIDToGIDMap entry; a stream goes into object 7.
FontDocument make_type0_font(const std::string& cid_to_gid, const std::string& map_stream = "") {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
                   "/DescendantFonts [6 0 R] >>");
    builder.add(4, "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /FontFile2 5 0 R >>");
    builder.add_stream(5, "", CorTest::read_file(kDejaVuSans));
    builder.add(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /FontDescriptor 4 0 R " +
                       cid_to_gid + " >>");
    if (!map_stream.empty()) builder.add_stream(7, "", map_stream);
    FontDocument out;
    out.document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    out.font = load_object(*out.document, 3);
    return out;
}

using Entry = std::vector<int32_t>;

Entry entry_of(const CorToUnicodeMap& map, int32_t code) {
    return map.contains(code) ? map.at(code) : Entry{-1};  // [-1]: no entry
}

TEST(FontCompletion, VietnameseFontNames) {
    const struct {
        const char* base_name;
        int32_t code;
        bool mapped;
    } cases[] = {
        {"VNI-Times", 65, true},   {"VNI-Times", 32, true},  {"VNI-Times", 126, true},
        {"VNI-Times", 31, false},  {"VNI-Times", 127, false}, {"VNI-Times", 200, false},
        {"VNI-Times", 300, false}, {"VNI-Times", -1, false},  {".VnTime", 65, true},
        {"UVNTimes", 65, true},    {"vni-times", 65, false},  {"Times", 65, false},
        {"", 65, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base_name << " " << c.code);
        int32_t code_point = -7;
        EXPECT_EQ(map_vni_font_code(c.base_name, c.code, code_point), c.mapped);
        EXPECT_EQ(code_point, c.mapped ? c.code : -7);
    }
}

TEST(FontCompletion, SimpleFontToUnicodeRepairsOnlyUnusableEntries) {
    FontDocument font = make_simple_font("ABCDEF+DejaVuSans");
    CorToUnicodeMap map = {
        {65, {0x5A}}, {66, {0xFFFD}}, {67, {0}}, {68, {}}, {69, {0x66, 0x69}}, {300, {0xFFFD}},
        {71, {0xFFFD}}, {72, {0xFFFD}},
    };
    // Code 71 names Alpha and finds that glyph by name; code 72 names a glyph the program lacks
    // and falls back to its charmap glyph.
    const CorGlyphNameMap differences = {{71, "Alpha"}, {72, "nosuchglyph"}};
    complete_to_unicode_from_font_program(*font.document, font.font, map, differences);
    const struct {
        int32_t code;
        Entry expected;
    } cases[] = {
        // An empty entry is a code without text (from "<>" in a ToUnicode CMap): it stays.
        {65, {0x5A}},   {66, {0x42}}, {67, {0x43}},   {68, {}},         {69, {0x66, 0x69}},
        {70, {0x46}},   {97, {0x61}}, {71, {0x391}},  {72, {0x48}},
        // 0x80 is only in the Mac Roman charmap; its glyph's Unicode value wins.
        {0x80, {0xC4}},
        // Beyond the one-byte codes nothing changes.
        {300, {0xFFFD}}, {301, {-1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry_of(map, c.code), c.expected) << c.code;
    }
    for (const auto& [code, code_points] : map) {
        for (int32_t code_point : code_points) {
            if (code != 300) {
                EXPECT_TRUE(is_unicode_scalar_value(code_point)) << code << " " << code_point;
            }
        }
    }
}

TEST(FontCompletion, Type0ToUnicodeWalksTheCidToGidMapStream) {
    DejaVuGlyphs glyphs;
    ASSERT_NE(glyphs.face, nullptr);
    const uint16_t named = glyphs.named("uni0311.case");
    ASSERT_NE(named, 0);
    FontDocument font =
        make_type0_font("/CIDToGIDMap 7 0 R", big_endian_gids({0, glyphs.of('A'), named, glyphs.of(0x3A9)}));
    CorToUnicodeMap map = {{3, {0x41}}, {5, {0xFFFD}}};
    complete_to_unicode_from_font_program(*font.document, font.font, map, {});
    // CID 0 maps to glyph 0; CID 2's glyph is only known by its name; CID 3 keeps its entry;
    // CIDs past the map are not walked.
    EXPECT_EQ(entry_of(map, 0), Entry{-1});
    EXPECT_EQ(entry_of(map, 1), Entry{0x41});
    EXPECT_EQ(entry_of(map, 2), Entry{0x311});
    EXPECT_EQ(entry_of(map, 3), Entry{0x41});
    EXPECT_EQ(entry_of(map, 4), Entry{-1});
    EXPECT_EQ(entry_of(map, 5), Entry{0xFFFD});
}

TEST(FontCompletion, Type0IdentityStopsAtTheProgramsGlyphs) {
    FontDocument font = make_type0_font("");
    DejaVuGlyphs glyphs;
    ASSERT_NE(glyphs.face, nullptr);
    const int32_t glyph_count = static_cast<int32_t>(glyphs.face->num_glyphs);
    CorToUnicodeMap map;
    complete_to_unicode_from_font_program(*font.document, font.font, map, {});
    EXPECT_EQ(entry_of(map, glyphs.of('A')), Entry{0x41});
    EXPECT_EQ(entry_of(map, glyphs.of(0x20AC)), Entry{0x20AC});
    for (const auto& [code, code_points] : map) {
        EXPECT_GT(code, 0);
        EXPECT_LT(code, glyph_count);
        ASSERT_EQ(code_points.size(), 1u) << code;
        EXPECT_TRUE(is_unicode_scalar_value(code_points[0])) << code;
    }
}

TEST(FontCompletion, ShapeRecognitionStopsAfterTwentyFailuresInARow) {
    DejaVuGlyphs glyphs;
    ASSERT_NE(glyphs.face, nullptr);
    ASSERT_EQ(glyph_name_to_unicode(kMeaninglessGlyph), 0);
    const uint16_t meaningless = glyphs.named(kMeaninglessGlyph);
    ASSERT_NE(meaningless, 0);
    // A glyph index past the program's glyphs: no name, no charmap, and it never renders.
    const uint16_t broken = 0xFFF0;
    ASSERT_LT(glyphs.face->num_glyphs, broken);
    const struct {
        const char* name;
        int failures_before;
        bool recognised;
    } cases[] = {
        {"nineteen failures", 19, true},
        {"twenty failures", 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: failures, then the recognisable glyph, so a success also restarts the count.
        std::vector<uint16_t> gids;
        std::vector<int32_t> recognisable_cids;
        for (int round = 0; round < 2; ++round) {
            gids.insert(gids.end(), static_cast<size_t>(c.failures_before), broken);
            recognisable_cids.push_back(static_cast<int32_t>(gids.size()));
            gids.push_back(meaningless);
        }
        FontDocument font = make_type0_font("/CIDToGIDMap 7 0 R", big_endian_gids(gids));
        CorToUnicodeMap map;
        complete_to_unicode_from_font_program(*font.document, font.font, map, {});
        for (int32_t cid : recognisable_cids) {
            EXPECT_EQ(map.contains(cid), c.recognised) << cid;
        }
        EXPECT_EQ(map.size(), c.recognised ? recognisable_cids.size() : 0u);
    }
}

TEST(FontCompletion, VietnameseFontCodesStandForThemselves) {
    ASSERT_EQ(glyph_name_to_unicode(kMeaninglessGlyph), 0);
    const CorGlyphNameMap differences = {{65, kMeaninglessGlyph}};
    {
        FontDocument font = make_simple_font("ABCDEF+VNI-Times");
        CorToUnicodeMap map;
        complete_to_unicode_from_font_program(*font.document, font.font, map, differences);
        EXPECT_EQ(entry_of(map, 65), Entry{65});
    }
    {
        // The test is case-sensitive: this name is no Vietnamese font.
        FontDocument font = make_simple_font("vni-times");
        CorToUnicodeMap map;
        complete_to_unicode_from_font_program(*font.document, font.font, map, differences);
        EXPECT_NE(entry_of(map, 65), Entry{65});
    }
}

TEST(FontCompletion, NothingChangesWithoutAProgram) {
    CorTest::ScopedWindir no_windir(nullptr);
    FontDocument font = make_simple_font("Calibri", false);
    const CorToUnicodeMap original = {{65, {0xFFFD}}, {66, {}}};
    CorToUnicodeMap map = original;
    complete_to_unicode_from_font_program(*font.document, font.font, map, {});
    EXPECT_EQ(map, original);
    CorWidthMap widths = {{-1, 0.5f}};
    complete_widths_from_font_program(*font.document, font.font, &map, widths);
    EXPECT_EQ(widths, (CorWidthMap{{-1, 0.5f}}));
    std::pair<float, float> metrics{0.5f, -0.5f};
    EXPECT_FALSE(read_font_program_metrics(*font.document, font.font, metrics));
    EXPECT_EQ(metrics, (std::pair<float, float>{0.5f, -0.5f}));
}

TEST(FontCompletion, SimpleFontWidthsFromTheProgram) {
    FontDocument font = make_simple_font("ABCDEF+DejaVuSans");
    // Code 87 (W) has the text "i": the glyph of its text gives its width.
    const CorToUnicodeMap to_unicode = {{87, {0x69}}, {-1, {0x41}}, {88, {}}};
    CorWidthMap widths = {{65, 0.0f}, {-1, 0.25f}};
    complete_widths_from_font_program(*font.document, font.font, &to_unicode, widths);
    const struct {
        int32_t code;
        float width;
    } cases[] = {
        {65, 0.0f}, {66, kAdvanceB}, {87, kAdvanceI}, {88, 1403 / kDejaVuUnits}, {-1, 0.25f},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(widths.contains(c.code)) << c.code;
        EXPECT_FLOAT_EQ(widths.at(c.code), c.width) << c.code;
    }
    EXPECT_FALSE(widths.contains(256));
    EXPECT_FALSE(widths.contains(-2));
    EXPECT_FALSE(widths.contains(-3));
}

TEST(FontCompletion, Type0WidthsFromTheCidsGlyphThenTheText) {
    DejaVuGlyphs glyphs;
    ASSERT_NE(glyphs.face, nullptr);
    {
        FontDocument font = make_type0_font("/CIDToGIDMap 7 0 R", big_endian_gids({glyphs.of('A'), glyphs.of('W')}));
        const CorToUnicodeMap to_unicode = {{1, {0x69}}, {2, {0x69}}};
        CorWidthMap widths;
        complete_widths_from_font_program(*font.document, font.font, &to_unicode, widths);
        // CID 1 has its own glyph, which comes before its text; CID 2 lies past the map.
        EXPECT_EQ(widths, (CorWidthMap{{0, kAdvanceA}, {1, kAdvanceW}, {2, kAdvanceI}}));
    }
    {
        FontDocument font = make_type0_font("/CIDToGIDMap /Identity");
        const int32_t past = static_cast<int32_t>(glyphs.face->num_glyphs) + 10;
        const CorToUnicodeMap to_unicode = {{past, {0x41}}};
        CorWidthMap widths;
        complete_widths_from_font_program(*font.document, font.font, &to_unicode, widths);
        EXPECT_FLOAT_EQ(widths.at(glyphs.of('A')), kAdvanceA);
        EXPECT_FLOAT_EQ(widths.at(past), kAdvanceA);
        EXPECT_FALSE(widths.contains(past + 1));
        // Every CID of a glyph but glyph 0, and the one past them.
        EXPECT_EQ(widths.size(), static_cast<size_t>(glyphs.face->num_glyphs));
    }
}

TEST(FontCompletion, MetricsFromTheProgramCoverItsGlyphs) {
    FontDocument font = make_simple_font("ABCDEF+DejaVuSans");
    std::pair<float, float> metrics{0.0f, 0.0f};
    ASSERT_TRUE(read_font_program_metrics(*font.document, font.font, metrics));
    EXPECT_GE(metrics.first, kDejaVuAscender);
    EXPECT_LE(metrics.second, kDejaVuDescender);
    EXPECT_LT(metrics.first, 3.0f);
    EXPECT_GT(metrics.second, -3.0f);

    // The descriptor of a Type0 font's descendant is found too.
    FontDocument type0 = make_type0_font("");
    std::pair<float, float> type0_metrics{0.0f, 0.0f};
    ASSERT_TRUE(read_font_program_metrics(*type0.document, type0.font, type0_metrics));
    EXPECT_EQ(type0_metrics, metrics);
}

// The extents of a substitute file are kept for the file as it is: a file rewritten with another
// font is measured anew, and the same file in another place gives what it gave there.
TEST(FontCompletion, SubstituteMetricsFollowTheFileAsItIsNow) {
    constexpr const char* kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    if (CorTest::read_file(kDejaVuSans).empty() || CorTest::read_file(kDejaVuMono).empty()) {
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    CorTest::ScopedWindir no_windir(nullptr);
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("corvane-substitute-" + std::to_string(::getpid()));
    const std::filesystem::path folder = root / "resources" / "fonts" / "urw";
    std::filesystem::create_directories(folder);
    // Removed on every way out, after the current directory has left it.
    struct RemovedAfterwards {
        std::filesystem::path path;
        ~RemovedAfterwards() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove_root{root};
    const std::filesystem::path file = folder / "NimbusSans-Regular.cff";
    ASSERT_FALSE(CorPlatform::module_directory().empty());
    CorTest::ScopedCurrentPath in_root(root);
    FontDocument helvetica = make_simple_font("Helvetica", false);
    auto measure = [&] {
        std::pair<float, float> metrics{0.0f, 0.0f};
        EXPECT_TRUE(read_font_program_metrics(*helvetica.document, helvetica.font, metrics));
        return metrics;
    };
    FontDocument sans = make_simple_font("ABCDEF+DejaVuSans");
    std::pair<float, float> sans_metrics{0.0f, 0.0f};
    ASSERT_TRUE(read_font_program_metrics(*sans.document, sans.font, sans_metrics));

    std::filesystem::copy_file(kDejaVuSans, file, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(measure(), sans_metrics);
    EXPECT_EQ(measure(), sans_metrics);
    std::filesystem::copy_file(kDejaVuMono, file, std::filesystem::copy_options::overwrite_existing);
    const std::pair<float, float> mono_metrics = measure();
    EXPECT_NE(mono_metrics, sans_metrics);
    std::filesystem::copy_file(kDejaVuSans, file, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(measure(), sans_metrics);
    std::filesystem::remove(file);
    std::pair<float, float> untouched{0.5f, -0.5f};
    const bool found = read_font_program_metrics(*helvetica.document, helvetica.font, untouched);
    // Without the file only the module's own data folder may still supply one.
    if (!found) {
        EXPECT_EQ(untouched, (std::pair<float, float>{0.5f, -0.5f}));
    }
}

TEST(FontCompletion, MetricsLookupIgnoresTheDescendantsName) {
    CorTest::ScopedWindir no_windir(nullptr);
    const std::vector<std::string> candidates = list_substitute_font_files("Helvetica");
    if (std::none_of(candidates.begin(), candidates.end(),
                     [](const std::string& path) { return std::filesystem::exists(path); })) {
        GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    }
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [4 0 R] >>");
    builder.add(4, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Helvetica >>");
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    const CorPdfObject font = load_object(*document, 3);
    // The program lookup falls back to the descendant's name and opens the substitute ...
    CorWidthMap widths;
    complete_widths_from_font_program(*document, font, nullptr, widths);
    EXPECT_FALSE(widths.empty());
    // ... the metrics lookup uses the font's own (absent) name and opens nothing.
    std::pair<float, float> metrics{0.5f, -0.5f};
    EXPECT_FALSE(read_font_program_metrics(*document, font, metrics));
    EXPECT_EQ(metrics, (std::pair<float, float>{0.5f, -0.5f}));
}

}  // namespace
}  // namespace CorExtract
