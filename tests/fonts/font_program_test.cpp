/*
 * Exercises the font-program layer against small PDFs built in memory with PdfBuilder and opened
 * from bytes. It covers the per-thread FreeType library, the CIDToGIDMap read through a Type0
 * font's descendant, and the descriptor and base name a program lookup uses. It also covers the
 * embedded program chosen from the FontFile keys and the fallback to substitute files found
 * through a temporary WINDIR. The remaining tests load DejaVu Sans straight from disk to check how
 * codes map to glyphs and how glyphs are given Unicode values.
 */
#include "fonts/font_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/substitute_fonts.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// These are real TrueType programs read from the system's font packages; the tests that use them
// assert that the read, copy or FT_New_Face succeeded, so they fail rather than skip where the
// files are absent.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// A temporary folder whose WINDIR-relative system font files ("<windir>\Fonts\<file>", one file
// name on this platform) are copies of Debian fonts.
using FontFiles = std::vector<std::pair<std::string, const char*>>;

// Members are initialised in declaration order, so root exists before windir is formed from it,
// and windir's buffer exists before scoped takes its c_str; reordering the fields would hand
// ScopedWindir a pointer into an unbuilt string. The destructor body runs before scoped is
// destroyed, so the folder is removed while WINDIR still points at it.
struct FakeWindowsFonts {
    std::filesystem::path root;
    std::string windir;
    CorTest::ScopedWindir scoped;

    explicit FakeWindowsFonts(const FontFiles& files)
        : root(make_root()), windir((root / "win").string()), scoped(windir.c_str()) {
        // Each pair is a Windows file name and a source path: with root /tmp/corvane-fonts-abc123
        // and name arial.ttf, the copy is /tmp/corvane-fonts-abc123/win\Fonts\arial.ttf, a single
        // file in root whose name holds the backslashes; copy_file throws if the source is missing
        // or the target already exists.
        for (const auto& [name, source] : files) {
            std::filesystem::copy_file(source, windir + "\\Fonts\\" + name);
        }
    }
    ~FakeWindowsFonts() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    static std::filesystem::path make_root() {
        // mkdtemp rewrites the trailing XXXXXX in place and creates that directory, so the pattern
        // must be a mutable buffer passed through data().
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-fonts-XXXXXX").string();
        return mkdtemp(pattern.data());
    }
};

// Serialises the builder's objects and opens the bytes, so every test works on a document held
// only in memory.
std::shared_ptr<CorPdfDocument> open_built(const CorTest::PdfBuilder& builder) {
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("")));
}

std::string family_of(const CorFontProgram& program) {
    // An empty family stands for both a missing face and a face without a family name, so a failed
    // open shows up as a plain string mismatch instead of a null dereference.
    return program.face != nullptr && program.face->family_name != nullptr ? program.face->family_name : "";
}

TEST(FontProgram, ThreadLibraryIsPerThreadAndStable) {
    FT_Library here = get_thread_freetype_library();
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(get_thread_freetype_library(), here);
    FT_Library there = nullptr;
    FT_Library there_again = nullptr;
    // The worker thread gets a handle different from this thread's, and its own handle is stable
    // across its two calls.
    std::thread worker([&] {
        there = get_thread_freetype_library();
        there_again = get_thread_freetype_library();
    });
    worker.join();
    EXPECT_NE(there, nullptr);
    EXPECT_NE(there, here);
    EXPECT_EQ(there, there_again);
}

TEST(FontProgram, CidToGidMapFromDescendant) {
    // The cases trace these rules. No entry counts as an identity map, and a name other than
    // Identity sets neither flag. Stream data is read as big-endian 16-bit glyph ids with a
    // trailing odd byte dropped, so 00 03 00 07 09 gives {3, 7} and a lone byte gives nothing.
    // Flate data is decoded first, so 01 02 00 00 FF FF gives {0x0102, 0, 0xFFFF}. An undecoded
    // filter leaves the raw bytes in use, and a reference to a missing object is not present.
    const struct {
        const char* name;
        std::string descendant_entries;  // inside the CIDFont dictionary
        std::string stream;              // object 5's data, when not empty
        std::string stream_entries;
        bool present;
        bool identity;
        std::vector<uint16_t> gids;
    } cases[] = {
        {"absent", "", "", "", true, true, {}},
        {"identity name", "/CIDToGIDMap /Identity", "", "", true, true, {}},
        {"other name", "/CIDToGIDMap /Custom", "", "", false, false, {}},
        {"odd stream", "/CIDToGIDMap 5 0 R", std::string("\x00\x03\x00\x07\x09", 5), "", true, false, {3, 7}},
        {"one byte", "/CIDToGIDMap 5 0 R", std::string("\x01", 1), "", false, false, {}},
        {"flate stream", "/CIDToGIDMap 5 0 R", CorTest::deflate_bytes(std::string("\x01\x02\x00\x00\xFF\xFF", 6)),
         "/Filter /FlateDecode", true, false, {0x0102, 0, 0xFFFF}},
        {"undecodable stream", "/CIDToGIDMap 5 0 R", std::string("\x00\x09", 2), "/Filter /DCTDecode", true,
         false, {9}},
        {"missing object", "/CIDToGIDMap 9 0 R", "", "", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorTest::PdfBuilder builder;
        builder.add(3, "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [4 0 R] >>");
        builder.add(4, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo " + c.descendant_entries + " >>");
        // Object 5 is written only for the stream cases, which is what leaves 9 0 R in the last
        // case pointing at nothing.
        if (!c.stream.empty()) builder.add_stream(5, c.stream_entries, c.stream);
        auto document = open_built(builder);
        // The map is asked of the Type0 font itself; the loader reaches the CIDToGIDMap through
        // DescendantFonts.
        const CorCidToGidMap map = load_cid_to_gid_map(*document, load_object(*document, 3));
        EXPECT_EQ(map.present, c.present);
        EXPECT_EQ(map.identity, c.identity);
        EXPECT_EQ(map.gids, c.gids);
    }
}

TEST(FontProgram, CidToGidMapNeedsADescendant) {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H >>");
    builder.add(4, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /DescendantFonts [5 0 R] >>");
    builder.add(5, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>");
    auto document = open_built(builder);
    // Object 3 is Type0 but has no DescendantFonts, and object 4 has DescendantFonts but is not
    // Type0; both give an all-false, empty map even though object 5 names an Identity map.
    for (int32_t number : {3, 4}) {
        const CorCidToGidMap map = load_cid_to_gid_map(*document, load_object(*document, number));
        EXPECT_FALSE(map.present) << number;
        EXPECT_FALSE(map.identity) << number;
        EXPECT_TRUE(map.gids.empty()) << number;
    }
}

TEST(FontProgram, DescriptorAndBaseNameOfTheProgramLookup) {
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Own /FontDescriptor 10 0 R >>");
    builder.add(4, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [5 0 R] >>");
    builder.add(5, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Foo /FontDescriptor 11 0 R >>");
    builder.add(6, "<< /Type /Font /Subtype /TrueType /BaseFont /Bare >>");
    builder.add(10, "<< /Type /FontDescriptor /FontName /Own >>");
    builder.add(11, "<< /Type /FontDescriptor /FontName /Foo >>");
    auto document = open_built(builder);
    // Font 3 is simple and uses its own descriptor, font 4 is Type0 without a BaseFont and so
    // takes both descriptor and base name from descendant 5, and font 6 has no descriptor; each
    // base name comes back without its ABCDEF+ subset prefix.
    const struct {
        int32_t font;
        bool found;
        const char* descriptor_holds;
        const char* base_name;
    } cases[] = {
        {3, true, "/Own", "Own"},
        {4, true, "/Foo", "Foo"},
        {6, false, "", "Bare"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.font);
        const CorPdfObject font = load_object(*document, c.font);
        // Starting from a non-empty value shows that a failed lookup clears the out-parameter
        // rather than leaving it as it was.
        std::string descriptor = "stale";
        EXPECT_EQ(find_program_font_descriptor(*document, font, descriptor), c.found);
        if (c.found) {
            EXPECT_NE(descriptor.find(c.descriptor_holds), std::string::npos) << descriptor;
        } else {
            EXPECT_EQ(descriptor, "");
        }
        EXPECT_EQ(read_program_base_name(*document, font), c.base_name);
    }
}

TEST(FontProgram, OpensTheEmbeddedProgramByKeyOrder) {
    const std::string dejavu = CorTest::read_file(kDejaVuSans);
    const std::string liberation = CorTest::read_file(kLiberationSans);
    ASSERT_FALSE(dejavu.empty());
    ASSERT_FALSE(liberation.empty());
    // FontFile2 wins over FontFile3 whatever their order in the dictionary, FontFile3 serves when
    // it stands alone, FontFile is decoded through FlateDecode, and an undecoded filter still
    // yields a face from the raw bytes.
    const struct {
        const char* name;
        const char* descriptor;
        const char* family;
    } cases[] = {
        {"FontFile2", "/FontFile2 5 0 R", "DejaVu Sans"},
        {"FontFile3 only", "/FontFile3 7 0 R", "Liberation Sans"},
        {"FontFile2 before FontFile3", "/FontFile2 5 0 R /FontFile3 7 0 R", "DejaVu Sans"},
        {"FontFile3 before FontFile2", "/FontFile3 7 0 R /FontFile2 5 0 R", "DejaVu Sans"},
        {"compressed FontFile", "/FontFile 8 0 R", "Liberation Sans"},
        {"undecodable filter", "/FontFile2 9 0 R", "DejaVu Sans"},
    };
    CorTest::PdfBuilder builder;
    builder.add_stream(5, "", dejavu);
    builder.add_stream(7, "/Subtype /OpenType", liberation);
    builder.add_stream(8, "/Filter /FlateDecode", CorTest::deflate_bytes(liberation));
    // A filter the engine does not decode: the raw bytes are handed to FreeType.
    builder.add_stream(9, "/Filter /JBIG2Decode", dejavu);
    auto document = open_built(builder);
    FT_Library library = get_thread_freetype_library();
    ASSERT_NE(library, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string descriptor = std::string("<< /Type /FontDescriptor ") + c.descriptor + " >>";
        // Calibri is only the substitute name; every case expects the family of the embedded
        // stream its descriptor names.
        CorFontProgram program = open_font_program(library, *document, descriptor, "Calibri");
        ASSERT_NE(program.face, nullptr);
        EXPECT_EQ(family_of(program), c.family);
        // The face keeps working after the program record moves.
        CorFontProgram moved = std::move(program);
        // The moved-from record is left with a null face, so only moved holds the FreeType face
        // afterwards.
        EXPECT_EQ(program.face, nullptr);
        EXPECT_NE(FT_Get_Char_Index(moved.face, 'A'), 0u);
        // FT_LOAD_NO_SCALE loads the glyph in font units, which works without a character size
        // having been set on the face.
        EXPECT_EQ(FT_Load_Glyph(moved.face, FT_Get_Char_Index(moved.face, 'A'), FT_LOAD_NO_SCALE), 0);
    }
}

TEST(FontProgram, FallsBackToSubstituteFilesInOrder) {
    CorTest::PdfBuilder builder;
    // Object 5 holds bytes FreeType cannot open as a font, and object 6 is never written.
    builder.add_stream(5, "", "not a font program at all");
    auto document = open_built(builder);
    FT_Library library = get_thread_freetype_library();
    ASSERT_NE(library, nullptr);
    const std::string broken = "<< /FontFile2 5 0 R >>";
    const std::string missing = "<< /FontFile2 6 0 R >>";
    {
        FakeWindowsFonts fonts(FontFiles{{"arial.ttf", kLiberationSans}, {"times.ttf", kLiberationSerif}});
        // A broken embedded program, a dangling FontFile2 reference and an empty descriptor all
        // fall through to the substitute files, where arial.ttf answers for Calibri before
        // times.ttf does.
        for (const std::string& descriptor : {broken, missing, std::string()}) {
            EXPECT_EQ(family_of(open_font_program(library, *document, descriptor, "Calibri")), "Liberation Sans")
                << descriptor;
        }
    }
    {
        FakeWindowsFonts fonts(FontFiles{{"times.ttf", kLiberationSerif}});
        // With arial.ttf absent, the next file in the order answers.
        EXPECT_EQ(family_of(open_font_program(library, *document, broken, "Calibri")), "Liberation Serif");
    }
    {
        FakeWindowsFonts fonts(FontFiles{});
        // With no usable embedded program and no substitute file present, the face is null.
        EXPECT_EQ(open_font_program(library, *document, broken, "Calibri").face, nullptr);
    }
}

TEST(FontProgram, FindsTheUrwSubstitute) {
    const std::vector<std::string> candidates = list_substitute_font_files("Helvetica");
    const bool installed = std::any_of(candidates.begin(), candidates.end(),
                                       [](const std::string& path) { return std::filesystem::exists(path); });
    // The test skips rather than fails when no candidate file for Helvetica exists on disk.
    if (!installed) GTEST_SKIP() << "resources/fonts/urw/ is not set up";
    CorTest::PdfBuilder builder;
    builder.add(3, "<< /Type /Font >>");
    auto document = open_built(builder);
    // Clearing WINDIR for the test's lifetime keeps the Windows font folder out of the search, so
    // the answer must come from the candidate files.
    CorTest::ScopedWindir windir(nullptr);
    // The ABCDEF+ subset prefix must not stop the lookup, and the -Bold suffix must lead to a face
    // that FreeType's style flags report as bold.
    CorFontProgram program = open_font_program(get_thread_freetype_library(), *document, "", "ABCDEF+Helvetica-Bold");
    ASSERT_NE(program.face, nullptr);
    EXPECT_NE(family_of(program).find("Nimbus Sans"), std::string::npos) << family_of(program);
    EXPECT_NE(program.face->style_flags & FT_STYLE_FLAG_BOLD, 0);
}

// Opens DejaVu Sans on the calling thread's library for one test; face stays null on failure,
// which each test asserts, and is released only when it was opened.
struct DejaVuFace {
    FT_Face face = nullptr;
    DejaVuFace() {
        if (FT_New_Face(get_thread_freetype_library(), kDejaVuSans, 0, &face) != 0) face = nullptr;
    }
    ~DejaVuFace() {
        if (face != nullptr) FT_Done_Face(face);
    }
};

TEST(FontProgram, MapsType0CodesThroughTheCidToGidMap) {
    DejaVuFace dejavu;
    ASSERT_NE(dejavu.face, nullptr);
    const int32_t glyphs = static_cast<int32_t>(dejavu.face->num_glyphs);
    CorCidToGidMap identity;
    identity.present = identity.identity = true;
    CorCidToGidMap stream;
    stream.present = true;
    stream.gids = {3, 7};
    const CorCidToGidMap absent;
    // In composite mode, an identity map returns the code itself only for 0 <= code < num_glyphs,
    // so glyphs - 1 maps to itself while glyphs and -1 give 0. A stream map indexes gids, so code
    // 1 gives 7 and code 2, past its two entries, gives 0. An absent map gives 0.
    const struct {
        const char* name;
        const CorCidToGidMap& map;
        FT_Face face;
        int32_t code;
        uint32_t glyph;
    } cases[] = {
        {"identity", identity, dejavu.face, 70, 70},
        {"identity, last glyph", identity, dejavu.face, glyphs - 1, static_cast<uint32_t>(glyphs - 1)},
        {"identity, past the glyphs", identity, dejavu.face, glyphs, 0},
        {"identity, negative", identity, dejavu.face, -1, 0},
        {"stream", stream, dejavu.face, 1, 7},
        {"stream, past its end", stream, dejavu.face, 2, 0},
        {"absent", absent, dejavu.face, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(map_code_to_glyph(true, c.map, c.face, c.code), c.glyph);
    }
}

TEST(FontProgram, SimpleCodesSearchEveryCharmapAndRestoreTheActiveOne) {
    DejaVuFace dejavu;
    ASSERT_NE(dejavu.face, nullptr);
    FT_Face face = dejavu.face;
    // The Unicode charmap is made active first so the test can check it is active again after
    // lookups that had to search other charmaps.
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    const FT_CharMap unicode = face->charmap;
    const FT_UInt a_glyph = FT_Get_Char_Index(face, 'A');
    const FT_UInt adieresis = FT_Get_Char_Index(face, 0xC4);
    ASSERT_NE(a_glyph, 0u);
    ASSERT_NE(adieresis, 0u);
    const CorCidToGidMap none;
    // 0x80 is no Unicode character in the font, but the Mac Roman charmap's A dieresis.
    EXPECT_EQ(map_code_to_glyph(false, none, face, 0x80), adieresis);
    EXPECT_EQ(face->charmap, unicode);
    EXPECT_EQ(map_code_to_glyph(false, none, face, 'A'), a_glyph);
    // 0x10FFFD is in none of the font's charmaps, so the search ends with 0, and the active
    // charmap is still Unicode after that miss too.
    EXPECT_EQ(map_code_to_glyph(false, none, face, 0x10FFFD), 0u);
    EXPECT_EQ(face->charmap, unicode);
    EXPECT_EQ(map_code_to_glyph(false, none, face, -5), 0u);
}

TEST(FontProgram, CollectsTheLowestUnicodeFirstThenGlyphNames) {
    DejaVuFace dejavu;
    ASSERT_NE(dejavu.face, nullptr);
    FT_Face face = dejavu.face;
    const FT_UInt a_glyph = FT_Get_Char_Index(face, 'A');
    const FT_UInt adieresis = FT_Get_Char_Index(face, 0xC4);
    // A glyph that no charmap reaches, found through its name only.
    const FT_UInt named = FT_Get_Name_Index(face, "uni0311.case");
    ASSERT_NE(named, 0u);

    // Glyphs already in the map keep their value, charmap lookups fill the rest, and a glyph no
    // charmap reaches is still found by its name.
    CorGlyphUnicodeMap collected;
    collected[static_cast<int32_t>(a_glyph)] = 0x391;  // an earlier value stays
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    collect_glyph_unicodes(face, collected);
    // A second pass over the Mac Roman charmap adds nothing for glyphs already present.
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN), 0);
    collect_glyph_unicodes(face, collected);

    EXPECT_EQ(collected.at(static_cast<int32_t>(a_glyph)), 0x391);
    EXPECT_EQ(collected.at(static_cast<int32_t>(FT_Get_Char_Index(face, 'B'))), 'B');
    EXPECT_EQ(collected.at(static_cast<int32_t>(adieresis)), 0xC4);
    // uni0311.case loses its suffix and reads as 0x311 under the glyph-name rules.
    EXPECT_EQ(collected.at(static_cast<int32_t>(named)), 0x311);
    for (const auto& [glyph, code_point] : collected) {
        EXPECT_TRUE(is_unicode_scalar_value(code_point)) << glyph << " " << code_point;
    }

    CorGlyphUnicodeMap untouched;
    // A null face is accepted and leaves the map empty.
    collect_glyph_unicodes(nullptr, untouched);
    EXPECT_TRUE(untouched.empty());
}

}  // namespace
}  // namespace CorExtract
