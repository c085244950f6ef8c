// The insertion font folder: which files are read, style guesses, coverage, and the name and
// UTF-8 helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "edit/insert_text/insert_fonts.h"
#include "tests/edit/insert_test_fonts.h"

using namespace CorExtract;
namespace fs = std::filesystem;

// In these cases the key is lowercased and spaces are dropped. A six-capital subset prefix is
// removed, while "AB+" only loses its plus. The part from the hyphen on is dropped, and non-ASCII
// bytes vanish.
TEST(InsertFonts, NormalizeFontName) {
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"ABCDEF+Arial-BoldMT", "arial"},     {"TimesNewRomanPS-BoldMT", "timesnewromanps"},
        {"Helvetica-BoldOblique", "helvetica"}, {"Times New Roman", "timesnewroman"},
        {"AB+Foo", "abfoo"},                   {"", ""},
        {"Courier-roman", "courier"},          {"Caf\xC3\xA9 Sans", "cafsans"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_font_name(c.name), c.key) << c.name;
}

// A stray continuation byte or an invalid lead byte such as 0xF8 decodes to 0. A sequence cut off
// at the end of the text is dropped.
TEST(InsertFonts, DecodeUtf8) {
    const struct {
        std::string bytes;
        std::vector<uint32_t> points;
    } cases[] = {
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"A\x80" "B", {0x41, 0, 0x42}},
        {"A\xC3", {0x41}},
        {"A\xF8", {0x41, 0}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_insert_text_utf8(c.bytes), c.points);
}

// Each byte outside letters, digits, '-' and '+' is overwritten in place with the given character.
// A two-byte UTF-8 character therefore becomes two replacements, which is why "é/" gives "---".
TEST(InsertFonts, SanitizeFontName) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Foo Bar(1)", "Foo-Bar-1-"}, {"Foo%Bar{2}", "Foo-Bar-2-"}, {"Abc-12+x", "Abc-12+x"},
        {"A#20B", "A-20B"},           {"\xC3\xA9/", "---"},
    };
    // Each case is taken by copy because sanitize_font_name writes into the string's own buffer.
    for (auto c : cases) {
        sanitize_font_name(c.in.data(), c.in.data() + c.in.size(), '-');
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(InsertFonts, CoverageRanges) {
    // The points are unsorted, 0x42 appears twice and 0x110000 lies past Unicode. The result is
    // three ranges: 0x20, 0x41 to 0x43, and 0x10FFFF.
    const CorCodepointCoverage coverage = make_codepoint_coverage({0x41, 0x43, 0x42, 0x10FFFF, 0x110000, 0x20, 0x42});
    ASSERT_EQ(coverage.ranges.size(), 3u);
    for (uint32_t point : {0x20u, 0x41u, 0x42u, 0x43u, 0x10FFFFu}) EXPECT_TRUE(coverage_contains(coverage, point));
    for (uint32_t point : {0u, 0x21u, 0x44u, 0x110000u, 0xFFFFFFFFu}) EXPECT_FALSE(coverage_contains(coverage, point));
    // An empty coverage contains no point.
    EXPECT_FALSE(coverage_contains(CorCodepointCoverage{}, 0x41));
}

TEST(InsertFonts, ScanReadsTrueTypeFilesOnlyAndGuessesStyles) {
    const std::string regular = CorTestFonts::font_path("DejaVuSans.ttf");
    if (!fs::exists(regular)) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    // The process id keeps the folder apart from other runs, and any leftover from an earlier run
    // is removed first.
    const fs::path folder = fs::temp_directory_path() / ("corvane_scan_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    // Style from the file name and from the face; only .ttf in any case; OTTO files, empty
    // files, files named just ".ttf", other extensions and subfolders are skipped.
    fs::copy_file(regular, folder / "A.TTF");
    fs::copy_file(regular, folder / "Roboto-BoldItalic.ttf");
    fs::copy_file(regular, folder / "x-oblique.ttf");
    fs::copy_file(CorTestFonts::font_path("DejaVuSans-Bold.ttf"), folder / "plain.ttf");
    fs::copy_file(regular, folder / "B.otf");
    fs::copy_file(regular, folder / "C.ttc");
    fs::copy_file(regular, folder / ".ttf");
    fs::copy_file(regular, folder / "sub" / "D.ttf");
    // This gives a zero-byte ".ttf" file.
    std::ofstream(folder / "empty.ttf").close();
    // These are ".ttf" files that start with "OTTO" or hold no font at all.
    std::ofstream(folder / "cff.ttf") << "OTTO and not a font";
    std::ofstream(folder / "junk.ttf") << "not a font at all";

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    {
        CorInsertFontGrid tables;
        scan_font_folder(folder.string(), library, tables);
        // Scanning a folder that does not exist adds nothing to the tables.
        scan_font_folder((folder / "missing").string(), library, tables);
        EXPECT_EQ(tables[0][0].size(), 1u);  // A.TTF
        EXPECT_EQ(tables[0][1].size(), 1u);  // x-oblique.ttf
        // The name "plain" gives no style, so the bold here is read from the face.
        EXPECT_EQ(tables[1][0].size(), 1u);  // plain.ttf, bold by its face
        ASSERT_EQ(tables[1][1].size(), 1u);  // Roboto-BoldItalic.ttf
        const CorInsertFont& font = tables[0][0][0];
        EXPECT_EQ(font.family, "DejaVu Sans");
        EXPECT_EQ(font.normalized_family, "dejavusans");
        ASSERT_TRUE(font.coverage);
        // The file covers Latin, Greek, Cyrillic, Hebrew and Arabic letters, but not the CJK
        // ideograph U+4E2D.
        for (uint32_t point : {0x41u, 0x3B1u, 0x416u, 0x5D0u, 0x627u}) EXPECT_TRUE(coverage_contains(*font.coverage, point));
        EXPECT_FALSE(coverage_contains(*font.coverage, 0x4E2Du));
        EXPECT_NE(font.hb_font, nullptr);
        // Moving keeps the face reading from the same buffer.
        CorInsertFont moved = std::move(tables[0][0][0]);
        // The moved-from record is left with no face and no bytes.
        EXPECT_EQ(tables[0][0][0].face, nullptr);
        EXPECT_TRUE(tables[0][0][0].file_bytes.empty());
        EXPECT_EQ(moved.face->stream->base, moved.file_bytes.data());
    }
    // The block above has closed, so the font records are destroyed before the library is done.
    FT_Done_FreeType(library);
    fs::remove_all(folder);
}
