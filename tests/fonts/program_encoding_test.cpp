#include "fonts/program_encoding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/document_open.h"
#include "core/objects.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// Type 1 programs of fonts-urw-base35 with an encoding of their own (Adobe's Symbol and
// ZapfDingbats layouts), and DejaVu Sans, a TrueType program with Unicode subtables only.
constexpr const char* kSymbolType1 = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";
constexpr const char* kDingbatsType1 = "/usr/share/fonts/type1/urw-base35/D050000L.t1";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Font 3 with descriptor 4 (/Flags as given) and the program as object 5 under `file_key`.
CorEncodingMap encoding_of_program(const char* path, const std::string& file_key, int flags = 4) {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Test /FontDescriptor 4 0 R >>");
    builder.add(4, "<< /Type /FontDescriptor /FontName /ABCDEF+Test /Flags " + std::to_string(flags) + " " +
                       file_key + " 5 0 R >>");
    builder.add_stream(5, "", CorTest::read_file(path));
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    CorEncodingMap codes;
    const bool found = read_program_builtin_encoding(*document, load_object(*document, 3), codes);
    EXPECT_EQ(found, !codes.empty()) << path;
    return codes;
}

TEST(ProgramEncoding, Type1EncodingVectorThroughGlyphNames) {
    if (!std::filesystem::exists(kSymbolType1)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const CorEncodingMap codes = encoding_of_program(kSymbolType1, "/FontFile");
    const struct {
        int32_t code;
        int32_t code_point;
    } cases[] = {
        {'a', 0x3B1}, {'b', 0x3B2}, {'g', 0x3B3}, {'"', 0x2200}, {'2', '2'}, {0xAE, 0x2192}, {0xCE, 0x2208},
        {0xB7, 0x2022},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(codes.contains(c.code)) << c.code;
        EXPECT_EQ(codes.at(c.code), c.code_point) << c.code;
    }
    // Codes the vector leaves empty stay absent, for the caller's identity fill.
    EXPECT_FALSE(codes.contains(0x7F));
    EXPECT_FALSE(codes.contains(0));
}

TEST(ProgramEncoding, DingbatsNamesThroughTheProgramsUnicodeCharmap) {
    if (!std::filesystem::exists(kDingbatsType1)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // The glyph list would read a1 as the control code 1 and a105 as "i"; the program's Unicode
    // charmap knows these names.
    const CorEncodingMap codes = encoding_of_program(kDingbatsType1, "/FontFile");
    EXPECT_EQ(codes.at(' '), ' ');
    EXPECT_EQ(codes.at('!'), 0x2701);
    EXPECT_EQ(codes.at('0'), 0x2710);
    EXPECT_EQ(codes.at('l'), 0x25CF);
}

TEST(ProgramEncoding, UnicodeTrueTypeAndMissingProgramsHaveNone) {
    // A TrueType program with Unicode subtables and no symbolic one: no encoding of its own,
    // also when the descriptor calls it symbolic (its (1,0) subtable stands beside a (3,1) one
    // only in fonts that are not).
    EXPECT_TRUE(encoding_of_program(kDejaVuSans, "/FontFile2", 32).empty());
    // No program at all.
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
    CorEncodingMap codes{{1, 1}};
    EXPECT_FALSE(read_program_builtin_encoding(*document, load_object(*document, 3), codes));
    EXPECT_TRUE(codes.empty());
}

TEST(ProgramEncoding, SymbolicFlags) {
    const std::pair<int32_t, bool> cases[] = {{0, false}, {4, true}, {32, false}, {36, false}, {4 | 64, true}};
    for (const auto& [flags, symbolic] : cases) EXPECT_EQ(is_symbolic_font_flags(flags), symbolic) << flags;
}

}  // namespace
}  // namespace CorExtract
