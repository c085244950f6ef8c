#include "fonts/substitute_programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/font_completion.h"
#include "fonts/font_program.h"
#include "fonts/substitute_fonts.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

const char* const kStandardNames[] = {"Helvetica", "Helvetica-Bold", "Times-Roman",
                                      "Times-Italic", "Courier", "Courier-Bold"};

bool urw_installed() {
    const std::vector<std::string> candidates = list_substitute_font_files("Helvetica");
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const std::string& path) { return std::filesystem::exists(path); });
}

std::shared_ptr<CorPdfDocument> empty_document() {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

// The advance of "A", unscaled, as a font's completion reads it.
FT_Pos advance_of_a(FT_Face face) {
    const FT_UInt glyph = FT_Get_Char_Index(face, 'A');
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return -1;
    return face->glyph->metrics.horiAdvance;
}

// A substitute file is read once for every document that needs it: the store's files do not grow
// with the documents, and a face given back is the one the next document gets, in the state an
// opening leaves it in (its charmap put back); a face given a pixel size is closed instead.
TEST(SubstitutePrograms, OneLoadServesEveryDocument) {
    if (!urw_installed()) GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    CorTest::ScopedWindir no_windir(nullptr);
    FT_Library library = get_thread_freetype_library();
    auto open_all = [&] {
        auto document = empty_document();
        for (const char* name : kStandardNames) {
            CorFontProgram program = open_font_program(library, *document, "", name);
            ASSERT_NE(program.face, nullptr) << name;
            EXPECT_NE(program.substitute, nullptr) << name;
        }
    };
    open_all();
    const size_t loaded = count_shared_substitute_programs();
    EXPECT_GE(loaded, 1u);
    for (int round = 0; round < 5; ++round) open_all();
    EXPECT_EQ(count_shared_substitute_programs(), loaded);

    auto document = empty_document();
    FT_Face first = nullptr;
    FT_CharMap charmap_at_open = nullptr;
    {
        CorFontProgram program = open_font_program(library, *document, "", "Helvetica");
        first = program.face;
        charmap_at_open = first->charmap;
        ASSERT_GT(first->num_charmaps, 1);
        FT_Set_Charmap(first, first->charmaps[first->charmaps[0] == charmap_at_open ? 1 : 0]);
    }
    {
        CorFontProgram program = open_font_program(library, *document, "", "Helvetica");
        EXPECT_EQ(program.face, first);
        EXPECT_EQ(program.face->charmap, charmap_at_open);
        FT_Set_Pixel_Sizes(program.face, 0, 32);
        CorFontProgram second = open_font_program(library, *document, "", "Helvetica");
        EXPECT_NE(second.face, first);  // lent to one user at a time
    }
    CorFontProgram after = open_font_program(library, *document, "", "Helvetica");
    ASSERT_NE(after.face, nullptr);
    EXPECT_TRUE(after.face->size == nullptr || after.face->size->metrics.x_ppem == 0);
}

// Threads that open the same substitutes for documents of their own at once each get a face of
// their own and read the same glyphs from it.
TEST(SubstitutePrograms, ThreadsShareTheFilesAndNotTheFaces) {
    if (!urw_installed()) GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    CorTest::ScopedWindir no_windir(nullptr);
    std::vector<FT_Pos> expected;
    {
        auto document = empty_document();
        for (const char* name : kStandardNames) {
            expected.push_back(advance_of_a(open_font_program(get_thread_freetype_library(), *document, "", name).face));
        }
    }
    constexpr int kThreads = 6;
    constexpr int kRounds = 40;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FT_Library library = get_thread_freetype_library();
            for (int round = 0; round < kRounds; ++round) {
                auto document = empty_document();
                // Several faces of one file held at once by one thread, too.
                std::vector<CorFontProgram> held;
                for (size_t k = 0; k < std::size(kStandardNames); ++k) {
                    const size_t pick = (k + static_cast<size_t>(t + round)) % std::size(kStandardNames);
                    held.push_back(open_font_program(library, *document, "", kStandardNames[pick]));
                    if (advance_of_a(held.back().face) != expected[pick]) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

// A document whose font 3 is a standard font it does not embed.
struct StandardFontDocument {
    std::shared_ptr<CorPdfDocument> document;
    CorPdfObject font;
};

StandardFontDocument standard_font_document(const std::string& name) {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /Encoding /WinAnsiEncoding >>");
    StandardFontDocument out;
    out.document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    out.font = load_object(*out.document, 3);
    return out;
}

// What a font's completions read from its substitute (the text of its glyphs, their widths) is
// kept with the file: every document and thread reads the same, and the substitute's own widths
// (the standard fonts' published ones).
TEST(SubstitutePrograms, CompletionsReadTheSameFromEveryDocumentAndThread) {
    if (!urw_installed()) GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    CorTest::ScopedWindir no_windir(nullptr);
    const struct {
        const char* name;
        float width_of_a;
    } cases[] = {{"Helvetica", 0.667f}, {"Times-Italic", 0.611f}, {"Courier-Bold", 0.6f}};
    struct Completed {
        CorToUnicodeMap text;
        CorWidthMap widths;
    };
    auto complete = [](const char* name) {
        StandardFontDocument font = standard_font_document(name);
        Completed out;
        complete_to_unicode_from_font_program(*font.document, font.font, out.text, {});
        complete_widths_from_font_program(*font.document, font.font, &out.text, out.widths);
        return out;
    };
    std::vector<Completed> expected;
    for (const auto& c : cases) {
        expected.push_back(complete(c.name));
        ASSERT_TRUE(expected.back().widths.contains('A')) << c.name;
        EXPECT_NEAR(expected.back().widths.at('A'), c.width_of_a, 0.001f) << c.name;
        EXPECT_EQ(expected.back().text.find('A').value_or(std::span<const int32_t>()).size(), 1u) << c.name;
    }
    constexpr int kThreads = 6;
    constexpr int kRounds = 10;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const size_t pick = static_cast<size_t>(t + round) % std::size(cases);
                const Completed got = complete(cases[pick].name);
                for (int32_t code = 0; code < 256; ++code) {
                    if (got.widths.find(code) != expected[pick].widths.find(code)) ++mismatches[t];
                    const auto a = got.text.find(code);
                    const auto b = expected[pick].text.find(code);
                    const bool same = a.has_value() == b.has_value() &&
                                      (!a || std::vector<int32_t>(a->begin(), a->end()) ==
                                                 std::vector<int32_t>(b->begin(), b->end()));
                    if (!same) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
}  // namespace CorExtract
