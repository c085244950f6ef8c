/*
 * Tests read_font_code_cids and read_collection_text. read_font_code_cids turns a font's /Encoding
 * into a code-to-CID map, and returns nullptr when the codes are themselves the CIDs.
 * read_collection_text then reads each code's text through the Unicode map of the descendant's
 * collection. open_font builds a small classic-xref document holding the font as object 10, its
 * Adobe-Japan1 descendant, a bare CMap name at 12 and optional CMap streams 20 and 21. The cases
 * cover predefined names given directly or by reference, and embedded streams whose base comes
 * from usecmap in the data or /UseCMap in the dictionary, including bases that chain or loop.
 */
#include "fonts/cid_codes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/objects.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/predefined_cmaps.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// The font is object 10, its descendant 11 (Adobe-Japan1), an embedded CMap 20.
constexpr int32_t kFont = 10;
// The Registry and Ordering give the collection Adobe-Japan1, which read_collection_text uses to
// pick its Unicode map.
const char* const kDescendant =
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
    "/Supplement 6 >> /DW 1000 >>";

// `cmap_entries` are the embedded CMap's dictionary entries; `base` (when given) is a second CMap
// stream, object 21, with entries `base_entries`.
std::shared_ptr<CorPdfDocument> open_font(const std::string& font, const std::string& cmap = "",
                                          const std::string& cmap_entries = "/Type /CMap",
                                          const std::string& base = "", const std::string& base_entries = "") {
    // The page tree is empty; each test loads the font directly by object number.
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    builder.add(kFont, font);
    builder.add(11, kDescendant);
    // Object 12 is a bare name, so an /Encoding or /UseCMap of "12 0 R" reaches a predefined CMap
    // through a reference.
    builder.add(12, "/EUC-H");
    // Stream 20 is added only when CMap data is given; its dictionary defaults to /Type /CMap.
    if (!cmap.empty()) builder.add_stream(20, cmap_entries, cmap);
    if (!base.empty()) builder.add_stream(21, base_entries, base);
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

// The encoding argument is written as it stands, so it may be a name or a reference.
std::string type0(const std::string& encoding) {
    return "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding " + encoding + " /DescendantFonts [11 0 R] >>";
}

TEST(ReadFontCodeCids, EncodingsThatMapCodesToOtherCids) {
    const struct {
        const char* name;
        std::string font;
        std::string cmap;
        int32_t code;
        int32_t cid;
    } cases[] = {
        {"predefined name", type0("/90ms-RKSJ-H"), "", 0x93FA, 3284},
        {"name given by reference", type0("12 0 R"), "", 0xC6FC, 3284},
        {"embedded stream", type0("20 0 R"), "1 begincidrange <20> <21> 89 endcidrange", 0x20, 89},
        {"embedded stream on a predefined base", type0("20 0 R"),
         "/UniJIS-UCS2-H usecmap 1 begincidchar <0041> 843 endcidchar", 0x65E5, 3284},
        {"its own entry over the base", type0("20 0 R"),
         "/UniJIS-UCS2-H usecmap 1 begincidchar <0041> 843 endcidchar", 0x41, 843},
        {"a code the CMap does not map is CID 0", type0("20 0 R"), "1 begincidrange <20> <21> 89 endcidrange", 0x22, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open_font(c.font, c.cmap);
        const auto cids = read_font_code_cids(*document, load_object(*document, kFont));
        ASSERT_NE(cids, nullptr);
        // Example: the range <20> <21> 89 maps 0x20 to 89 and 0x21 to 90, while 0x22 lies outside
        // it and reads as CID 0.
        EXPECT_EQ(cid_of_code(*cids, c.code), c.cid);
    }
    // A predefined CMap's map is the process's, shared.
    auto document = open_font(type0("/90ms-RKSJ-H"));
    // Compared by address: a predefined name returns the process-wide map itself, not a copy.
    EXPECT_EQ(read_font_code_cids(*document, load_object(*document, kFont)).get(), &get_predefined_cmap("90ms-RKSJ-H"));
}

// The base an embedded CMap's dictionary names with /UseCMap lies under its own entries, as a
// base its data names with usecmap does: a predefined CMap by name (in place or by reference), or
// another CMap stream, which may name a base of its own. A loop of streams ends.
TEST(ReadFontCodeCids, UseCMapInTheStreamDictionaryNamesTheBase) {
    // Every case's stream 20 carries this range, so the check on 0x20 below runs whatever base is
    // named.
    const std::string own = "1 begincidrange <20> <21> 89 endcidrange";
    const struct {
        const char* name;
        std::string entries;
        std::string base;
        std::string base_entries;
        int32_t code;
        int32_t cid;
    } cases[] = {
        {"predefined base", "/Type /CMap /UseCMap /90ms-RKSJ-H", "", "", 0x93FA, 3284},
        {"its own entry over the base", "/Type /CMap /UseCMap /90ms-RKSJ-H", "", "", 0x20, 89},
        {"base named by reference", "/UseCMap 12 0 R", "", "", 0xC6FC, 3284},
        {"base stream", "/UseCMap 21 0 R", "1 begincidchar <22> 7 endcidchar", "/Type /CMap", 0x22, 7},
        {"base stream on a predefined base", "/UseCMap 21 0 R", "1 begincidchar <22> 7 endcidchar",
         "/UseCMap /90ms-RKSJ-H", 0x93FA, 3284},
        {"streams naming each other", "/UseCMap 21 0 R", "1 begincidchar <22> 7 endcidchar", "/UseCMap 20 0 R",
         0x22, 7},
        {"a key naming no CMap", "/UseCMap /NoSuch-H", "", "", 0x21, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stream 21 is added only when the case gives base data, with its own dictionary entries.
        auto document = open_font(type0("20 0 R"), own, c.entries, c.base, c.base_entries);
        const auto cids = read_font_code_cids(*document, load_object(*document, kFont));
        ASSERT_NE(cids, nullptr);
        EXPECT_EQ(cid_of_code(*cids, c.code), c.cid);
        // The stream's own range still wins over any base, including when streams 20 and 21 name
        // each other.
        EXPECT_EQ(cid_of_code(*cids, 0x20), 89);
    }
}

// Each of these returns nullptr: identity names, names that are not predefined CMaps, no
// /Encoding, a stream with only a codespace range, and a simple font.
TEST(ReadFontCodeCids, CodesThatAreTheCids) {
    const struct {
        const char* name;
        std::string font;
        std::string cmap;
    } cases[] = {
        {"Identity-H", type0("/Identity-H"), ""},
        {"Identity-V", type0("/Identity-V"), ""},
        {"a name that is no predefined CMap", type0("/NoSuch-H"), ""},
        {"no encoding", "<< /Type /Font /Subtype /Type0 /DescendantFonts [11 0 R] >>", ""},
        {"a stream that maps no code", type0("20 0 R"), "1 begincodespacerange <00> <FF> endcodespacerange"},
        {"a simple font", "<< /Type /Font /Subtype /Type1 /Encoding /90ms-RKSJ-H >>", ""},
    };
    for (const auto& c : cases) {
        auto document = open_font(c.font, c.cmap);
        EXPECT_EQ(read_font_code_cids(*document, load_object(*document, kFont)), nullptr) << c.name;
    }
}

TEST(ReadCollectionText, EachCodeReadsTheTextOfItsCid) {
    const CorToUnicodeMap& japan1 = get_collection_unicode_cmap("Adobe-Japan1");
    auto euc = open_font(type0("/EUC-H"));
    const CorPdfObject font = load_object(*euc, kFont);
    const auto cids = read_font_code_cids(*euc, font);
    // Text is keyed by the original code; each code goes through EUC-H to a CID, then to Japan1
    // text.
    const CorToUnicodeMap text = read_collection_text(*euc, font, cids.get());
    EXPECT_EQ(text.at(0xC6FC), std::vector<int32_t>{0x65E5});  // 日
    EXPECT_EQ(text.at(0xCBDC), std::vector<int32_t>{0x672C});  // 本
    // Single-byte code 0x41 reaches a CID whose text is U+0041.
    EXPECT_EQ(text.at(0x41), std::vector<int32_t>{0x41});
    // The code as a CID (3284 is no code of EUC-H) reads nothing.
    EXPECT_FALSE(text.contains(0x0CD4));
    // Codes that are CIDs read the collection's map as it stands.
    auto identity = open_font(type0("/Identity-H"));
    // With nullptr for the CIDs, each code is its own CID, so the result equals the whole
    // collection map.
    EXPECT_EQ(read_collection_text(*identity, load_object(*identity, kFont), nullptr), japan1);
    // No collection map: no text.
    auto other = open_font("<< /Type /Font /Subtype /Type0 /Encoding /EUC-H /DescendantFonts [13 0 R] >>");
    // The font's descendant 13 is not in the document, so no collection, and hence no text, is
    // found.
    EXPECT_TRUE(read_collection_text(*other, load_object(*other, kFont), cids.get()).empty());
}

}  // namespace
}  // namespace CorExtract
