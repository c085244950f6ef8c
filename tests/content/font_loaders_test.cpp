// Per-font loaders of a page: to-Unicode maps, widths, codespaces, bytes per code, FontMatrix
// and vertical metrics, each computed from a small font dictionary built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/deferred_font_maps.h"
#include "content/page_resources.h"
#include "core/document_open.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/substitute_fonts.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// One page whose /Font dictionary binds /F1 to object 10; `extra` adds further objects
// (descendants, CMap streams, descriptors).
std::shared_ptr<CorPdfDocument> open_font_page(const std::string& font_dict,
                                               const std::vector<std::pair<int, std::string>>& extra = {},
                                               const std::vector<std::pair<int, std::string>>& streams = {}) {
    // Objects 1, 2, 3 and 10 are fixed here, so callers number their descriptors, descendants and
    // CMap streams apart from them. The page has no /Contents, since the loaders read only its
    // /Font resources.
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 10 0 R >> >> >>");
    builder.add(10, font_dict);
    for (const auto& [number, body] : extra) builder.add(number, body);
    // Each stream is added with an empty dictionary string, so a font program or CMap carries only
    // what add_stream writes itself and no /UseCMap or other keys of its own.
    for (const auto& [number, data] : streams) builder.add_stream(number, "", data);
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

// `entries` must bring its own count and begin/end keywords, as in "2 beginbfchar ... endbfchar".
// The default codespace makes codes one byte; composite cases pass "<0000> <FFFF>" for two-byte
// codes.
std::string bfchar_cmap(const std::string& entries, const std::string& codespace = "<00> <FF>") {
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange " + codespace +
           " endcodespacerange\n" + entries + "\nendcmap end end";
}

// The six font maps of the page.
CorFontMaps page_fonts(CorPdfDocument& document) {
    CorFontMaps fonts;
    // Page index 0 is the only page open_font_page builds. The helpers below call this again for
    // each map they need, so one test may load the same page several times.
    load_page_font_maps(document, fonts, 0);
    return fonts;
}

// The complete map of /F1 (with its font program completion run, if it was deferred).
CorToUnicodeMap page_to_unicode(CorPdfDocument& document) {
    // When /F1 is absent the expectation fails and an empty map is returned. The caller's own
    // contains() assertions then stop the case instead of at() meeting an absent key.
    const CorToUnicodeByFont maps = page_fonts(document).to_unicode;
    EXPECT_TRUE(maps.contains("F1"));
    return maps.contains("F1") ? complete_map(*maps.at("F1")) : CorToUnicodeMap{};
}

// The CMap gives six codes, each probing one cleanup rule (C1 values, TAB, control characters,
// precedence over the encoding). 0xE9 is left out of it to show the WinAnsiEncoding fallback.
TEST(ToUnicodeLoader, CMapCleanUpAndEncodingFill) {
    auto document = open_font_page(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 20 0 R >>", {},
        {{20, bfchar_cmap("6 beginbfchar <80> <0080> <81> <0081> <41> <00410007> <42> <0009> <43> <0061> "
                          "<44> <0007> endbfchar")}});
    const CorToUnicodeMap map = page_to_unicode(*document);
    struct Case {
        int32_t code;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        {0x80, {0x20AC}},  // C1 value read as Windows-1252
        {0x81, {0x81}},    // undefined in Windows-1252: kept
        {0x42, {0x09}},    // TAB kept
        {0x43, {0x61}},    // the CMap wins over the encoding
        {0x41, {0x41}},    // [A, BEL] erased, the encoding fills the code
        {0x44, {0x44}},    // [BEL] erased, the encoding fills the code
        {0xE9, {0xE9}},    // not in the CMap: WinAnsiEncoding
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.code);
        // Asserting first ends the case, with the code in the trace, before at() is called on a
        // key the map lacks.
        ASSERT_TRUE(map.contains(test.code));
        EXPECT_EQ(map.at(test.code), test.expected);
    }
}

// A simple font that names no base encoding reads its codes with StandardEncoding when it is not
// symbolic and its program brings no encoding of its own (/Differences over it; the identity for
// the codes it leaves open); a symbolic font and a Type3 font keep the identity.
TEST(ToUnicodeLoader, StandardEncodingWhereNoBaseEncodingIsNamed) {
    // Empty when the file is not installed. Only the last case needs it, and the skip below is
    // taken inside the loop.
    const std::string dejavu = CorTest::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    using Expected = std::vector<std::pair<int32_t, int32_t>>;
    // Pairs of code and expected code point under StandardEncoding: 39 and 96 are the curly
    // quotes, 0xD0 the em dash, 0xE1 AE and 200 the dieresis. 65 reads as itself, and 255, which
    // StandardEncoding leaves open, keeps the identity.
    const Expected standard = {{39, 0x2019}, {96, 0x2018}, {0xD0, 0x2014}, {0xE1, 0xC6}, {200, 0xA8}, {65, 65},
                               {255, 255}};
    // The same codes read as themselves, which tells a symbolic or Type3 font apart from one read
    // with StandardEncoding.
    const Expected identity = {{39, 39}, {96, 96}, {0xD0, 0xD0}, {0xE1, 0xE1}};
    struct Case {
        const char* name;
        std::string font;
        std::vector<std::pair<int, std::string>> streams;
        Expected expected;
    };
    // The /Differences case checks 128 renamed to Euro while 39 and 0xE1 still take
    // StandardEncoding's values. An unrecognised name such as /Custom counts as no base encoding.
    const std::vector<Case> cases = {
        {"no /Encoding, not embedded", "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFontAnywhere >>", {}, standard},
        {"/Differences without /BaseEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFontAnywhere /Encoding << /Differences [128 /Euro] >> >>",
         {},
         {{128, 0x20AC}, {39, 0x2019}, {0xE1, 0xC6}, {32, 32}}},
        {"an unknown encoding name", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /Custom >>", {},
         standard},
        {"symbolic, not embedded",
         "<< /Type /Font /Subtype /Type1 /BaseFont /NoSuchFontAnywhere /FontDescriptor << /Flags 4 >> >>", {},
         identity},
        {"Type3", "<< /Type /Font /Subtype /Type3 /Encoding << /Differences [65 /A] >> >>", {}, identity},
        {"embedded TrueType without an encoding of its own",
         "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /FontDescriptor << /Flags 32 "
         "/FontFile2 20 0 R >> >>",
         {{20, dejavu}},
         standard},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // GTEST_SKIP returns from the whole test, so the one case with a stream stays last and the
        // cases before it have already run.
        if (!test.streams.empty() && dejavu.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        auto document = open_font_page(test.font, {}, test.streams);
        const CorToUnicodeMap map = page_to_unicode(*document);
        for (const auto& [code, code_point] : test.expected) {
            ASSERT_TRUE(map.contains(code)) << code;
            EXPECT_EQ(map.at(code), std::vector<int32_t>{code_point}) << code;
        }
    }
}

// Simple fonts that name no base encoding read their codes through the font's own encoding
// before the identity: the embedded program's, else the standard Symbol and ZapfDingbats ones.
TEST(ToUnicodeLoader, BuiltInEncodingsBeforeTheIdentity) {
    const std::string type1_symbol = CorTest::read_file("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
    const std::string type1_dingbats = CorTest::read_file("/usr/share/fonts/type1/urw-base35/D050000L.t1");
    if (type1_symbol.empty() || type1_dingbats.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // Only the embedded cases append this, pointing the font at descriptor 11, whose /FontFile is
    // stream 12. Flags 4 marks the font symbolic.
    const std::string embedded = " /FontDescriptor 11 0 R >>";
    const std::string descriptor = "<< /Type /FontDescriptor /Flags 4 /FontFile 12 0 R >>";
    // Codes the built-in encoding leaves open (0x80 in Symbol, 0xFF in ZapfDingbats, 0x7F in the
    // embedded program) read as themselves. So do codes that /Differences names with an unknown
    // glyph, such as 'b'.
    const struct {
        const char* name;
        std::string font;
        std::string program;
        std::vector<std::pair<int32_t, std::vector<int32_t>>> expected;
    } cases[] = {
        // A code that /Differences names shows that glyph, not the built-in encoding's: an
        // unknown name leaves it to the identity.
        {"Symbol without a program, /Differences first",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [65 /A 98 /nosuchglyph] >> >>", "",
         {{'A', {'A'}}, {'a', {0x3B1}}, {'b', {'b'}}, {'"', {0x2200}}, {0xE5, {0x2211}}, {0x80, {0x80}}}},
        {"Symbol with a style suffix", "<< /Type /Font /Subtype /TrueType /BaseFont /Symbol,Bold >>", "",
         {{'p', {0x3C0}}}},
        {"ZapfDingbats without a program", "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", "",
         {{'!', {0x2701}}, {'l', {0x25CF}}, {0x80, {0x2768}}, {0xFF, {0xFF}}}},
        {"another name without a program: identity", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbolic >>", "",
         {{'a', {'a'}}}},
        {"embedded Type 1 program with its own encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi" + embedded, type1_symbol,
         {{'a', {0x3B1}}, {0xAE, {0x2192}}, {0x7F, {0x7F}}}},
        {"embedded ZapfDingbats program: the standard table reads its codes",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+ZapfDingbats" + embedded, type1_dingbats,
         {{'!', {0x2701}}, {'i', {0x2749}}, {' ', {' '}}}},
        {"a named base encoding wins", "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>",
         "", {{'a', {'a'}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, std::string>> streams;
        // Object 12 is written only when the case has a program. The other fonts reference no
        // descriptor, so object 11 goes unread for them.
        if (!c.program.empty()) streams.push_back({12, c.program});
        auto document = open_font_page(c.font, {{11, descriptor}}, streams);
        const CorToUnicodeMap map = page_to_unicode(*document);
        for (const auto& [code, expected] : c.expected) {
            ASSERT_TRUE(map.contains(code)) << code;
            EXPECT_EQ(map.at(code), expected) << code;
        }
    }
}

// "<>" in a ToUnicode CMap: the code has no text, and the font program does not refill it.
TEST(ToUnicodeLoader, EmptyDestinationsAreNotRefilled) {
    const std::string program = CorTest::read_file("/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1");
    if (program.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    // The font names no /Encoding and its descriptor marks it symbolic, so the program's built-in
    // encoding is the source that could refill codes. 0x4D has "<>" and must stay empty, while
    // 0x4E has only U+FFFD.
    auto document = open_font_page(
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi /FontDescriptor 11 0 R /ToUnicode 20 0 R >>",
        {{11, "<< /Type /FontDescriptor /Flags 4 /FontFile 12 0 R >>"}},
        {{12, program}, {20, bfchar_cmap("2 beginbfchar <4D> <> <4E> <FFFD> endbfchar")}});
    const CorToUnicodeMap map = page_to_unicode(*document);
    EXPECT_EQ(map.at(0x4D), std::vector<int32_t>{});
    EXPECT_EQ(map.at(0x4E), std::vector<int32_t>{0x39D});  // [U+FFFD] is refilled: Nu
}

TEST(ToUnicodeLoader, CompositeFontSources) {
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPro-Regular "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>";
    // Expected texts are read from the built-in Adobe-Japan1 table rather than written out, so the
    // cases check which source is used, not the table's contents.
    const CorToUnicodeMap& japan1 = get_collection_unicode_cmap("Adobe-Japan1");
    ASSERT_FALSE(japan1.empty());
    struct Case {
        const char* name;
        std::string font;
        std::vector<std::pair<int, std::string>> streams;
        std::vector<std::pair<int32_t, std::vector<int32_t>>> expected;
    };
    // In the last case the CMap's only entry maps code 1 to U+0001. Code 1 is still expected to
    // read as the collection's text, as in the case with no ToUnicode at all.
    const std::vector<Case> cases = {
        {"embedded ToUnicode",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 20 0 R /DescendantFonts [11 0 R] >>",
         {{20, bfchar_cmap("2 beginbfchar <0003> <4E00> <0004> <00660069> endbfchar", "<0000> <FFFF>")}},
         {{3, {0x4E00}}, {4, {0x66, 0x69}}}},
        {"ToUnicode as a built-in CMap name",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Adobe-Japan1-UCS2 "
         "/DescendantFonts [11 0 R] >>",
         {},
         {{1, japan1.at(1)}, {34, japan1.at(34)}}},
        {"CID collection when there is no ToUnicode",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
         {},
         {{1, japan1.at(1)}, {34, japan1.at(34)}}},
        {"CID collection when the ToUnicode yields nothing",
         "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /ToUnicode 20 0 R /DescendantFonts [11 0 R] >>",
         {{20, bfchar_cmap("1 beginbfchar <0001> <0001> endbfchar", "<0000> <FFFF>")}},
         {{1, japan1.at(1)}, {34, japan1.at(34)}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_font_page(test.font, {{11, descendant}}, test.streams);
        const CorToUnicodeMap map = page_to_unicode(*document);
        for (const auto& [code, values] : test.expected) {
            ASSERT_TRUE(map.contains(code)) << code;
            EXPECT_EQ(map.at(code), values) << code;
        }
        // Identity-H decides the codespace for every source here: one two-byte range up to 0xFFFF
        // and two bytes per code, whatever the ToUnicode brings.
        const CorFontMaps fonts = page_fonts(*document);
        const CorCodeSpaceByFont& codespaces = fonts.codespaces;
        const CorCodeBytesByFont& code_bytes = fonts.code_bytes;
        ASSERT_TRUE(codespaces.contains("F1"));
        ASSERT_EQ(codespaces.at("F1")->size(), 1u);
        EXPECT_EQ(codespaces.at("F1")->front().byte_count, 2);
        EXPECT_EQ(codespaces.at("F1")->front().high, 0xFFFFu);
        EXPECT_EQ(code_bytes.at("F1"), 2);
    }
}

// Widths are in text space: a /Widths number of 250 reads as 0.25. The key kDefaultWidthKey (-1)
// holds the width for codes the map does not list.
CorWidthMap page_widths(CorPdfDocument& document) {
    const CorWidthsByFont maps = page_fonts(document).widths;
    EXPECT_TRUE(maps.contains("F1"));
    return maps.contains("F1") ? complete_map(*maps.at("F1")) : CorWidthMap{};
}

// A Type3 width is multiplied by the FontMatrix's first number: 500 × 0.001 = 0.5 and -30 × 0.01 =
// -0.3, so a negative width is kept. The default key holds 0.
TEST(WidthLoader, Type3WidthsScaledByFontMatrix) {
    struct Case {
        const char* name;
        std::string font;
        CorWidthMap expected;
    };
    // With /LastChar past 255, only code 0 is expected, taking the array's first number: 700 ×
    // 0.001 = 0.7.
    const std::vector<Case> cases = {
        {"in range", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 66 "
                     "/Widths [500 0] >>",
         {{65, 0.5f}, {66, 0.0f}, {-1, 0.0f}}},
        {"larger matrix", "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 1 /LastChar 1 "
                          "/Widths [-30] >>",
         {{1, -0.3f}, {-1, 0.0f}}},
        {"last code beyond 255 reads code 0 only",
         "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 65 /LastChar 300 "
         "/Widths [700 800] >>",
         {{0, 0.7f}, {-1, 0.0f}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_font_page(test.font);
        const CorWidthMap widths = page_widths(*document);
        // The size check makes the listed keys the whole map. A Type3 font gets no filled codes,
        // unlike the simple fonts below, which cover every code 0..255.
        ASSERT_EQ(widths.size(), test.expected.size());
        for (const auto& [code, width] : test.expected) EXPECT_NEAR(widths.at(code), width, 1e-6) << code;
    }
}

TEST(WidthLoader, SimpleAndCompositeFonts) {
    {
        // Codes 32..34 read 0.25, 0 and 0.5, so the zero in /Widths is kept as a width. Key -2
        // holds 1 for this -ItalicMT name, while plain Helvetica below has no such key.
        SCOPED_TRACE("simple font: its widths (a zero included), others filled, italic hint");
        auto document = open_font_page("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-ItalicMT "
                                       "/FirstChar 32 /LastChar 34 /Widths [250 0 500] >>");
        const CorWidthMap widths = page_widths(*document);
        EXPECT_FLOAT_EQ(widths.at(32), 0.25f);
        EXPECT_FLOAT_EQ(widths.at(34), 0.5f);
        EXPECT_TRUE(widths.contains(33));
        EXPECT_FLOAT_EQ(widths.at(33), 0.0f);
        EXPECT_FLOAT_EQ(widths.at(-2), 1.0f);
    }
    {
        // As pdftotext and mutool draw them, whatever the program's glyph.
        SCOPED_TRACE("codes that /Widths does not reach: /MissingWidth, 0 without one");
        // Code 67's null reads like a code outside /FirstChar../LastChar: it takes the
        // descriptor's /MissingWidth over 1000 (400 gives 0.4), or 0 without one. Code 69's -5
        // takes the program's advance for E instead, above 0.5.
        const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 69 "
                                 "/Widths [600 650 null 700 -5] ";
        // Each pair is a descriptor to append and the width every unreached code must then read.
        for (const auto& [descriptor, outside] : {std::pair<std::string, float>{"", 0.0f},
                                                  {"/FontDescriptor << /MissingWidth 400 >> ", 0.4f}}) {
            auto document = open_font_page(font + descriptor + ">>");
            const CorWidthMap widths = page_widths(*document);
            EXPECT_FLOAT_EQ(widths.at(65), 0.6f);
            EXPECT_FLOAT_EQ(widths.at(66), 0.65f);
            EXPECT_FLOAT_EQ(widths.at(68), 0.7f);  // after the null
            EXPECT_GT(widths.at(69), 0.5f);        // a negative width: the program's (E)
            for (const int32_t code : {0, 1, 64, 67, 70, 91, 255}) EXPECT_FLOAT_EQ(widths.at(code), outside) << code;
        }
    }
    {
        SCOPED_TRACE("simple font without widths: every code 0..255");
        // Without /Widths each code 0..255 still gets a width. No key -2 appears, since this name
        // is not italic.
        auto document = open_font_page("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const CorWidthMap widths = page_widths(*document);
        for (int32_t code = 0; code <= 255; ++code) EXPECT_TRUE(widths.contains(code)) << code;
        EXPECT_FALSE(widths.contains(-2));
    }
    {
        SCOPED_TRACE("Type0: /DW and /W");
        // /W "10 [100 200]" gives consecutive CIDs 10 and 11 the widths 0.1 and 0.2. "20 22 300"
        // gives every CID from 20 to 22 the width 0.3. /DW 800 is the default, 0.8.
        auto document = open_font_page(
            "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
            {{11, "<< /Type /Font /Subtype /CIDFontType2 /DW 800 /W [10 [100 200] 20 22 300] >>"}});
        const CorWidthMap widths = page_widths(*document);
        EXPECT_FLOAT_EQ(widths.at(-1), 0.8f);
        EXPECT_FLOAT_EQ(widths.at(10), 0.1f);
        EXPECT_FLOAT_EQ(widths.at(11), 0.2f);
        EXPECT_FLOAT_EQ(widths.at(22), 0.3f);
    }
    {
        // A program opens for these (a substitute for Helvetica), yet a CID without a /W entry
        // is drawn with /DW: its program advance must not replace it.
        struct Case {
            const char* name;
            const char* descendant;
            CorWidthMap expected;
        };
        // Each expected map is compared whole, so no CID beyond those in /W gains a key from the
        // substitute program. An absent /DW reads as 1000, and /DW 0 is kept as a zero width.
        const Case cases[] = {
            {"no /DW: 1000", "/W [10 [100]]", {{-1, 1.0f}, {10, 0.1f}}},
            {"/DW 0 is a width", "/DW 0 /W [10 [100]]", {{-1, 0.0f}, {10, 0.1f}}},
            {"no /W at all", "/DW 700", {{-1, 0.7f}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto document = open_font_page(
                "<< /Type /Font /Subtype /Type0 /BaseFont /Helvetica /Encoding /Identity-H /DescendantFonts [11 0 R] >>",
                {{11, std::string("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Helvetica /CIDToGIDMap /Identity ") +
                          c.descendant + " >>"}});
            EXPECT_EQ(page_widths(*document), c.expected);
        }
    }
    {
        SCOPED_TRACE("Type0 without descendant: /MissingWidth");
        // With no /DescendantFonts, the Type0's own descriptor supplies the default: /MissingWidth
        // 600 gives 0.6.
        auto document = open_font_page("<< /Type /Font /Subtype /Type0 /FontDescriptor 12 0 R >>",
                                       {{12, "<< /Type /FontDescriptor /MissingWidth 600 >>"}});
        EXPECT_FLOAT_EQ(page_widths(*document).at(-1), 0.6f);
    }
}

// Two numbers give keys 2147483000 and 2147483001. Walking all the way to /LastChar would mean 648
// codes with no width to read.
TEST(WidthLoader, HostileCharacterRangesStayBounded) {
    // A huge /LastChar reads only the numbers the array holds.
    auto document = open_font_page("<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 2147483000 "
                                   "/LastChar 2147483647 /Widths [500 600] >>");
    const CorWidthMap widths = page_widths(*document);
    EXPECT_FLOAT_EQ(widths.at(2147483000), 0.5f);
    EXPECT_FLOAT_EQ(widths.at(2147483001), 0.6f);
}

// Ranges are compared in order. The expected lists put two-byte ranges before one-byte ones, even
// where the CMap declares the one-byte range first. code_bytes is 2 for mixed widths and also when
// no range is found.
TEST(CodespaceLoader, RangesFromEncodingThenToUnicode) {
    struct Case {
        const char* name;
        std::string font;
        std::vector<std::pair<int, std::string>> streams;
        std::vector<CorCodeSpaceRange> expected;
        int32_t bytes;
    };
    // For 90ms-RKSJ-V the predefined ranges win over the ToUnicode's <0000> <FFFF>, which is read
    // only when the encoding CMap declares none. A usecmap of GBK-EUC-H brings that CMap's ranges
    // into an embedded one that declares none.
    const std::vector<Case> cases = {
        {"embedded CMap with one- and two-byte codes",
         "<< /Type /Font /Subtype /Type0 /Encoding 20 0 R >>",
         {{20, "begincmap 2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange endcmap"}},
         {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}},
         2},
        {"four-byte codes", "<< /Type /Font /Subtype /Type0 /Encoding 20 0 R >>",
         {{20, "begincmap 1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange endcmap"}},
         {{4, 0, 0xFFFFFFFFu}},
         4},
        {"ToUnicode ranges when the encoding CMap has none",
         "<< /Type /Font /Subtype /Type0 /Encoding 20 0 R /ToUnicode 21 0 R >>",
         {{20, "begincmap endcmap"}, {21, "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange endcmap"}},
         {{2, 0, 0xFFFF}},
         2},
        {"predefined CMap by name", "<< /Type /Font /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>", {},
         {{2, 0, 0xD7FF}, {2, 0xE000, 0xFFFF}}, 2},
        {"predefined CMap mixing one- and two-byte codes",
         "<< /Type /Font /Subtype /Type0 /Encoding /90ms-RKSJ-V /ToUnicode 21 0 R >>",
         {{21, "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange endcmap"}},
         {{2, 0x8140, 0x9FFC}, {2, 0xE040, 0xFCFC}, {1, 0x00, 0x80}, {1, 0xA0, 0xDF}},
         2},
        {"embedded CMap building on a predefined one",
         "<< /Type /Font /Subtype /Type0 /Encoding 20 0 R >>",
         {{20, "begincmap /GBK-EUC-H usecmap endcmap"}},
         {{2, 0x8140, 0xFEFE}, {1, 0x00, 0x80}},
         2},
        {"unknown name", "<< /Type /Font /Subtype /Type0 /Encoding /NoSuchCMap-H >>", {}, {}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_font_page(test.font, {}, test.streams);
        const CorFontMaps fonts = page_fonts(*document);
        const CorCodeSpaceByFont& codespaces = fonts.codespaces;
        const CorCodeBytesByFont& code_bytes = fonts.code_bytes;
        ASSERT_TRUE(codespaces.contains("F1"));
        const CorCodeSpaceRanges& ranges = *codespaces.at("F1");
        ASSERT_EQ(ranges.size(), test.expected.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].byte_count, test.expected[i].byte_count);
            EXPECT_EQ(ranges[i].low, test.expected[i].low);
            EXPECT_EQ(ranges[i].high, test.expected[i].high);
        }
        EXPECT_EQ(code_bytes.at("F1"), test.bytes);
    }
}

// A CIDFont dictionary written inside /DescendantFonts, or an array of it held by another object,
// gives every page loader what the same dictionary gives as a referenced object: its /W and /DW,
// its /CIDSystemInfo collection, its /FontMatrix and its descriptor's metrics.
TEST(PageFontLoaders, DescendantWrittenInPlaceReadsAsReferenced) {
    // /W is read in thousandths whatever the FontMatrix: 1500 gives 1.5, not 1500 × 0.002 = 3. The
    // descriptor's /Ascent 950 gives 0.95.
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType2 /DW 600 /W [3 [1500 1600]] /FontMatrix [0.002 0 0 0.002 0 0] "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 12 0 R >>";
    const std::pair<int, std::string> descriptor{12, "<< /Type /FontDescriptor /Ascent 950 /Descent -50 >>"};
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts ";
    struct Loaded {
        CorToUnicodeMap to_unicode;
        CorWidthMap widths;
        CorMatrix matrix;
        CorFontVerticalMetrics metrics;
    };
    // Each call builds a new document and loads its page three times, once through each helper.
    const auto load = [&](const std::string& value, const std::vector<std::pair<int, std::string>>& extra) {
        auto document = open_font_page(type0 + value + " >>", extra);
        Loaded loaded{page_to_unicode(*document), page_widths(*document), {}, {}};
        const CorFontMaps fonts = page_fonts(*document);
        loaded.matrix = fonts.font_matrices.at("F1");
        loaded.metrics = fonts.font_metrics.at("F1");
        return loaded;
    };
    // The referenced descendant is the baseline. With no ToUnicode, code 34 reads from the
    // Adobe-Japan1 collection that its /CIDSystemInfo names.
    const Loaded referenced = load("[11 0 R]", {{11, descendant}, descriptor});
    EXPECT_FLOAT_EQ(referenced.widths.at(3), 1.5f);
    EXPECT_FLOAT_EQ(referenced.widths.at(4), 1.6f);
    EXPECT_FLOAT_EQ(referenced.widths.at(kDefaultWidthKey), 0.6f);
    EXPECT_EQ(referenced.to_unicode.at(34), get_collection_unicode_cmap("Adobe-Japan1").at(34));
    EXPECT_FLOAT_EQ(referenced.matrix.a, 0.002f);
    EXPECT_FLOAT_EQ(referenced.metrics.ascent, 0.95f);

    // Two other forms: the same dictionary written directly inside /DescendantFonts, and an
    // indirect object 13 holding the array with the dictionary inside it.
    const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> written = {
        {"[" + descendant + "]", {descriptor}},
        {"13 0 R", {{13, "[" + descendant + "]"}, descriptor}},
    };
    for (const auto& [value, extra] : written) {
        SCOPED_TRACE(value);
        const Loaded loaded = load(value, extra);
        EXPECT_EQ(loaded.to_unicode, referenced.to_unicode);
        EXPECT_EQ(loaded.widths, referenced.widths);
        EXPECT_FLOAT_EQ(loaded.matrix.a, referenced.matrix.a);
        EXPECT_FLOAT_EQ(loaded.metrics.ascent, referenced.metrics.ascent);
        EXPECT_FLOAT_EQ(loaded.metrics.descent, referenced.metrics.descent);
    }
}

TEST(FontMatrixLoader, SixNumbersOrIdentity) {
    struct Case {
        std::string font;
        std::vector<std::pair<int, std::string>> extra;
        CorMatrix expected;
    };
    // A four-number /FontMatrix is not taken in part; the expected value is a default-built
    // CorMatrix. A Type0 font takes its descendant's matrix.
    const std::vector<Case> cases = {
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0.0002 0.001 0 0] >>", {}, {0.001f, 0, 0.0002f, 0.001f, 0, 0}},
        {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001] >>", {}, {}},
        {"<< /Type /Font /Subtype /Type0 /DescendantFonts [11 0 R] >>",
         {{11, "<< /Type /Font /Subtype /CIDFontType0 /FontMatrix [2 0 0 2 1 1] >>"}},
         {2, 0, 0, 2, 1, 1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.font);
        auto document = open_font_page(test.font, test.extra);
        const CorFontMatrixByFont matrices = page_fonts(*document).font_matrices;
        const CorMatrix& m = matrices.at("F1");
        // Fields are compared one by one and tagged with their index, so a failure names which of
        // a to f differs.
        const float got[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
        const float want[6] = {test.expected.a, test.expected.b, test.expected.c,
                               test.expected.d, test.expected.e, test.expected.f};
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    }
}

TEST(FontMetricsLoader, DescriptorBoxAndClamps) {
    struct Case {
        const char* name;
        std::string font;
        std::string descriptor;
        float ascent;
        float descent;
        const char* base_name;
    };
    // Descriptor values are divided by 1000: /Ascent 1500 gives 1.5, and a positive /Descent 250
    // becomes -0.25. 5000 and -4000 clamp to ±3, and base_name drops the "ABCDEF+" prefix.
    const std::vector<Case> cases = {
        {"descriptor values", "/BaseFont /ABCDEF+Helvetica-Bold", "/Ascent 1500 /Descent 250", 1.5f, -0.25f,
         "Helvetica-Bold"},
        {"ascent clamped to 3", "/BaseFont /Helvetica", "/Ascent 5000 /Descent -4000", 3.0f, -3.0f, "Helvetica"},
        {"an ascent within 0.01 em of the baseline takes 0.8, a zero descent is none", "/BaseFont /Courier",
         "/Ascent 5 /Descent 0", 0.8f, make_default_vertical_metrics("Courier").descent, "Courier"},
        {"a value not given keeps the family's", "/BaseFont /Courier", "/Descent -300",
         make_default_vertical_metrics("Courier").ascent, -0.3f, "Courier"},
    };
    // /Ascent 5 reads 0.005, which is within 0.01 of the baseline, so 0.8 is taken. A zero descent
    // and an absent ascent keep the values make_default_vertical_metrics gives for Courier.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_font_page("<< /Type /Font /Subtype /Type1 " + test.font + " /FontDescriptor 12 0 R >>",
                                       {{12, "<< /Type /FontDescriptor " + test.descriptor + " >>"}});
        const CorFontMetricsByFont metrics = page_fonts(*document).font_metrics;
        const CorFontVerticalMetrics& m = metrics.at("F1");
        EXPECT_NEAR(m.ascent, test.ascent, 1e-5);
        EXPECT_NEAR(m.descent, test.descent, 1e-5);
        EXPECT_EQ(m.base_name, test.base_name);
    }
    {
        SCOPED_TRACE("Type3 /FontBBox through the FontMatrix");
        // The box's top and bottom pass through the FontMatrix: 800 × 0.001 = 0.8 ascent and -200
        // × 0.001 = -0.2 descent.
        auto document = open_font_page(
            "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 -200 600 800] >>");
        const CorFontMetricsByFont metrics = page_fonts(*document).font_metrics;
        EXPECT_NEAR(metrics.at("F1").ascent, 0.8f, 1e-5);
        EXPECT_NEAR(metrics.at("F1").descent, -0.2f, 1e-5);
    }
}

}  // namespace
