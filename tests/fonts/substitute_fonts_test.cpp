/*
 * Tests for choosing substitutes for fonts that are not embedded. For a base name, the candidate
 * list holds the matching URW CFF file under resources/fonts/urw/ at several relative depths, then
 * a system font in the WINDIR folder, then arial.ttf and times.ttf. It ends with the URW file in a
 * data folder beside the running module. The tests also cover default ascent and descent by
 * family, default glyph widths per code, and style flags derived from the name, descriptor flags
 * and weight. ScopedWindir fixes or clears WINDIR for each test's scope.
 */
#include "fonts/substitute_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "platform/module_location.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// Builds the expected start of the list: the URW file at six depths (the current folder up to five
// levels up), then the system file if there is one, then arial.ttf and times.ttf always. For
// example, Times-Roman gives 6 + 3 = 9 entries, with times.ttf at index 6 and again at index 8.
std::vector<std::string> expected_candidates(const std::string& resource_file, const std::string& folder,
                                             const std::string& system_file) {
    std::vector<std::string> out;
    if (!resource_file.empty()) {
        for (const char* prefix : {"", "../", "../../", "../../../", "../../../../", "../../../../../"}) {
            out.push_back(std::string(prefix) + "resources/fonts/urw/" + resource_file);
        }
    }
    if (!system_file.empty()) out.push_back(folder + system_file);
    out.push_back(folder + "arial.ttf");
    out.push_back(folder + "times.ttf");
    return out;
}

TEST(SubstituteFonts, CandidateFilesByName) {
    const struct {
        const char* base_name;
        const char* resource_file;
        const char* system_file;
    } cases[] = {
        {"ABCDEF+Helvetica-Bold", "NimbusSans-Bold.cff", "arialbd.ttf"},
        {"/Helvetica", "NimbusSans-Regular.cff", "arial.ttf"},
        {"Helvetica-BoldOblique", "NimbusSans-BoldItalic.cff", "arialbi.ttf"},
        {"Helvetica-Oblique", "NimbusSans-Italic.cff", "ariali.ttf"},
        {"Arial,BoldItalic", "NimbusSans-BoldItalic.cff", ""},
        {"ArialMT", "NimbusSans-Regular.cff", ""},
        {"NimbusSans-Regular", "NimbusSans-Regular.cff", ""},
        {"Times-Roman", "NimbusRoman-Regular.cff", "times.ttf"},
        {"Times-BoldItalic", "NimbusRoman-BoldItalic.cff", "timesbi.ttf"},
        {"TimesNewRomanPS-ItalicMT", "NimbusRoman-Italic.cff", "timesi.ttf"},
        {"Times-Black", "NimbusRoman-Bold.cff", "timesbd.ttf"},
        {"Courier", "NimbusMonoPS-Regular.cff", "cour.ttf"},
        {"CourierNewPS-BoldMT", "NimbusMonoPS-Bold.cff", "courbd.ttf"},
        {"Courier-Oblique", "NimbusMonoPS-Italic.cff", "couri.ttf"},
        {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic.cff", "courbi.ttf"},
        {"Symbol", "StandardSymbolsPS.cff", "symbol.ttf"},
        {"ZapfDingbats", "Dingbats.cff", ""},
        {"Dingbats", "Dingbats.cff", ""},
        // The symbol row comes first, whatever else the name holds.
        {"TimesSymbol", "StandardSymbolsPS.cff", "times.ttf"},
        {"Calibri", "", ""},
        {"", "", ""},
        // A subset tag with its "+" past index 7 is part of the name.
        {"ABCDEFGHI+Calibri", "", ""},
    };
    // With WINDIR cleared, the system folder falls back to C:\Windows\Fonts\, as the expected
    // lists show.
    CorTest::ScopedWindir windir(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_name);
        const std::vector<std::string> expected =
            expected_candidates(c.resource_file, "C:\\Windows\\Fonts\\", c.system_file);
        const std::vector<std::string> got = list_substitute_font_files(c.base_name);
        // Only the leading part is compared, because one more entry for the module's data folder
        // may follow.
        ASSERT_GE(got.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<ptrdiff_t>(expected.size())),
                  expected);
        // Beyond the list above only the same URW file in the data folder beside the module follows.
        const std::string resource_file = c.resource_file;
        // Without a URW file there is no data folder entry. With one, at most one extra entry may
        // follow, ending in the URW path and with a folder before it.
        if (resource_file.empty()) {
            EXPECT_EQ(got.size(), expected.size());
        } else {
            ASSERT_LE(got.size(), expected.size() + 1);
            if (got.size() > expected.size()) {
                const std::string suffix = "/resources/fonts/urw/" + resource_file;
                EXPECT_TRUE(got.back().size() > suffix.size() && got.back().ends_with(suffix)) << got.back();
            }
        }
    }
}

// The last candidate lies in the data folder beside the binary that holds the engine (this test
// program here, the Python module when installed), not in the tree it was built from.
TEST(SubstituteFonts, LastCandidateLiesBesideTheModule) {
    const std::string& folder = CorPlatform::module_directory();
    ASSERT_FALSE(folder.empty());
    // The module directory must be the folder of the running test executable, read through
    // /proc/self/exe.
    EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical("/proc/self/exe").parent_path());
    CorTest::ScopedWindir windir(nullptr);
    EXPECT_EQ(list_substitute_font_files("Helvetica").back(),
              folder + "/corvane_core_data/resources/fonts/urw/NimbusSans-Regular.cff");
    // No URW file was chosen: no data folder entry either.
    EXPECT_EQ(list_substitute_font_files("Calibri").back(), "C:\\Windows\\Fonts\\times.ttf");
}

TEST(SubstituteFonts, SystemFolderFollowsWindir) {
    {
        // The system folder becomes the WINDIR value plus \Fonts\. Calibri has neither a URW file
        // nor a system file, so only the two fallbacks are left.
        CorTest::ScopedWindir windir("D:\\WinNT");
        EXPECT_EQ(list_substitute_font_files("Calibri"),
                  (std::vector<std::string>{"D:\\WinNT\\Fonts\\arial.ttf", "D:\\WinNT\\Fonts\\times.ttf"}));
    }
    {
        // The value is used as it stands, even with a trailing separator.
        CorTest::ScopedWindir windir("/tmp/win/");
        const std::vector<std::string> got = list_substitute_font_files("Times-Roman");
        ASSERT_GE(got.size(), 9u);
        // Index 6 is the family's system file, which follows the six URW entries, and index 8 is
        // the times.ttf fallback. For Times-Roman both are the same string.
        EXPECT_EQ(got[6], "/tmp/win/\\Fonts\\times.ttf");
        EXPECT_EQ(got[8], got[6]);
    }
}

TEST(SubstituteFonts, FamilyVerticalMetrics) {
    const struct {
        const char* base_name;
        float ascent;
        float descent;
    } cases[] = {
        {"Courier", 0.629f, -0.157f},       {"NimbusMonoPS-Regular", 0.629f, -0.157f},
        {"ABCDEF+TimesNewRomanPSMT", 0.683f, -0.217f}, {"Symbol", 0.692f, -0.241f},
        {"StandardSymbolsPS", 0.692f, -0.241f}, {"ZapfDingbats", 0.82f, -0.143f},
        {"Dingbats", 0.82f, -0.143f},       {"Verdana", 0.718f, -0.207f},
        {"", 0.718f, -0.207f},              {"CourierTimes", 0.629f, -0.157f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_name);
        // Courier, Times, Symbol and Dingbats names get their family's ascent and descent, and any
        // other name, including an empty one, gets 0.718 and -0.207. "CourierTimes" takes
        // Courier's values. All other fields keep their defaults, as the checks below require.
        const CorFontVerticalMetrics metrics = make_default_vertical_metrics(c.base_name);
        EXPECT_EQ(metrics.ascent, c.ascent);
        EXPECT_EQ(metrics.descent, c.descent);
        EXPECT_TRUE(metrics.base_name.empty());
        EXPECT_EQ(metrics.flags, 0);
        EXPECT_EQ(metrics.weight, 400.0f);
        EXPECT_FALSE(metrics.bold || metrics.italic || metrics.serif || metrics.monospace);
    }
}

TEST(SubstituteFonts, DefaultGlyphWidths) {
    const struct {
        const char* base_name;
        int32_t code;
        float width;
    } cases[] = {
        {"Courier-Bold", 65, 0.6f},   {"Courier-Bold", -1, 0.6f},   {"Courier-Bold", 0x2022, 0.6f},
        {"Times-Roman", 87, 0.944f},  {"Times-Roman", 77, 0.889f},  {"Times-Roman", 73, 0.333f},
        {"Times-Roman", 65, 0.667f},  {"Times-Roman", 109, 0.778f}, {"Times-Roman", 108, 0.278f},
        {"Times-Roman", 97, 0.444f},  {"Times-Roman", 53, 0.5f},    {"Times-Roman", 32, 0.25f},
        {"Times-Roman", 200, 0.5f},   {"Times-Roman", 300, 0.5f},   {"Helvetica", 65, 0.667f},
        {"Helvetica", 0x2022, 0.55f}, {"Helvetica", -1, 0.55f},     {"Helvetica", 10, 0.278f},
        {"Helvetica", 39, 0.191f},    {"Helvetica", 110, 0.556f},   {"Helvetica", 127, 0.278f},
        {"Symbol", 65, 0.5f},         {"Symbol", 256, 0.5f},        {"ZapfDingbats", 65, 0.5f},
        {"ZapfDingbats", 1000, 0.5f}, {"ABCDEF+Times-Bold", 87, 0.944f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base_name << " " << c.code);
        // Courier names give 0.6 for every code, including -1 and 0x2022. Times and Helvetica have
        // widths per code and fall back to 0.5 and 0.55 beyond their table. Symbol and
        // ZapfDingbats give 0.5 for any code. A subset prefix is ignored, so Times-Bold code 87
        // matches Times-Roman's 0.944.
        EXPECT_EQ(get_default_glyph_width(c.base_name, c.code), c.width);
    }
    // Callers store the table's widths without a test, and elsewhere 0 means "no width".
    for (float width : default_width_table) {
        EXPECT_TRUE(std::isfinite(width) && width > 0.0f && width <= 1.0f) << width;
    }
}

// Bold comes from a weight of 700, flag 0x40000 or Bold in the name, and a NaN weight counts as
// not bold. Italic comes from flag 0x40 or Italic or Oblique in the name. Monospace comes from
// flag 0x1 or a name such as Courier or Mono. Serif stays set unless the name names a sans family.
TEST(SubstituteFonts, StyleFlags) {
    const struct {
        const char* base_name;
        int32_t flags;
        float weight;
        bool bold, italic, serif, monospace;
    } cases[] = {
        {"Arial-BoldMT", 0, 400, true, false, false, false},
        {"TimesNewRomanPS-ItalicMT", 0, 400, false, true, true, false},
        {"CourierNewPSMT", 0, 400, false, false, true, true},
        {"LucidaConsole", 0, 400, false, false, true, false},
        {"Lucida Console", 0, 400, false, false, true, true},
        {"Foo", 0, 700, true, false, true, false},
        {"Foo", 0x40000, 400, true, false, true, false},
        {"Foo", 0x40, 400, false, true, true, false},
        {"Foo", 0x1, 400, false, false, true, true},
        {"Foo", 0x2, 400, false, false, true, false},
        {"Foo", 0, std::nanf(""), false, false, true, false},
        {"GillSans", 0, 400, false, false, false, false},
        {"HELVETICA-OBLIQUE", 0, 400, false, true, false, false},
        {"Futura-ExtraBold", 0, 400, true, false, false, false},
        {"DejaVuSansMono", 0, 400, false, false, false, true},
        {"", 0, 400, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base_name << " flags " << c.flags << " weight " << c.weight);
        CorFontVerticalMetrics metrics;
        metrics.base_name = c.base_name;
        metrics.flags = c.flags;
        metrics.weight = c.weight;
        // Every flag is overwritten, not only raised.
        metrics.bold = metrics.italic = metrics.serif = metrics.monospace = true;
        // Each of the four flags is derived afresh from base_name, flags and weight.
        set_font_style_flags(metrics);
        EXPECT_EQ(metrics.bold, c.bold);
        EXPECT_EQ(metrics.italic, c.italic);
        EXPECT_EQ(metrics.serif, c.serif);
        EXPECT_EQ(metrics.monospace, c.monospace);
    }
}

}  // namespace
}  // namespace CorExtract
