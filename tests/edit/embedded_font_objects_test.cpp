// The five objects of an embedded composite font.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

#include "edit/insert_text/embedded_font_objects.h"
#include "tests/edit/insert_test_fonts.h"

using namespace CorExtract;

// An empty list gives an empty array. A non-empty one is written as blocks of "start [ widths ]",
// each block followed by a line feed, and a new block starts every 1000 glyphs.
TEST(EmbeddedFontObjects, WidthArrayBlocks) {
    EXPECT_EQ(build_cid_width_array({}), "[ ]");
    // 2500 equal widths make two full blocks, starting at glyphs 0 and 1000, and a last block of
    // 500 starting at glyph 2000.
    const std::string w = build_cid_width_array(std::vector<int32_t>(2500, 600));
    EXPECT_EQ(w.substr(0, 8), "[ 0 [ 60");
    EXPECT_NE(w.find("] \n1000 [ "), std::string::npos);
    EXPECT_NE(w.find("] \n2000 [ "), std::string::npos);
    // The last block's "] ", its line feed, then the bracket that closes the whole array.
    EXPECT_EQ(w.substr(w.size() - 4), "] \n]");
    // A line feed after glyphs 19, 39, ...: 50 per full block, 25 in the last.
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 50 + 50 + 25 + 3);
    // Two widths fit in one block and stay on one line, since no line feed is written before glyph
    // 19.
    EXPECT_EQ(build_cid_width_array({1, 2}), "[ 0 [ 1 2 ] \n]");
}

// Each glyph is written as a one-glyph range entry, in blocks of at most 100. For 250 glyphs that
// gives blocks of 100, 100 and 50.
TEST(EmbeddedFontObjects, ToUnicodeBlocks) {
    std::map<uint32_t, uint32_t> codes;
    // Glyph g maps to code 0x40 + g, so glyph 1 maps to 0x41.
    for (uint32_t g = 1; g <= 250; ++g) codes[g] = 0x40 + g;
    const std::string cmap = build_identity_to_unicode_cmap(codes);
    EXPECT_NE(cmap.find("100 beginbfrange\n<0001> <0001> <0041>\n"), std::string::npos);
    EXPECT_NE(cmap.find("endbfrange\n100 beginbfrange\n"), std::string::npos);
    EXPECT_NE(cmap.find("endbfrange\n50 beginbfrange\n"), std::string::npos);
    // With no codes, no bfrange block is written at all, not even an empty one.
    EXPECT_EQ(build_identity_to_unicode_cmap({}).find("beginbfrange"), std::string::npos);
}

TEST(EmbeddedFontObjects, ToUnicodeGlyphTexts) {
    // Glyphs 1 to 3 have codes; 2 (a ligature) and 7 (no code, a character past U+FFFF) are given
    // characters of their own; texts that are no characters leave the glyph as it was.
    const std::map<uint32_t, uint32_t> codes = {{1, 0x41}, {2, 0xFB01}, {3, 0x43}};
    // Glyph 3 gets an empty text and glyph 8 a lone surrogate. Glyph 9 gets one code point more
    // than the limit, and glyph 0x10000 gets a plain letter. The bfchar block below counts only 2
    // entries, so none of these four appears in it.
    const CorGlyphTexts texts = {{2, {'f', 'i'}},
                                 {3, {}},
                                 {7, {0x1D538}},
                                 {8, {0xD800}},
                                 {9, std::vector<uint32_t>(kMaxGlyphTextCodePoints + 1, 'a')},
                                 {0x10000, {'x'}}};
    const std::string cmap = build_identity_to_unicode_cmap(codes, &texts);
    // Glyph 2 leaves the range block because its text replaces its code, so the block counts 2.
    // Glyph 3 keeps its range entry.
    EXPECT_NE(cmap.find("2 beginbfrange\n<0001> <0001> <0041>\n<0003> <0003> <0043>\nendbfrange\n"), std::string::npos)
        << cmap;
    // Texts are written as UTF-16: "fi" as 0066 0069, and U+1D538 as the surrogate pair D835 DD38.
    EXPECT_NE(cmap.find("2 beginbfchar\n<0002> <00660069>\n<0007> <D835DD38>\nendbfchar\n"), std::string::npos) << cmap;
    EXPECT_EQ(build_identity_to_unicode_cmap(codes, nullptr), build_identity_to_unicode_cmap(codes));
    // Blocks of at most 100 entries.
    CorGlyphTexts many;
    for (uint32_t g = 1; g <= 150; ++g) many[g] = {'a', 'b'};
    // With no codes, only bfchar entries are written. 150 glyphs split into a block of 100, then
    // one of 50.
    const std::string blocks = build_identity_to_unicode_cmap({}, &many);
    EXPECT_NE(blocks.find("100 beginbfchar\n"), std::string::npos);
    EXPECT_NE(blocks.find("endbfchar\n50 beginbfchar\n"), std::string::npos);
}

namespace {

// Extracts the bytes between "stream\n" and "\nendstream" and zlib-uncompresses them into a 1 MiB
// buffer. It returns an empty string on any zlib failure, including output that does not fit.
std::string inflate_stream(const std::string& object) {
    const size_t start = object.find("stream\n") + 7;
    const size_t end = object.rfind("\nendstream");
    std::string out(1 << 20, '\0');
    // This is the capacity going in; uncompress sets it to the length actually written.
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(object.data() + start),
                   end - start) != Z_OK)
        return "";
    out.resize(size);
    return out;
}

}  // namespace

// The objects are numbered from 13 in this order: font file 13, descriptor 14, CID font 15,
// ToUnicode 16, Type0 font 17.
TEST(EmbeddedFontObjects, TrueTypeFont) {
    auto& loaded = CorTestFonts::dejavu_sans();
    if (!loaded.ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    FT_Face face = loaded.font.face;
    const auto result = build_font_objects(loaded.font.file_bytes, 13, face, "AHOVCJ+DejaVuSans");
    EXPECT_EQ(result.resource_name, "/AHOVCJ+DejaVuSans");
    ASSERT_EQ(result.objects.size(), 5u);
    const std::string& file = result.objects.at(13);
    EXPECT_EQ(file.rfind("13 0 obj\n<< /Filter /FlateDecode /Length ", 0), 0u);
    // /Length1 holds the uncompressed font length, which the inflated stream must match.
    EXPECT_NE(file.find(" /Length1 " + std::to_string(loaded.font.file_bytes.size()) + " >>"), std::string::npos);
    EXPECT_EQ(inflate_stream(file).size(), loaded.font.file_bytes.size());
    // 2048 units per em: ascender 1901 -> 928, descender -483 -> -235 (truncated).
    ASSERT_EQ(face->units_per_EM, 2048);
    const std::string& descriptor = result.objects.at(14);
    EXPECT_NE(descriptor.find("/FontName /AHOVCJ+DejaVuSans /Flags 32 /FontBBox ["), std::string::npos);
    EXPECT_NE(descriptor.find("/Ascent 928 /Descent -235 /CapHeight 928 /StemV 80 /FontFile2 13 0 R >>"),
              std::string::npos);
    const std::string& cid = result.objects.at(15);
    EXPECT_NE(cid.find("/Subtype /CIDFontType2 /BaseFont /AHOVCJ+DejaVuSans"), std::string::npos);
    EXPECT_NE(cid.find("/FontDescriptor 14 0 R /DW 1000 /W [ 0 [ "), std::string::npos);
    EXPECT_NE(cid.find(" /CIDToGIDMap /Identity >>"), std::string::npos);
    // The space's advance (651 units) gives the width 318; U+0020 and U+00A0 share it, and the
    // higher code wins.
    const uint32_t space = FT_Get_Char_Index(face, ' ');
    const std::string cmap = inflate_stream(result.objects.at(16));
    char line[64];
    // %04X pads the glyph id to four hex digits, giving the one-glyph range that maps the space
    // glyph to U+00A0.
    std::snprintf(line, sizeof line, "<%04X> <%04X> <00A0>\n", space, space);
    if (FT_Get_Char_Index(face, 0xA0) == space) {
        EXPECT_NE(cmap.find(line), std::string::npos);
    }
    // The Type0 name is the base font name with "-Identity-H" appended. It points to the CID font
    // at 15 and the ToUnicode stream at 16.
    EXPECT_EQ(result.objects.at(17),
              "17 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /AHOVCJ+DejaVuSans-Identity-H /Encoding "
              "/Identity-H /DescendantFonts [15 0 R] /ToUnicode 16 0 R >>\nendobj\n");
}

// This test runs only when the file starts with "OTTO", that is, when it is CFF-flavoured
// OpenType.
TEST(EmbeddedFontObjects, OpenTypeCffFont) {
    const std::string path = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    std::vector<uint8_t> bytes = CorTestFonts::read_file(path);
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "OTTO") GTEST_SKIP() << path;
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // FreeType reads a memory face straight from the given buffer, so bytes must outlive the face.
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    const auto result = build_font_objects(bytes, 1, face, "X");
    // A CFF font goes in a /FontFile3 of subtype /OpenType with no /Length1. Its CID font is
    // CIDFontType0 with no CIDToGIDMap.
    EXPECT_NE(result.objects.at(1).find(" /Subtype /OpenType >>"), std::string::npos);
    EXPECT_EQ(result.objects.at(1).find("/Length1"), std::string::npos);
    EXPECT_NE(result.objects.at(2).find("/FontFile3 1 0 R"), std::string::npos);
    EXPECT_NE(result.objects.at(3).find("/CIDFontType0"), std::string::npos);
    EXPECT_EQ(result.objects.at(3).find("/CIDToGIDMap"), std::string::npos);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(EmbeddedFontObjects, ExtraCodesOfSharedGlyphs) {
    // Glyphs 0 to 3; extra codes 4 and 5 draw glyphs 3 and 1.
    CorEmbeddedFontParts parts;
    parts.widths = {0, 500, 600, 318};
    parts.width_array = build_cid_width_array(parts.widths);
    const CorExtraGlyphCodes extra{.first = 4, .glyphs = {3, 1}};
    // There are two big-endian bytes per code. Codes 0 to 3 map to themselves, code 4 maps to
    // glyph 3 and code 5 to glyph 1: 12 bytes for 6 codes.
    EXPECT_EQ(cid_to_gid_map_data(extra), (std::vector<uint8_t>{0, 0, 0, 1, 0, 2, 0, 3, 0, 3, 0, 1}));
    // Base number 10 puts the descriptor at 11 and the CID font at 12. Each extra code gets a W
    // entry with its glyph's width (4 gets 318, 5 gets 500), and /CIDToGIDMap points to stream 40
    // instead of /Identity.
    EXPECT_EQ(build_cid_font_object(parts, 10, "X", extra, 40),
              "12 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 11 0 R /DW 1000 /W [ 0 [ 0 500 600 318 ] \n"
              "4 [ 318 ] 5 [ 500 ] ] /CIDToGIDMap 40 0 R >>\nendobj\n");
}
