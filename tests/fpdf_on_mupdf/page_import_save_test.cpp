#include <algorithm>
#include <functional>
#include <utility>

#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

// Pages told apart by their widths: 100, 200, ... points.
std::string pages_of_widths(const std::vector<int>& widths, const std::string& extra_object = "") {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < widths.size(); ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(widths.size()) + " >>");
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");  // shared by all pages
    for (size_t i = 0; i < widths.size(); ++i) {
        const int page = static_cast<int>(10 + 2 * i);
        builder.add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(widths[i]) +
                              " 500] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(page + 1) +
                              " 0 R >>");
        builder.add_stream(page + 1, "", "BT /F1 12 Tf 10 10 Td (page) Tj ET");
    }
    if (!extra_object.empty()) builder.add(90, extra_object);
    return builder.build_classic("/Root 1 0 R");
}

class PageImportSaveTest : public PdfiumTest {
protected:
    std::vector<int> widths(FPDF_DOCUMENT doc) {
        std::vector<int> result;
        for (int i = 0; i < FPDF_GetPageCount(doc); ++i) {
            PagePtr page(FPDF_LoadPage(doc, i));
            result.push_back(page ? static_cast<int>(FPDF_GetPageWidthF(page.get())) : -1);
        }
        return result;
    }
};

TEST_F(PageImportSaveTest, ImportedPagesGoInFrontInRangeOrder) {
    const std::vector<std::tuple<const char*, std::vector<int>>> cases = {
        {nullptr, {100, 200, 300, 400, 500}},
        {"3,1", {300, 100, 400, 500}},
        {" 2 - 3 , 2 ", {200, 300, 200, 400, 500}},
    };
    for (const auto& [range, expected] : cases) {
        DocumentPtr source = load(pages_of_widths({100, 200, 300}));
        DocumentPtr dest = load(pages_of_widths({400, 500}));
        ASSERT_TRUE(FPDF_ImportPages(dest.get(), source.get(), range, 0)) << (range ? range : "null");
        EXPECT_EQ(widths(dest.get()), expected) << (range ? range : "null");
        // The result survives a save: a complete file that loads again with the same pages.
        DocumentPtr reloaded = load(save_document(dest.get()));
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(widths(reloaded.get()), expected);
    }
}

// The range names the document's pages as they were before the call, although each inserted
// page moves the later ones back.
TEST_F(PageImportSaveTest, ImportingFromItselfCopiesThePagesAsTheyWere) {
    const std::vector<std::tuple<const char*, int, std::vector<int>>> cases = {
        {nullptr, 0, {100, 200, 300, 100, 200, 300}},
        {"3,1", 0, {300, 100, 100, 200, 300}},
        {"2,2", 0, {200, 200, 100, 200, 300}},
        {"1,3", 1, {100, 100, 300, 200, 300}},
    };
    for (const auto& [range, index, expected] : cases) {
        DocumentPtr doc = load(pages_of_widths({100, 200, 300}));
        ASSERT_TRUE(FPDF_ImportPages(doc.get(), doc.get(), range, index)) << (range ? range : "null");
        EXPECT_EQ(widths(doc.get()), expected) << (range ? range : "null");
        EXPECT_EQ(widths(load(save_document(doc.get())).get()), expected);
    }
}

TEST_F(PageImportSaveTest, RefusedImportsChangeNothing) {
    DocumentPtr source = load(pages_of_widths({100, 200, 300}));
    DocumentPtr dest = load(pages_of_widths({400}));
    for (const char* range : {"", "0", "4", "1-4", "3-1", "1,,2", "x"})
        EXPECT_FALSE(FPDF_ImportPages(dest.get(), source.get(), range, 0)) << range;
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), source.get(), "1", 2));  // past the end
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), source.get(), "1", -1));
    EXPECT_FALSE(FPDF_ImportPages(nullptr, source.get(), "1", 0));
    EXPECT_EQ(widths(dest.get()), std::vector<int>({400}));
    // A page tree claiming two billion pages holds one: a range past it is refused at once.
    std::string lying = pages_of_widths({100});
    lying.replace(lying.find("/Count 1"), 8, "/Count 2000000000");
    DocumentPtr liar = load(lying);
    ASSERT_NE(liar, nullptr);
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), liar.get(), "1-2000000000", 0));
    EXPECT_EQ(widths(dest.get()), std::vector<int>({400}));
    // Importing from itself copies the pages.
    ASSERT_TRUE(FPDF_ImportPages(dest.get(), dest.get(), "1", 1));
    EXPECT_EQ(widths(dest.get()), std::vector<int>({400, 400}));
    EXPECT_EQ(widths(load(save_document(dest.get())).get()), std::vector<int>({400, 400}));
    // All pages of the liar are the one its tree holds.
    ASSERT_TRUE(FPDF_ImportPages(dest.get(), liar.get(), nullptr, 0));
    EXPECT_EQ(widths(load(save_document(dest.get())).get()), std::vector<int>({100, 400, 400}));
}

TEST_F(PageImportSaveTest, SavedFilesLeaveOutWhatNothingReaches) {
    DocumentPtr doc = load(pages_of_widths({100}, "<< /Marker (UnreachableObjectMarker) >>"));
    const std::string saved = save_document(doc.get());
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.find("UnreachableObjectMarker"), std::string::npos);
    EXPECT_EQ(saved.rfind("%PDF-", 0), 0u);
    // A writer that refuses a block fails the save.
    FPDF_FILEWRITE refusing{1, [](FPDF_FILEWRITE*, const void*, unsigned long) { return 0; }};
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), &refusing, 0));
    EXPECT_FALSE(FPDF_SaveAsCopy(doc.get(), nullptr, 0));
}


// One page (width 100) and, from the catalog, what the case adds; objects from 5 on.
std::string catalog_with(const std::string& catalog_entries, const std::function<void(PdfBuilder&)>& more) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    builder.add_stream(4, "", "0 0 m 10 10 l S");
    more(builder);
    return builder.build_classic("/Root 1 0 R");
}

TEST_F(PageImportSaveTest, SavingWalksLongChainsWithoutRecursion) {
    constexpr int kChain = 100000;
    const std::vector<std::pair<const char*, std::string>> cases = {
        // A stream whose /Length names its own object.
        {"self length", catalog_with("", [](PdfBuilder& b) {
             b.objects[4] = "<< /Length 4 0 R >>\nstream\n0 0 m 10 10 l S\nendstream";
         })},
        {"reference chain", catalog_with("/Chain 5 0 R", [](PdfBuilder& b) {
             for (int i = 0; i < kChain; ++i)
                 b.add(5 + i, i + 1 < kChain ? "[" + std::to_string(6 + i) + " 0 R]" : "[(ChainEnd)]");
         })},
        {"outline list", catalog_with("/Outlines 5 0 R", [](PdfBuilder& b) {
             b.add(5, "<< /Type /Outlines /First 6 0 R /Last " + std::to_string(5 + kChain) + " 0 R >>");
             for (int i = 0; i < kChain; ++i) {
                 std::string item = "<< /Title (" + std::string(i + 1 < kChain ? "x" : "ChainEnd") + ") /Parent 5 0 R";
                 if (i + 1 < kChain) item += " /Next " + std::to_string(7 + i) + " 0 R";
                 b.add(6 + i, item + " >>");
             }
         })},
        {"nested arrays", catalog_with("/Deep 5 0 R", [](PdfBuilder& b) {
             b.add(5, std::string(kChain, '[') + std::string(kChain, ']'));
         })},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        DocumentPtr doc = load(file);
        ASSERT_TRUE(doc);
        const std::string saved = save_document(doc.get());
        ASSERT_FALSE(saved.empty());
        if (std::string(name) != "self length" && std::string(name) != "nested arrays") {
            EXPECT_NE(saved.find("(ChainEnd)"), std::string::npos);
        }
        // The copy reads back with its page, and saves again to the same bytes.
        DocumentPtr again = load(saved);
        ASSERT_TRUE(again);
        EXPECT_EQ(widths(again.get()), std::vector<int>({100}));
        EXPECT_EQ(save_document(again.get()), saved);
    }
}

// Damaged page trees: an import of all pages copies the pages the tree's /Kids hold, in their
// order, whatever the /Count entries say (as qpdf and the save count them); a node met again
// below itself holds nothing.
TEST_F(PageImportSaveTest, ImportsCountThePagesThroughTheTree) {
    auto tree = [](const std::string& root_kids, int root_count, const std::string& node) {
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [" + root_kids + "] /Count " + std::to_string(root_count) + " >>");
        builder.add(3, node);
        for (int i = 0; i < 4; ++i)
            builder.add(10 + i, "<< /Type /Page /MediaBox [0 0 " + std::to_string(100 * (i + 1)) + " 50] >>");
        return builder.build_classic("/Root 1 0 R");
    };
    const std::vector<std::tuple<const char*, std::string, std::vector<int>>> cases = {
        {"root counts fewer", tree("10 0 R 11 0 R 12 0 R", 2, "<< >>"), {100, 200, 300}},
        {"node counts more", tree("3 0 R 12 0 R", 4, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 3 >>"),
         {100, 200, 300}},
        {"node counts fewer", tree("3 0 R 13 0 R", 2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 1 >>"),
         {100, 200, 300, 400}},
        {"negative count", tree("3 0 R 13 0 R", 4, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count -1 >>"),
         {100, 200, 300, 400}},
        {"untyped node", tree("3 0 R 12 0 R", 3, "<< /Kids [10 0 R 11 0 R] /Count 2 >>"), {100, 200, 300}},
        {"node in itself", tree("3 0 R 12 0 R", 3, "<< /Type /Pages /Kids [3 0 R 10 0 R] /Count 2 >>"), {100, 300}},
        {"sound", tree("3 0 R 12 0 R", 3, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>"), {100, 200, 300}},
    };
    for (const auto& [name, file, held] : cases) {
        SCOPED_TRACE(name);
        DocumentPtr source = load(file);
        ASSERT_TRUE(source);
        DocumentPtr dest = load(pages_of_widths({7}));
        ASSERT_TRUE(FPDF_ImportPages(dest.get(), source.get(), nullptr, 0));
        std::vector<int> expected = held;
        expected.push_back(7);
        EXPECT_EQ(widths(dest.get()), expected);
        // A range numbers the pages so too: the last page the tree holds.
        DocumentPtr last = load(pages_of_widths({7}));
        ASSERT_TRUE(FPDF_ImportPages(last.get(), source.get(), std::to_string(held.size()).c_str(), 1));
        EXPECT_EQ(widths(last.get()), std::vector<int>({7, held.back()}));
    }
}

// Page trees 100,000 levels deep and pages whose /Parent chain is as long: loading, counting,
// importing into and from them and saving neither recurse nor crash. What MuPDF's page lookup
// refuses fails cleanly; saves always succeed.
TEST_F(PageImportSaveTest, DeepPageTreesFailCleanly) {
    constexpr int kDepth = 100000;
    PdfBuilder deep_tree;
    deep_tree.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    for (int i = 0; i < kDepth; ++i) {
        const int number = 2 + i;
        deep_tree.add(number, "<< /Type /Pages /Kids [" + std::to_string(number + 1) + " 0 R] /Count 1" +
                                  (i > 0 ? " /Parent " + std::to_string(number - 1) + " 0 R" : "") + " >>");
    }
    deep_tree.add(2 + kDepth, "<< /Type /Page /Parent " + std::to_string(1 + kDepth) + " 0 R /MediaBox [0 0 100 100] >>");
    const std::string parent_chain = catalog_with("", [](PdfBuilder& b) {
        b.objects[3] = "<< /Type /Page /Parent 5 0 R /Contents 4 0 R >>";
        for (int i = 0; i < kDepth; ++i)
            b.add(5 + i, i + 1 < kDepth ? "<< /Type /Pages /Parent " + std::to_string(6 + i) + " 0 R >>"
                                        : "<< /MediaBox [0 0 300 300] >>");
    });
    for (const std::string& file : {deep_tree.build_classic("/Root 1 0 R"), parent_chain}) {
        DocumentPtr doc = load(file);
        ASSERT_TRUE(doc);
        EXPECT_EQ(FPDF_GetPageCount(doc.get()), 1);
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        if (page) FPDFPage_GenerateContent(page.get());
        DocumentPtr copy = load(pages_of_widths({100}));
        FPDF_ImportPages(copy.get(), doc.get(), nullptr, 0);
        FPDF_ImportPages(doc.get(), copy.get(), "1", 0);
        for (FPDF_DOCUMENT saved : {doc.get(), copy.get()}) {
            const std::string bytes = save_document(saved);
            ASSERT_FALSE(bytes.empty());
            EXPECT_TRUE(load(bytes));
        }
    }
}

// A tree whose nodes are shared into more pages than an import takes (32^5 through five nodes
// of 32 kids, counted 0 so that the lookup passes them over) cannot be listed in one walk: its
// pages are looked up one by one, up to a bound on that work, past which the import is refused
// instead of running on.
TEST_F(PageImportSaveTest, LookupsOfUnlistableTreesAreBounded) {
    constexpr int kPages = 20000;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids = "3 0 R ";
    for (int i = 0; i < kPages; ++i) {
        kids += std::to_string(10 + i) + " 0 R ";
        builder.add(10 + i, "<< /Type /Page /MediaBox [0 0 " + std::to_string(100 + i % 3) + " 50] >>");
    }
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    for (int level = 0; level < 5; ++level) {
        std::string shared;
        for (int i = 0; i < 32; ++i) shared += std::to_string(level == 4 ? 10 : 4 + level) + " 0 R ";
        builder.add(3 + level, "<< /Type /Pages /Kids [" + shared + "] /Count 0 >>");
    }
    DocumentPtr source = load(builder.build_classic("/Root 1 0 R"));
    ASSERT_TRUE(source);
    DocumentPtr dest = load(pages_of_widths({7}));
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), source.get(), nullptr, 0));
    EXPECT_EQ(widths(dest.get()), std::vector<int>({7}));
    // A few pages are looked up as the loader finds them.
    std::vector<int> expected;
    for (int index : {0, 1, 2}) {
        PagePtr page(FPDF_LoadPage(source.get(), index));
        expected.push_back(page ? static_cast<int>(FPDF_GetPageWidthF(page.get())) : -1);
    }
    expected.push_back(7);
    ASSERT_TRUE(FPDF_ImportPages(dest.get(), source.get(), "1-3", 0));
    EXPECT_EQ(widths(dest.get()), expected);
}

// A page painting a shading kept at object `number` whose function is a dictionary written
// inside it: documents holding it at different numbers share a resource key.
std::string shading_page(int number) {
    return one_page_pdf("0 0 200 200 re W n /Sh1 sh", "/Shading << /Sh1 " + std::to_string(number) + " 0 R >>", "",
                        {{number, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << "
                                  "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"}});
}

// The small document's key is read first, the other's (at a number past the small document's
// table) after it; over a range of numbers, one lands where a lookup of the number in the wrong
// document would overwrite the heap.
TEST_F(PageImportSaveTest, DocumentsSharingADirectResourceDictionaryStaySound) {
    for (const bool imported : {true, false}) {
        for (int number = 13; number < 72; ++number) {
            SCOPED_TRACE(testing::Message() << (imported ? "imported page, " : "two files, ") << number);
            DocumentPtr source = load(shading_page(number));
            ASSERT_TRUE(source);
            DocumentPtr other(imported ? FPDF_CreateNewDocument() : nullptr);
            if (imported) ASSERT_TRUE(FPDF_ImportPages(other.get(), source.get(), "1", 0));
            else other = load(shading_page(12));
            for (FPDF_DOCUMENT doc : {other.get(), source.get()}) {
                PagePtr page(FPDF_LoadPage(doc, 0));
                ASSERT_TRUE(page);
                EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1);
            }
            for (FPDF_DOCUMENT doc : {other.get(), source.get()}) {
                DocumentPtr reread = load(save_document(doc));
                ASSERT_TRUE(reread);
                EXPECT_EQ(FPDF_GetPageCount(reread.get()), 1);
            }
        }
    }
}

// Page trees and contents the writer cannot copy as they are: a kid that cannot be loaded
// becomes an empty page of its node, a lost stream leaves a /Contents array, a negative count
// is restated. The saved file holds no null and reads back with every page.
TEST_F(PageImportSaveTest, SavedPageTreesHoldNoNull) {
    struct Case {
        const char* name;
        std::string pages;  // object 2
        std::string page;   // object 10
        int expected_pages;
    };
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>";
    const Case cases[] = {
        {"lost kid", "<< /Type /Pages /Kids [30 0 R 10 0 R] /Count 2 /MediaBox [0 0 100 100] >>", page, 2},
        {"lost kid, no box", "<< /Type /Pages /Kids [10 0 R 30 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 11 0 R >>", 2},
        {"lost kid of a mistyped root", "<< /Type /Tages /Kids [30 0 R] /Count 1 /MediaBox [0 0 100 100] >>", page,
         1},
        {"lost stream", "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
         "<< /Type /Page /Parent 2 0 R /Contents [30 0 R 11 0 R 31 0 R] >>", 1},
        {"negative count", "<< /Type /Pages /Kids [10 0 R] /Count -1 /MediaBox [0 0 100 100] >>", page, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, test.pages);
        builder.add(10, test.page);
        builder.add_stream(11, "", "0 0 10 10 re f");
        DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
        ASSERT_TRUE(doc);
        const std::string saved = save_document(doc.get());
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.find("null"), std::string::npos);
        EXPECT_EQ(saved.find("/Count -"), std::string::npos);
        DocumentPtr reread = load(saved);
        ASSERT_TRUE(reread);
        EXPECT_EQ(FPDF_GetPageCount(reread.get()), test.expected_pages);
        for (int index = 0; index < test.expected_pages; ++index) EXPECT_TRUE(PagePtr(FPDF_LoadPage(reread.get(), index)));
    }
}

std::string last_failure_reason() {
    std::string reason(FPDF_GetLastFailureReason(nullptr, 0), '\0');
    EXPECT_EQ(FPDF_GetLastFailureReason(reason.data(), static_cast<unsigned long>(reason.size())), reason.size());
    reason.pop_back();  // the NUL
    return reason;
}

// A save or import that fails says why; one that succeeds clears the reason.
TEST_F(PageImportSaveTest, FailuresSayWhy) {
    DocumentPtr three = load(pages_of_widths({100, 200, 300}));
    const std::string inflated = [] {
        std::string data = pages_of_widths({100, 200});
        data.replace(data.find("/Count 2"), 8, "/Count 4");
        return data;
    }();
    DocumentPtr counted_four = load(inflated);
    ASSERT_TRUE(three && counted_four);
    EXPECT_TRUE(save_document(counted_four.get()).empty());
    EXPECT_EQ(last_failure_reason(),
              "the page tree counts 4 pages but holds 2: the pages at indexes 2 to 3 cannot be found");
    char small[4] = "abc";
    EXPECT_GT(FPDF_GetLastFailureReason(small, sizeof small), sizeof small);
    EXPECT_STREQ(small, "abc");  // too small a buffer is left alone

    DocumentPtr dest = load(pages_of_widths({400}));
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), three.get(), "2-4", 0));
    EXPECT_EQ(last_failure_reason(),
              "the page range \"2-4\" is not one of pages 1 to 3 of the source, or names more than 1048576 pages");
    EXPECT_FALSE(FPDF_ImportPages(dest.get(), three.get(), "1", 5));
    EXPECT_EQ(last_failure_reason(), "the insertion index 5 is not between 0 and 1");
    EXPECT_TRUE(FPDF_ImportPages(dest.get(), three.get(), "1", 0));
    EXPECT_EQ(last_failure_reason(), "");
    EXPECT_FALSE(save_document(dest.get()).empty());
    EXPECT_EQ(last_failure_reason(), "");
}

}  // namespace
}  // namespace CorTest
