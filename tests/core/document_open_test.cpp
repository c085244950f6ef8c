#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/document_open.h"
#include "core/objects.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::open_text;

TEST(PageList, LeavesInTreeOrderThroughUntypedNodes) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] >>");
    builder.add(3, "<< /Kids [4 0 R 5 0 R] >>");  // an inner node without /Type
    builder.add(4, "<< /Type/Page >>");
    builder.add(5, "<< /Type /Page /Parent 3 0 R >>");
    builder.add(6, "<< /Type /Page >>");
    auto document = open_text(builder.build_classic("/Root 1 0 R"));
    EXPECT_EQ(document->page_objects, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_TRUE(document->fallback_pages.empty());
    EXPECT_EQ(count_pages(*document), 3);
}

// A node that holds kids is entered once (a cycle ends there), while a page listed again is a
// page each time, as pdfinfo, pdftotext, mutool and qpdf count it.
TEST(PageList, CyclesEndAndRepeatedPagesAreListedEachTime) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 2 0 R 9 0 R] >>");
    builder.add(3, "<< /Type /Page >>");
    builder.add(4, "<< /Type /Pages /Kids 5 0 R >>");
    builder.add(5, "[2 0 R 6 0 R]");
    builder.add(6, "<< /Type /Page >>");
    auto document = open_text(builder.build_classic("/Root 1 0 R"));
    // Object 9 is not in the file: its kid is an empty page.
    EXPECT_EQ(document->page_objects, (std::vector<int32_t>{3, 6, 3, 9}));
    EXPECT_EQ(first_page_occurrences(*document), (std::vector<int32_t>{0, 1, 0, 3}));
}

// A kid is a page unless it holds kids (an array, or a reference taken as its one kid), whatever
// its /Type; a kid that cannot be read is an empty page, so the pages after it keep the numbers
// other readers give them.
TEST(PageList, KidsThatHoldNoKidsArePagesAndUnreadableKidsEmptyPages) {
    struct Case {
        const char* name;
        std::string kid;  // object 4, the second of three kids; "" leaves it out of the file
        std::vector<int32_t> pages;
    };
    const std::vector<Case> cases = {
        {"a page", "<< /Type /Page >>", {3, 4, 5}},
        {"typed /Pages without /Kids", "<< /Type /Pages /Contents 9 0 R >>", {3, 4, 5}},
        {"/Kids null", "<< /Type /Pages /Kids null >>", {3, 4, 5}},
        {"/Kids a number", "<< /Kids 7 >>", {3, 4, 5}},
        {"/Kids empty", "<< /Type /Pages /Kids [] >>", {3, 5}},
        {"/Kids naming a page", "<< /Type /Pages /Kids 6 0 R >>", {3, 6, 5}},
        {"/Kids naming an array", "<< /Kids 7 0 R >>", {3, 6, 5}},
        {"missing from the file", "", {3, 4, 5}},
        {"a number", "42", {3, 4, 5}},
        {"a string holding a page dictionary", "(<< /Type /Pages /Kids [6 0 R] >>)", {3, 4, 5}},
        {"dictionary left open", "<< /Type /Pages /Kids [6 0 R]", {3, 6, 5}},
        {"page dictionary left open", "<< /Type /Page /Resources << /Font << >> >>", {3, 4, 5}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CorTest::PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
        builder.add(3, "<< /Type /Page >>");
        if (!test.kid.empty()) builder.add(4, test.kid);
        builder.add(5, "<< /Type /Page >>");
        builder.add(6, "<< /Type /Page >>");
        builder.add(7, "[6 0 R]");
        auto document = open_text(builder.build_classic("/Root 1 0 R"));
        EXPECT_EQ(document->page_objects, test.pages);
    }
}

TEST(PageList, DeepTreesDoNotExhaustTheStack) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const int depth = 100000;
    for (int node = 2; node < depth; ++node) builder.add(node, "<< /Kids [" + std::to_string(node + 1) + " 0 R] >>");
    builder.add(depth, "<< /Type /Page >>");
    auto document = open_text(builder.build_classic("/Root 1 0 R"));
    EXPECT_EQ(document->page_objects, (std::vector<int32_t>{depth}));
}

TEST(CatalogFallback, FromTheLastTrailerOrTheFirstRootAnywhere) {
    // Broken cross-reference data: the repair scan runs, the catalog comes from the trailer.
    CorTest::PdfBuilder builder = CorTest::make_simple_document(2);
    std::string file = builder.build_classic("/Root 1 0 R");
    file.replace(file.rfind("startxref") + 10, std::string::npos, "12345678\n%%EOF\n");
    auto from_trailer = open_text(file);
    EXPECT_EQ(from_trailer->root_object.load(), 1);
    EXPECT_EQ(count_pages(*from_trailer), 2);

    std::string no_trailer =
        "%PDF-1.5\n5 0 obj << /Type /XRef /Root 7 0 R >> endobj\n"
        "7 0 obj << /Type /Catalog /Pages 8 0 R >> endobj\n8 0 obj << /Type /Pages /Kids [9 0 R] >> endobj\n"
        "9 0 obj << /Type /Page >> endobj\n";
    auto from_anywhere = open_text(no_trailer);
    EXPECT_EQ(from_anywhere->root_object.load(), 7);
    EXPECT_EQ(from_anywhere->page_objects, (std::vector<int32_t>{9}));
}

// A file with no cross-reference data, no trailer and no "startxref", its objects in any order:
// the catalog is the object that says it is one, and its page tree gives the pages in tree
// order (not the content streams in file order).
TEST(CatalogFallback, AFileWithNoTrailerReadsItsCatalogsPageTree) {
    const std::string file =
        "%PDF-1.4\n"
        "7 0 obj\n<< /Length 20 >>\nstream\nBT (three) Tj ET   \nendstream\nendobj\n"
        "6 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>\nendobj\n"
        "5 0 obj\n<< /Length 20 >>\nstream\nBT (two) Tj ET     \nendstream\nendobj\n"
        "4 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>\nendobj\n"
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    auto document = open_text(file);
    EXPECT_EQ(document->root_object.load(), 1);
    EXPECT_EQ(document->page_objects, (std::vector<int32_t>{4, 6}));
    EXPECT_TRUE(document->fallback_pages.empty());
}

// A file that nothing names a catalog in, holding two: the one with the higher object number,
// wherever it lies in the file, as mutool repairs such a file.
TEST(CatalogFallback, TheCatalogOfTheHigherNumberWhereverItLies) {
    const std::string low = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                            "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n3 0 obj\n<< /Type /Page >>\nendobj\n";
    const std::string high = "30 0 obj\n<< /Type /Catalog /Pages 31 0 R >>\nendobj\n"
                             "31 0 obj\n<< /Type /Pages /Kids [32 0 R] >>\nendobj\n32 0 obj\n<< /Type /Page >>\nendobj\n";
    for (const std::string& file : {"%PDF-1.4\n" + high + low, "%PDF-1.4\n" + low + high}) {
        auto document = open_text(file);
        EXPECT_EQ(document->root_object.load(), 30);
        EXPECT_EQ(document->page_objects, (std::vector<int32_t>{32}));
    }
}

// A file cut off before its cross-reference stream whose catalog and page tree are members of
// an object stream: the catalog is found among the members the repair reads, and a catalog of
// a higher number in the stream wins over one stored plainly.
TEST(CatalogFallback, ACatalogInsideAnObjectStreamOfACutFile) {
    struct Case {
        const char* name;
        bool plain_catalog;
        std::vector<int32_t> pages;
    };
    for (const Case& test : {Case{"catalog packed", false, {10}}, Case{"a plain one of a lower number", true, {10}}}) {
        SCOPED_TRACE(test.name);
        CorTest::PdfBuilder builder;
        builder.object_stream_number = 90;
        builder.add_compressed(20, "<< /Type /Catalog /Pages 21 0 R >>");
        builder.add_compressed(21, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
        builder.add_compressed(10, "<< /Type /Page /Parent 21 0 R /Contents 11 0 R >>");
        builder.add_stream(11, "", "BT /F1 12 Tf (packed) Tj ET");
        if (test.plain_catalog) {
            builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
            builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            builder.add(3, "<< /Type /Page >>");
        }
        std::string file = builder.build_with_xref_stream("/Root 20 0 R", 91);
        file.resize(file.find("91 0 obj"));
        auto document = open_text(file);
        EXPECT_EQ(document->root_object.load(), 20);
        EXPECT_EQ(document->page_objects, test.pages);
        EXPECT_TRUE(document->fallback_pages.empty());
    }
}

// Loose content streams stand in for pages only where no catalog is found: a catalog whose page
// tree holds no page gives a document of no page, as every reader reads it.
TEST(FallbackPages, NoneWhereACatalogHoldsAnEmptyPageTree) {
    struct Case {
        const char* name;
        std::string catalog;  // object 1; "" leaves it out of the file
        std::string tree;     // object 2
        int64_t pages;
    };
    const std::vector<Case> cases = {
        {"/Kids []", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", 0},
        {"a root without /Kids", "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 0 >>", 0},
        {"no /Pages", "<< /Type /Catalog >>", "<< /Type /Pages /Kids [] >>", 0},
        {"/Pages null", "<< /Type /Catalog /Pages null >>", "<< /Type /Pages /Kids [] >>", 0},
        {"/Pages naming an object the file lacks", "<< /Type /Catalog /Pages 8 0 R >>", "<< >>", 0},
        // The trailer names a catalog the file lacks: no catalog is found.
        {"no catalog", "", "<< /Type /Pages /Kids [] >>", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CorTest::PdfBuilder builder;
        if (!test.catalog.empty()) builder.add(1, test.catalog);
        builder.add(2, test.tree);
        builder.add_stream(5, "", "BT /F1 12 Tf 72 700 Td (Stray) Tj ET");
        auto document = open_text(builder.build_classic("/Root 1 0 R"));
        EXPECT_TRUE(document->page_objects.empty());
        EXPECT_EQ(count_pages(*document), test.pages);
    }
}

TEST(FallbackPages, TextLikeStreamsStandInForPages) {
    CorTest::PdfBuilder builder;
    builder.add_stream(3, "", "BT /F1 12 Tf (a) Tj ET");
    builder.add_stream(4, "", "0 0 m 10 10 l S");
    builder.add_stream(5, "/Filter /FlateDecode", CorTest::deflate_bytes("q BT (b) Tj ET Q"));
    builder.add_stream(6, "", std::string(4096, ' ') + "BT (late) Tj ET");
    auto document = open_text(builder.build_classic(""));
    EXPECT_TRUE(document->page_objects.empty());
    EXPECT_EQ(document->fallback_pages, (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(count_pages(*document), 2);
}

TEST(LooksLikeTextContent, NeedsBothTextMarkersAndAShowOrPositionOperator) {
    struct Case {
        std::string content;
        bool expected;
    };
    for (const Case& test : std::vector<Case>{{"BT (x) Tj ET", true}, {"BT /F 1 Tf ET", true}, {"BT ET", false},
                                              {"BT (x) Tj", false}, {"", false}}) {
        EXPECT_EQ(looks_like_text_content(CorTest::to_bytes(test.content)), test.expected) << test.content;
    }
}

TEST(Opening, NonPdfInputGivesAnEmptyDocument) {
    for (std::string text : {"", "hello", "%PDF-1.4\n", "startxref\n-5\n", "trailer << /Root 0 0 R >>"}) {
        auto document = open_text(text);
        ASSERT_TRUE(document);
        EXPECT_EQ(count_pages(*document), 0) << text;
    }
}

// The catalog when the cross-reference data names none: the last trailer's /Root, else the
// last /Root of the file that is a whole name followed by a reference (an update's catalog
// follows the one it replaces). Either counts only outside objects: a trailer or a /Root in a
// stream's data, a string or the dictionary of an object that is no cross-reference stream is
// that object's data.
TEST(FindRootInFile, LastTrailerThenAWholeNameWithAReferenceOutsideObjects) {
    struct Case {
        std::string_view bytes;
        int32_t root;
    };
    const Case cases[] = {
        {"trailer << /Root 3 0 R >> trailer << /Size 9 /Root 4 0 R >>", 4},
        {"trailer << /Info (/Root 5 0 R) /Root 6 0 R >>", 6},
        {"1 0 obj << /Type /XRef /RootX 2 0 R /Root 7 0 R >> endobj", 7},
        {"/Root /Catalog /Root 8 0 R", 8},
        {"<< /Root 4 0 R >> << /Root /Catalog >>", 4},
        {"no catalog here", -1},
        {"/Root", -1},
        // Inside objects.
        {"trailer << /Size 9 >> 2 0 obj << /Root 9 0 R >> endobj", -1},
        {"1 0 obj << /Root 3 0 R >> endobj 5 0 obj << /Type /XRef /Root 7 0 R >> endobj", 7},
        {"trailer << /Root 3 0 R >>\n1 0 obj\n<< /Length 26 >>\nstream\ntrailer << /Root 9 0 R >>\nendstream\nendobj\n", 3},
        {"trailer << /Root 3 0 R >>\n1 0 obj\n<< /Length 99 >>\nstream\ntrailer << /Root 9 0 R >>\nendstream\nendobj\n", 3},
        {"trailer << /Root 3 0 R >>\n1 0 obj\n(trailer << /Root 9 0 R >>)\nendobj\n", 3},
        {"1 0 obj\n<< /Length 12 >>\nstream\n/Root 9 0 R\nendstream\nendobj\n", -1},
        {"/Root 2 0 R 1 0 obj [(/Root 9 0 R)] endobj", 2},
        // A dictionary left open with no "endobj" after it spans nothing that can be told.
        {"2 0 obj << /Type /Catalog\ntrailer << /Root 2 0 R >>", 2},
        // No key names the catalog: the last object whose dictionary says /Type /Catalog, outside
        // every other object, and still the object its number reads.
        {"1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n", 1},
        {"1 0 obj\n<< /Type /Catalog >>\nendobj\n5 0 obj\n<< /Type/Catalog /Pages 2 0 R >>\nendobj\n", 5},
        {"1 0 obj\n<< /Type /Catalog >>\nendobj\n2 0 obj\n<< /Length 36 >>\nstream\n"
         "3 0 obj << /Type /Catalog >> endobj\nendstream\nendobj\n", 1},
        {"2 0 obj\n(3 0 obj << /Type /Catalog >> endobj)\nendobj\n", -1},
        {"1 0 obj\n<< /A << /Type /Catalog >> /Note (/Type /Catalog) >>\nendobj\n", -1},
        {"1 0 obj\n<< /Type /Catalogue >>\nendobj\n", -1},
        {"1 0 obj\n<< /Type /Catalog >>\nendobj\n1 0 obj\n<< /Type /Page >>\nendobj\n", -1},
        {"4 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer << /Root 3 0 R >>", 3},
    };
    for (const Case& test : cases) {
        auto document = open_text(test.bytes);
        EXPECT_EQ(find_root_in_file(*document), test.root) << test.bytes;
    }
}

// A page tree leaf is a dictionary whose /Type names Page, written directly or by reference.
TEST(Opening, PageTreeKeysAreWholeNames) {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Outlines << /Pages 9 0 R >> /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R >>");
    builder.add(4, "<< /Type 5 0 R /Parent 2 0 R >>");
    builder.add(5, "/Page");
    builder.add(9, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    auto document = open_text(builder.build_classic("/Root 1 0 R"));
    EXPECT_EQ(document->page_objects, (std::vector<int32_t>{3, 4}));
}

}  // namespace
