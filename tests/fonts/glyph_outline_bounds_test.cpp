// Glyph outline bounds: which glyph a code reaches in simple and composite fonts, embedded or
// substituted, and what is measured of it (bounds, blank, unknown).
#include "fonts/glyph_outline_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "core/document_open.h"
#include "fonts/substitute_fonts.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Object 3 is the font, 4 its descriptor, 5 the DejaVu Sans program, 6 a descendant font.
std::shared_ptr<CorGlyphOutlineBounds> bounds_of(const std::string& font, const std::string& descendant = "") {
    CorTest::PdfBuilder builder;
    builder.add(3, font);
    builder.add(4, "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontFile2 5 0 R >>");
    builder.add_stream(5, "", CorTest::read_file(kDejaVuSans));
    if (!descendant.empty()) builder.add(6, descendant);
    static std::vector<std::shared_ptr<CorPdfDocument>> documents;  // kept for the bounds' lifetime
    documents.push_back(open_document_from_bytes(CorTest::to_bytes(builder.build_classic(""))));
    return load_glyph_outline_bounds(*documents.back(), 3);
}

// The glyph index of a character in DejaVu Sans.
uint32_t dejavu_glyph(char32_t character) {
    FT_Face face = nullptr;
    if (FT_New_Face(get_thread_freetype_library(), kDejaVuSans, 0, &face) != 0) return 0;
    const uint32_t glyph = FT_Get_Char_Index(face, character);
    FT_Done_Face(face);
    return glyph;
}

struct Expected {
    uint8_t kind;
    std::function<bool(const CorGlyphInk&)> shape;  // for bounds
};

bool descends(const CorGlyphInk& ink) { return ink.y0 < -0.15f && ink.y1 > 0.4f && ink.y1 < 0.65f; }
bool ascends(const CorGlyphInk& ink) { return ink.y0 > -0.01f && ink.y1 > 0.7f; }

TEST(GlyphOutlineBounds, CodesReachTheirGlyphs) {
    if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string simple = "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /FontDescriptor 4 0 R";
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /DescendantFonts [6 0 R] ";
    const std::string cid_font = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /FontDescriptor 4 0 R";
    const uint32_t g = dejavu_glyph(U'g');
    const uint32_t l = dejavu_glyph(U'l');
    const uint32_t space = dejavu_glyph(U' ');
    struct Case {
        const char* name;
        std::string font;
        std::string descendant;
        uint32_t code;
        Expected expected;
    };
    const Case cases[] = {
        {"named g", simple + " /Encoding /WinAnsiEncoding >>", "", 'g', {kGlyphInkBounds, descends}},
        {"named l", simple + " /Encoding /WinAnsiEncoding >>", "", 'l', {kGlyphInkBounds, ascends}},
        {"space draws nothing", simple + " /Encoding /WinAnsiEncoding >>", "", ' ', {kGlyphInkBlank, nullptr}},
        {"differences rename a code", simple + " /Encoding << /Differences [65 /g] >> >>", "", 'A',
         {kGlyphInkBounds, descends}},
        {"code without a glyph", simple + " /Encoding /WinAnsiEncoding >>", "", 1, {kGlyphInkUnknown, nullptr}},
        // No encoding, and the program has none of its own: StandardEncoding, as text reads the
        // code, leads 0xE1 to the wide AE (the program's Mac table would give a centred dot).
        {"no encoding, as text reads it", simple + " >>", "", 0xE1,
         {kGlyphInkBounds, [](const CorGlyphInk& ink) { return ascends(ink) && ink.x1 - ink.x0 > 0.8f; }}},
        {"Type3", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] >>", "", 'g',
         {kGlyphInkUnknown, nullptr}},
        {"composite, identity map", type0 + "/Encoding /Identity-H >>", cid_font + " /CIDToGIDMap /Identity >>", g,
         {kGlyphInkBounds, descends}},
        {"composite without a map", type0 + "/Encoding /Identity-H >>", cid_font + " >>", l, {kGlyphInkBounds, ascends}},
        {"composite blank", type0 + "/Encoding /Identity-H >>", cid_font + " >>", space, {kGlyphInkBlank, nullptr}},
        {"composite CID past the program", type0 + "/Encoding /Identity-H >>", cid_font + " >>", 0xFFFF,
         {kGlyphInkUnknown, nullptr}},
        {"composite with another encoding", type0 + "/Encoding /UniJIS-UCS2-H >>", cid_font + " >>", g,
         {kGlyphInkUnknown, nullptr}},
    };
    for (const Case& test : cases) {
        const std::shared_ptr<CorGlyphOutlineBounds> bounds = bounds_of(test.font, test.descendant);
        const CorGlyphInk ink = find_glyph_ink(*bounds, test.code);
        EXPECT_EQ(ink.kind, test.expected.kind) << test.name;
        if (test.expected.shape) {
            EXPECT_TRUE(test.expected.shape(ink)) << test.name << " " << ink.y0 << " " << ink.y1;
        }
        // Asked again (composite fonts keep what they measured), the same answer.
        EXPECT_EQ(find_glyph_ink(*bounds, test.code).kind, ink.kind) << test.name;
        // The program is the embedded one: its outlines are the shapes drawn.
        EXPECT_FALSE(bounds->substitute) << test.name;
    }
}

TEST(GlyphOutlineBounds, SubstituteForAFontNotEmbedded) {
    CorTest::ScopedWindir no_windir(nullptr);
    const std::vector<std::string> candidates = list_substitute_font_files("Helvetica");
    if (std::none_of(candidates.begin(), candidates.end(),
                     [](const std::string& path) { return std::filesystem::exists(path); })) {
        GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    }
    struct Case {
        const char* encoding;
        uint32_t code;
        Expected expected;
    };
    const Case cases[] = {
        {"/WinAnsiEncoding", 'g', {kGlyphInkBounds, descends}},
        {"/WinAnsiEncoding", 'l', {kGlyphInkBounds, ascends}},
        {"/WinAnsiEncoding", ' ', {kGlyphInkBlank, nullptr}},
        // Without an encoding a standard font is read with the standard encoding: 0xA7 is the
        // section sign there, which descends too.
        {"", 0xA7, {kGlyphInkBounds, [](const CorGlyphInk& ink) { return ink.y0 < -0.1f; }}},
    };
    for (const Case& test : cases) {
        const std::string encoding = *test.encoding ? std::string(" /Encoding ") + test.encoding : "";
        const auto bounds = bounds_of("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + encoding + " >>");
        const CorGlyphInk ink = find_glyph_ink(*bounds, test.code);
        EXPECT_EQ(ink.kind, test.expected.kind) << test.encoding << " " << test.code;
        EXPECT_TRUE(bounds->substitute) << test.encoding;
        if (test.expected.shape) {
            EXPECT_TRUE(test.expected.shape(ink)) << test.code << " " << ink.y0 << " " << ink.y1;
        }
    }
}

}  // namespace
}  // namespace CorExtract
