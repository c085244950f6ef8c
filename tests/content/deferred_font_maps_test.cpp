// Fonts whose font program completion waits until a glyph needs it: the maps read from the
// dictionary, completed on demand, must be the maps an eager computation gives, and text
// showing must run the completion exactly when a glyph's code lacks what the program may give.
#include "content/deferred_font_maps.h"

#include <gtest/gtest.h>

#include "fonts/font_completion.h"

#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "content/plain_text_layout.h"
#include "content/to_unicode_loader.h"
#include "content/width_loader.h"
#include "core/document_open.h"
#include "core/objects.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

const char* const kSymbolProgram = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1";

// a: alpha, b: [U+FFFD] (the program refills it), c: no text.
const std::string kCMap =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <00> <FF> "
    "endcodespacerange\n3 beginbfchar <61> <03B1> <62> <FFFD> <63> <> endbfchar\nendcmap end end";

// One page per content stream, each drawing with /F1 (object 10). Object 11 is a descriptor of
// the symbol program (object 12), object 13 a CID font using it, object 20 the CMap above.
std::shared_ptr<CorPdfDocument> open_pages(const std::string& font, const std::vector<std::string>& contents) {
    CorTest::PdfBuilder builder;
    std::string kids;
    for (size_t i = 0; i < contents.size(); ++i) {
        const int page = 30 + static_cast<int>(i) * 2;
        kids += std::to_string(page) + " 0 R ";
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                              std::to_string(page + 1) + " 0 R /Resources << /Font << /F1 10 0 R >> >> >>");
        builder.add_stream(page + 1, "", contents[i]);
    }
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
    builder.add(10, font);
    builder.add(11, "<< /Type /FontDescriptor /Flags 4 /FontFile 12 0 R >>");
    builder.add_stream(12, "", CorTest::read_file(kSymbolProgram));
    builder.add(13, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /FontDescriptor 11 0 R /W [1 [500]] "
                    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>");
    builder.add_stream(20, "", kCMap);
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

TEST(DeferredFontMaps, CompletedMapsAreTheEagerOnes) {
    if (CorTest::read_file(kSymbolProgram).empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const char* const fonts[] = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi /FontDescriptor 11 0 R /ToUnicode 20 0 R "
        "/FirstChar 97 /LastChar 98 /Widths [600 0] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi-Italic /FontDescriptor 11 0 R "
        "/Encoding << /Differences [65 /alpha /nosuchglyph] >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [13 0 R] >>",
    };
    for (const char* font : fonts) {
        SCOPED_TRACE(font);
        auto document = open_pages(font, {""});
        const CorFontTextMaps maps = cached_font_text_maps(*document, 10);
        ASSERT_NE(maps.to_unicode->deferred, nullptr);
        // A composite font's widths are final as read (absent CIDs take /DW).
        const bool composite = std::string_view(font).find("/Type0") != std::string_view::npos;
        EXPECT_EQ(composite ? nullptr : maps.to_unicode->deferred, maps.widths->deferred);
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, 10);
        const CorToUnicodeMap eager_to_unicode = compute_font_to_unicode(*document, *object);
        const CorWidthMap eager_widths = compute_font_widths(*document, *object, &eager_to_unicode);
        EXPECT_EQ(complete_map(*maps.to_unicode), eager_to_unicode);
        EXPECT_EQ(complete_map(*maps.widths), eager_widths);
        // Every entry read from the dictionary that the completion keeps is final.
        for (const auto& [code, text] : *maps.to_unicode) {
            if (!is_usable_to_unicode_text(text)) continue;
            EXPECT_EQ(std::vector<int32_t>(text.begin(), text.end()), eager_to_unicode.at(code)) << code;
        }
        for (const auto& [code, width] : *maps.widths) EXPECT_EQ(width, eager_widths.at(code)) << code;
    }
}

TEST(DeferredFontMaps, TextShowingCompletesOnlyForWhatTheDictionaryLacks) {
    if (CorTest::read_file(kSymbolProgram).empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    struct Case {
        const char* content;
        bool completes;
        const char* text;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 20 100 Td (a) Tj ET", false, "\xCE\xB1"},            // text and width from the dictionary
        {"BT /F1 10 Tf 20 100 Td (ac) Tj ET", false, "\xCE\xB1"},           // "<>" is final
        {"BT /F1 10 Tf 20 100 Td (ab) Tj ET", true, "\xCE\xB1\xCE\xB2"},     // [U+FFFD]: beta from the program
        // Past /LastChar: no /MissingWidth, so 0 wide as readers draw it; the text is found
        // without the whole completion.
        {"BT /F1 10 Tf 20 100 Td (d) Tj ET", false, "\xCE\xB4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        auto document = open_pages(
            "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi /FontDescriptor 11 0 R /ToUnicode 20 0 R "
            "/FirstChar 97 /LastChar 99 /Widths [600 500 300] >>",
            {c.content});
        const std::string text = layout_plain_text(extract_page_layout(document, 0));
        EXPECT_EQ(text, c.text);
        const CorFontTextMaps maps = cached_font_text_maps(*document, 10);
        ASSERT_NE(maps.widths->deferred, nullptr);
        EXPECT_EQ(maps.widths->deferred->widths != nullptr, c.completes);
    }
}

// A simple font without a base encoding takes the text of the codes that neither /Differences
// nor a ToUnicode map gives from its program's built-in encoding: the program is opened only
// when such a code is shown, and that alone does not run the whole completion.
TEST(DeferredFontMaps, TheBuiltInEncodingIsReadWhenAGlyphNeedsIt) {
    if (CorTest::read_file(kSymbolProgram).empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    struct Case {
        const char* content;
        bool reads_builtin;
        const char* text;
    };
    const Case cases[] = {
        {"BT /F1 10 Tf 20 100 Td (a) Tj ET", false, "\xCE\xB1"},          // named by /Differences
        {"BT /F1 10 Tf 20 100 Td (ad) Tj ET", true, "\xCE\xB1\xCE\xB4"},  // d: the program's delta
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        auto document = open_pages(
            "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MathPi /FontDescriptor 11 0 R "
            "/Encoding << /Differences [97 /alpha] >> /FirstChar 97 /LastChar 100 /Widths [600 500 300 400] >>",
            {c.content});
        EXPECT_EQ(layout_plain_text(extract_page_layout(document, 0)), c.text);
        const CorFontTextMaps maps = cached_font_text_maps(*document, 10);
        ASSERT_NE(maps.to_unicode->deferred, nullptr);
        EXPECT_FALSE(maps.to_unicode->contains('d'));
        EXPECT_EQ(maps.to_unicode->deferred->with_builtin != nullptr, c.reads_builtin);
        EXPECT_EQ(maps.to_unicode->deferred->to_unicode, nullptr);
    }
}

// A glyph of a vertical font gets its advance and its CID (the key of /W2) from one lookup:
// what find_glyph_advance and glyph_key give apart.
TEST(DeferredFontMaps, AdvanceAndCidOfAGlyphComeFromOneLookup) {
    auto cids = std::make_shared<CorToUnicodeMap>();
    cids->set(0x20, {89});
    cids->set(0x21, {7});
    CorWidthMap by_cid = {{kDefaultWidthKey, 1.0f}, {89, 0.25f}};
    key_widths_by_cid(by_cid, cids);
    const CorWidthMap by_code = {{kDefaultWidthKey, 0.5f}, {0x20, 0.75f}};
    struct Case {
        const CorWidthMap* widths;
        int32_t code;
        float advance;
        int32_t key;
    };
    const Case cases[] = {
        {&by_cid, 0x20, 0.25f, 89},   // the CID's width
        {&by_cid, 0x21, 1.0f, 7},     // a CID without one: /DW
        {&by_cid, 0x22, 1.0f, 0},     // a code the CMap does not map: CID 0
        {&by_code, 0x20, 0.75f, 0x20},
        {&by_code, 0x41, 0.5f, 0x41},
        {nullptr, 0x41, 0.55f, 0x41},  // no map at all
    };
    for (const Case& c : cases) {
        const CorWidthMap* widths = c.widths;
        int32_t key = -100;
        EXPECT_EQ(find_glyph_advance_and_key(widths, c.code, key), c.advance) << c.code;
        EXPECT_EQ(key, c.key) << c.code;
        const CorWidthMap* apart = c.widths;
        EXPECT_EQ(find_glyph_advance(apart, c.code), c.advance) << c.code;
        if (c.widths != nullptr) {
            EXPECT_EQ(c.widths->glyph_key(c.code), c.key) << c.code;
        }
    }
}

}  // namespace
}  // namespace CorExtract
