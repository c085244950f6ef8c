/*
 * Tests for recognising glyphs by their outline shape. A glyph is sampled into a 32 by 32 bit
 * signature, in words of 64 bits. It is then compared only with reference records that have the
 * same contour count. A match must score above 0.3, and among equal scores the earlier record
 * wins. The result is the record's UTF-8 text decoded to code points. The tests cover the shipped
 * reference table's layout, scoring and tie rules on a hand-made table, bitmap sampling in both
 * row orders, and recognition from real FreeType faces. Missing font files make the tests skip
 * rather than fail.
 */
#include "fonts/glyph_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace CorExtract {
namespace {

// A rendering font that is not among the reference typefaces.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sets bits first to first+count-1, each in word bit/64 at position bit%64. For example, bit 70
// goes to word 1, position 6. With the default first of 0, signature_with_bits(100) inks bits 0 to
// 99 across words 0 and 1.
CorGlyphSignature signature_with_bits(int32_t count, int32_t first = 0) {
    CorGlyphSignature signature{};
    for (int32_t bit = first; bit < first + count; ++bit) {
        signature[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
    }
    return signature;
}

// Because ref is zero-initialised, copying at most sizeof(text)-1 bytes always leaves the last
// byte as the terminator, even when longer text is cut short.
CorGlyphShapeRef make_ref(const char* text, int32_t contours, const CorGlyphSignature& bits) {
    CorGlyphShapeRef ref{};
    std::strncpy(ref.text, text, sizeof(ref.text) - 1);
    ref.contours = contours;
    ref.bits = bits;
    return ref;
}

// Owns one FreeType library for the scope of a test and releases it on destruction.
struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() { FT_Init_FreeType(&library); }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
};

// Leaves face null when there is no library or the file does not open, so callers can skip or
// assert on it. The destructor closes only a face that was opened.
struct OpenFace {
    FT_Face face = nullptr;
    OpenFace(FT_Library library, const std::string& path) {
        if (library == nullptr || FT_New_Face(library, path.c_str(), 0, &face) != 0) face = nullptr;
    }
    ~OpenFace() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

TEST(GlyphShapes, ReferenceTableKeepsItsInvariants) {
    for (size_t i = 0; i < glyph_shape_refs.size(); ++i) {
        const CorGlyphShapeRef& ref = glyph_shape_refs[i];
        // The table is made of blocks of kGlyphShapeBlockSize records in one character order, so
        // record i must carry the text of slot i % kGlyphShapeBlockSize in the first block.
        const CorGlyphShapeRef& first_block = glyph_shape_refs[i % kGlyphShapeBlockSize];
        SCOPED_TRACE(testing::Message() << "record " << i << " '" << ref.text << "'");
        EXPECT_STREQ(ref.text, first_block.text);
        EXPECT_EQ(ref.text[sizeof(ref.text) - 1], '\0');
        bool inked = false;
        for (uint64_t word : ref.bits) inked = inked || word != 0;
        // Only the space may have no contours and an empty signature. Every other record needs 1
        // to 4 contours, and '%' may have 5.
        if (std::strcmp(ref.text, " ") == 0) {
            EXPECT_EQ(ref.contours, 0);
            EXPECT_FALSE(inked);
        } else {
            EXPECT_GE(ref.contours, 1);
            EXPECT_LE(ref.contours, std::strcmp(ref.text, "%") == 0 ? 5 : 4);
            EXPECT_TRUE(inked);
        }
    }
    // Block order: digits, lower case, upper case, punctuation, space, Vietnamese.
    EXPECT_STREQ(glyph_shape_refs[0].text, "0");
    EXPECT_STREQ(glyph_shape_refs[10].text, "a");
    EXPECT_STREQ(glyph_shape_refs[36].text, "A");
    EXPECT_STREQ(glyph_shape_refs[62].text, "!");
    EXPECT_STREQ(glyph_shape_refs[94].text, " ");
    EXPECT_STREQ(glyph_shape_refs[95].text, "\xC3\xA1");           // a acute
    EXPECT_STREQ(glyph_shape_refs[228].text, "\xE1\xBB\xB4");      // Y with dot below
}

TEST(GlyphShapes, MatchingScoresAndTies) {
    const CorGlyphSignature hundred = signature_with_bits(100);
    const CorGlyphShapeRef refs[] = {
        make_ref("x", 2, signature_with_bits(30)),       // 30 of 100 with `hundred`: exactly 0.3
        make_ref("y", 1, signature_with_bits(31)),       // 31 of 100: above 0.3
        make_ref("z", 1, signature_with_bits(31, 5)),    // 26 of 105: below y, ties none
        make_ref("\xC3\xA9", 3, hundred),                // e acute
        make_ref("w", 3, hundred),                       // same score, later: loses the tie
        make_ref(" ", 0, CorGlyphSignature{}),
    };
    // Each expected vector holds decoded code points, with an empty vector meaning no match. For
    // example, the UTF-8 bytes C3 A9 come back as 0xE9.
    const struct {
        const char* label;
        CorGlyphSignature signature;
        int32_t contours;
        std::vector<int32_t> expected;
    } cases[] = {
        {"exactly the threshold fails", hundred, 2, {}},
        {"above the threshold", hundred, 1, {'y'}},
        {"first of equal scores, decoded", hundred, 3, {0xE9}},
        {"other contour counts are not compared", hundred, 4, {}},
        {"no ink scores zero", CorGlyphSignature{}, 1, {}},
        {"empty references never match", CorGlyphSignature{}, 0, {}},
    };
    // With 2 contours only x is compared, and its score of exactly 0.3 is rejected, so the
    // threshold is strict. With 1 contour, y beats z. With 3, both records score fully, and the
    // earlier one, e acute, wins. With 4, no record has that count.
    for (const auto& c : cases) {
        EXPECT_EQ(match_glyph_signature(c.signature, c.contours, refs), c.expected) << c.label;
    }
}

TEST(GlyphShapes, ReferenceSignaturesRecogniseThemselves) {
    // Signatures repeat across the table (a bar fills the whole grid), so the earliest record
    // with the same bits and contour count is the one that answers.
    for (size_t i : {size_t{0}, size_t{10}, size_t{36}, size_t{62}, size_t{200}, size_t{229 + 47}, size_t{1144}}) {
        const CorGlyphShapeRef& ref = glyph_shape_refs[i];
        const CorGlyphShapeRef* earliest = &ref;
        for (const CorGlyphShapeRef& other : glyph_shape_refs) {
            if (other.contours == ref.contours && other.bits == ref.bits) {
                earliest = &other;
                break;
            }
        }
        // Matching the earliest record against itself alone gives its decoded text without writing
        // it out by hand. The whole table must then answer the same way, because the identical
        // signature scores highest and ties go to the earlier record.
        const std::vector<int32_t> expected =
            match_glyph_signature(earliest->bits, earliest->contours, std::span(earliest, 1));
        EXPECT_EQ(match_glyph_signature(ref.bits, ref.contours), expected) << "record " << i;
        EXPECT_FALSE(expected.empty());
    }
}

TEST(GlyphShapes, SamplesBitmapsOfEitherRowOrder) {
    // 2 by 2 pixels: top-left and bottom-right inked.
    unsigned char mono_top_down[] = {0x80, 0, 0x40, 0};
    // This buffer lists the bottom row first, so its rows are swapped compared with mono_top_down.
    // The negative pitch set below tells the sampler about that order.
    unsigned char mono_bottom_up[] = {0x40, 0, 0x80, 0};
    // Gray values of 128 and up count as ink. That makes 200 (top-left) and 128 (bottom-right)
    // inked, while 127 and 0 stay blank.
    unsigned char gray[] = {200, 127, 0, 128};
    FT_Bitmap bitmap{};
    bitmap.rows = 2;
    bitmap.width = 2;

    // Each of the 2 by 2 source pixels spreads over a 16 by 16 quadrant of the 32 by 32 grid, with
    // row i and column j at bit i*32+j. The top-left and bottom-right quadrants are the ones
    // inked.
    CorGlyphSignature expected{};
    for (int32_t i = 0; i < 32; ++i) {
        for (int32_t j = 0; j < 32; ++j) {
            if ((i < 16) == (j < 16)) {
                const int32_t bit = i * 32 + j;
                expected[static_cast<size_t>(bit / 64)] |= uint64_t{1} << (bit % 64);
            }
        }
    }
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    bitmap.pitch = 2;
    bitmap.buffer = mono_top_down;
    EXPECT_EQ(sample_glyph_bitmap(bitmap), expected);
    bitmap.pitch = -2;
    bitmap.buffer = mono_bottom_up;
    EXPECT_EQ(sample_glyph_bitmap(bitmap), expected);

    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.pitch = 2;
    bitmap.buffer = gray;
    EXPECT_EQ(sample_glyph_bitmap(bitmap), expected);

    const CorGlyphSignature none{};
    bitmap.pitch = 1;  // too short a row for two gray pixels
    EXPECT_EQ(sample_glyph_bitmap(bitmap), none);
    bitmap.pitch = 2;
    bitmap.buffer = nullptr;
    EXPECT_EQ(sample_glyph_bitmap(bitmap), none);
    bitmap.buffer = gray;
    // Only mono and gray pixel modes are sampled; an LCD bitmap gives an empty signature.
    bitmap.pixel_mode = FT_PIXEL_MODE_LCD;
    EXPECT_EQ(sample_glyph_bitmap(bitmap), none);
}

TEST(GlyphShapes, NullFaceGivesNothing) { EXPECT_TRUE(recognize_glyph_shape(nullptr, 1).empty()); }

TEST(GlyphShapes, RecognisesGlyphsOfAnotherTypeface) {
    FreeTypeLibrary freetype;
    OpenFace font(freetype.library, kDejaVuSans);
    if (font.face == nullptr) GTEST_SKIP() << kDejaVuSans << " is not installed";
    const struct {
        uint32_t character;
        std::vector<int32_t> expected;
    } cases[] = {
        {'b', {'b'}}, {'k', {'k'}}, {'G', {'G'}}, {'R', {'R'}}, {'3', {'3'}}, {'%', {'%'}},
        {'&', {'&'}}, {'@', {'@'}}, {0xE9, {0xE9}}, {0x1EBF, {0x1EBF}}, {0x111, {0x111}},
        {' ', {}},     // no outline: not a space, nothing
        {0x2030, {}},  // per mille: more contours than any reference
    };
    for (const auto& c : cases) {
        const FT_UInt glyph = FT_Get_Char_Index(font.face, c.character);
        // ASSERT ends the test here if the face has no glyph for the character, because
        // recognising glyph 0 would test nothing.
        ASSERT_NE(glyph, 0u) << c.character;
        EXPECT_EQ(recognize_glyph_shape(font.face, glyph), c.expected) << "U+" << std::hex << c.character;
        // Asked again, the same answer.
        EXPECT_EQ(recognize_glyph_shape(font.face, glyph), c.expected) << "U+" << std::hex << c.character;
    }
    // A glyph index past the face's last glyph gives no result.
    EXPECT_TRUE(recognize_glyph_shape(font.face, static_cast<uint32_t>(font.face->num_glyphs) + 10).empty());
}

// The substitute font files are produced at set-up time (scripts/extract_urw_cff.py); each must
// open as a bare CFF program.
TEST(GlyphShapes, SubstituteFontFilesOpen) {
    // __FILE__ is tests/fonts/glyph_shapes_test.cpp, so three parent_path steps reach the source
    // root.
    const std::filesystem::path source_root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    const std::filesystem::path folder = source_root / "resources" / "fonts" / "urw";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << folder << " has not been generated";
    FreeTypeLibrary freetype;
    ASSERT_NE(freetype.library, nullptr);
    const struct {
        const char* file;
        uint32_t character;  // one character the font must map
    } files[] = {
        {"StandardSymbolsPS.cff", 0x3B1}, {"Dingbats.cff", 0},
        {"NimbusMonoPS-Regular.cff", 'A'}, {"NimbusMonoPS-Bold.cff", 'A'},
        {"NimbusMonoPS-Italic.cff", 'A'}, {"NimbusMonoPS-BoldItalic.cff", 'A'},
        {"NimbusRoman-Regular.cff", 'A'}, {"NimbusRoman-Bold.cff", 'A'},
        {"NimbusRoman-Italic.cff", 'A'}, {"NimbusRoman-BoldItalic.cff", 'A'},
        {"NimbusSans-Regular.cff", 'A'}, {"NimbusSans-Bold.cff", 'A'},
        {"NimbusSans-Italic.cff", 'A'}, {"NimbusSans-BoldItalic.cff", 'A'},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        OpenFace font(freetype.library, (folder / f.file).string());
        ASSERT_NE(font.face, nullptr);
        EXPECT_GT(font.face->num_glyphs, 100);
        // The Dingbats entry uses character 0 to skip the mapping check, so only its glyph count
        // is tested.
        if (f.character != 0) {
            EXPECT_NE(FT_Get_Char_Index(font.face, f.character), 0u);
        }
    }
}

}  // namespace
}  // namespace CorExtract
