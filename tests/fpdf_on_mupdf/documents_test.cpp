#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

using DocumentsTest = PdfiumTest;

std::string last_failure_reason() {
    std::string reason(FPDF_GetLastFailureReason(nullptr, 0), '\0');
    FPDF_GetLastFailureReason(reason.data(), static_cast<unsigned long>(reason.size()));
    reason.pop_back();  // the NUL
    return reason;
}

// Each failed load sets its error code and says why in words.
TEST_F(DocumentsTest, LoadFailuresSetTheLastErrorAndTheReason) {
    const std::string garbage = "this is not a PDF file at all";
    const std::string marked_garbage = "%PDF-1.7\n" + garbage;
    const std::string locked = make_simple_document(1).build_classic(
        "/Root 1 0 R /Encrypt << /Filter /Standard /V 1 /R 2 /O (0123456789abcdef0123456789abcdef) "
        "/U (0123456789abcdef0123456789abcdef) /P -4 >> /ID [(0123456789abcdef) (0123456789abcdef)]");
    const struct {
        std::function<FPDF_DOCUMENT()> load;
        unsigned long error;
        std::string reason;
    } cases[] = {
        {[] { return FPDF_LoadDocument("/no/such/file.pdf", nullptr); }, FPDF_ERR_FILE,
         "the file cannot be opened: No such file or directory"},
        {[] { return FPDF_LoadDocument("/tmp", nullptr); }, FPDF_ERR_FILE, "the path names no regular file"},
        {[] { return FPDF_LoadDocument(nullptr, nullptr); }, FPDF_ERR_FILE, "no path was given"},
        {[&] { return FPDF_LoadMemDocument(garbage.data(), static_cast<int>(garbage.size()), nullptr); },
         FPDF_ERR_FORMAT, "the bytes are not a PDF"},
        // Bytes that say they are a PDF: what MuPDF could not read.
        {[&] { return FPDF_LoadMemDocument64(marked_garbage.data(), marked_garbage.size(), nullptr); }, FPDF_ERR_FORMAT,
         "the PDF cannot be read: no objects found"},
        {[] { return FPDF_LoadMemDocument64(nullptr, 0, nullptr); }, FPDF_ERR_FORMAT, "there are no bytes to read"},
        {[&] { return FPDF_LoadMemDocument(garbage.data(), -1, nullptr); }, FPDF_ERR_FORMAT,
         "the size given is negative"},
        {[&] { return FPDF_LoadMemDocument64(locked.data(), locked.size(), ""); }, FPDF_ERR_PASSWORD,
         "a password is needed"},
        {[&] { return FPDF_LoadMemDocument64(locked.data(), locked.size(), "guess"); }, FPDF_ERR_PASSWORD,
         "the password given does not open it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.load(), nullptr) << c.reason;
        EXPECT_EQ(FPDF_GetLastError(), c.error) << c.reason;
        EXPECT_EQ(last_failure_reason(), c.reason);
    }
    DocumentPtr loaded = load(make_simple_document(1).build_classic("/Root 1 0 R"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(last_failure_reason(), "");
}

// A page that cannot be loaded sets FPDF_ERR_PAGE and says why.
TEST_F(DocumentsTest, PageLoadFailuresSayWhy) {
    DocumentPtr three = load(make_simple_document(3).build_classic("/Root 1 0 R"));
    DocumentPtr one = load(make_simple_document(1).build_classic("/Root 1 0 R"));
    PdfBuilder no_tree;
    no_tree.add(1, "<< /Type /Catalog >>");
    DocumentPtr treeless = load(no_tree.build_classic("/Root 1 0 R"));
    DocumentPtr empty(FPDF_CreateNewDocument());
    ASSERT_TRUE(three && one && treeless && empty);
    const struct {
        FPDF_DOCUMENT document;
        int index;
        std::string reason;
    } cases[] = {
        {three.get(), 3, "the page index 3 is out of range: the document has 3 pages, indexes 0 to 2"},
        {three.get(), -1, "the page index -1 is out of range: the document has 3 pages, indexes 0 to 2"},
        {one.get(), 1, "the page index 1 is out of range: the document has 1 page, index 0"},
        {empty.get(), 0, "the page index 0 is out of range: the document has no pages"},
        {treeless.get(), 0, "the file has no page tree"},
        {nullptr, 0, "no document was given"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FPDF_LoadPage(c.document, c.index), nullptr) << c.reason;
        EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_PAGE)) << c.reason;
        EXPECT_EQ(last_failure_reason(), c.reason);
    }
}

TEST_F(DocumentsTest, LoadsFromPathAndMemory) {
    const std::string bytes = make_simple_document(3).build_classic("/Root 1 0 R");
    DocumentPtr from_memory = load(bytes);
    ASSERT_NE(from_memory, nullptr);
    EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_SUCCESS));
    EXPECT_EQ(FPDF_GetPageCount(from_memory.get()), 3);

    const std::string path = testing::TempDir() + "pdfium_documents_test.pdf";
    std::ofstream(path, std::ios::binary) << bytes;
    DocumentPtr from_file(FPDF_LoadDocument(path.c_str(), ""));
    ASSERT_NE(from_file, nullptr);
    EXPECT_EQ(FPDF_GetPageCount(from_file.get()), 3);
    std::remove(path.c_str());
    // The open file stays readable after its name is gone.
    PagePtr page(FPDF_LoadPage(from_file.get(), 2));
    EXPECT_NE(page, nullptr);
    EXPECT_EQ(FPDF_LoadPage(from_file.get(), 3), nullptr);
    EXPECT_EQ(FPDF_LoadPage(from_file.get(), -1), nullptr);
}

TEST_F(DocumentsTest, NewDocumentHasNoPagesAndSaves) {
    DocumentPtr doc(FPDF_CreateNewDocument());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(FPDF_GetPageCount(doc.get()), 0);
    const std::string saved = save_document(doc.get());
    ASSERT_FALSE(saved.empty());
    DocumentPtr reloaded = load(saved);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(FPDF_GetPageCount(reloaded.get()), 0);
}

struct BoxCase {
    std::string page_entries;
    float width;
    float height;
};

TEST_F(DocumentsTest, PageSizeIsTheDisplayedBox) {
    const std::vector<BoxCase> cases = {
        {"", 612, 792},
        {"/Rotate 90", 792, 612},
        {"/Rotate -90", 792, 612},
        {"/Rotate 180", 612, 792},
        {"/CropBox [50 50 300 400]", 250, 350},
        {"/CropBox [-10 -10 900 900]", 612, 792},  // within the MediaBox
        {"/MediaBox [0 0 200 100] /Rotate 270", 100, 200},
    };
    for (const BoxCase& c : cases) {
        DocumentPtr doc = load(one_page_pdf("", "", c.page_entries));
        ASSERT_NE(doc, nullptr);
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        ASSERT_NE(page, nullptr) << c.page_entries;
        EXPECT_FLOAT_EQ(FPDF_GetPageWidthF(page.get()), c.width) << c.page_entries;
        EXPECT_FLOAT_EQ(FPDF_GetPageHeightF(page.get()), c.height) << c.page_entries;
    }
}

TEST_F(DocumentsTest, PagesOutliveTheirClosedDocumentHandle) {
    DocumentPtr doc = load(one_page_pdf("0 0 10 10 re f"));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    doc.reset();
    EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1);
    EXPECT_EQ(render_page(page.get()).size(), 612u * 792u * 4u);
}

// A file whose header is missing or damaged is read from its first byte, its offsets counted from
// there: MuPDF is given a header line before that byte, none of the file's bytes in its place
// (the file that starts with its first object kept it).
TEST_F(DocumentsTest, FilesWithoutAHeaderLineOpenWithTheirPages) {
    for (const std::string& header :
         std::vector<std::string>{"", "%\xE2\xE3\xCF\xD3\n", "%PDX-1.7\n", std::string(8, '\0') + "\n"}) {
        PdfBuilder builder = make_simple_document(2);
        builder.header = header;
        DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
        ASSERT_NE(doc, nullptr) << header;
        ASSERT_EQ(FPDF_GetPageCount(doc.get()), 2) << header;
        for (int i = 0; i < 2; ++i) {
            PagePtr page(FPDF_LoadPage(doc.get(), i));
            ASSERT_NE(page, nullptr) << i;
            EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1) << i;
        }
        EXPECT_FALSE(save_document(doc.get()).empty()) << header;
    }
}

// Damaged files open with the pages a repair finds or fail with a format error, as other readers
// take the same bytes: cut in half (the trailer gone with half the objects) qpdf and mutool give
// up too; with no cross-reference table and no trailer mutool repairs both pages (qpdf, finding
// no trailer, gives up); a catalog that is its own page tree holds no page for qpdf and mutool
// either; bytes with no version marker and no trailer that end in a number (read up to their
// end and stepped back over) give qpdf and mutool no document either. Every page that opens
// reads its line of text.
TEST_F(DocumentsTest, DamagedFilesOpenOrFailCleanly) {
    const std::string bytes = make_simple_document(2).build_classic("/Root 1 0 R");
    const std::vector<std::pair<std::string, int>> damaged = {
        // (the bytes, the page count; -1: no document)
        {bytes.substr(0, bytes.size() / 2), -1},
        {"q 1 0 ", -1},
        {"q 1 0", -1},
        {bytes.substr(0, bytes.find("xref")), 2},
        {"%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\ntrailer << /Root 1 0 R >>", 0},
    };
    for (const auto& [data, pages] : damaged) {
        SCOPED_TRACE(data.size());
        DocumentPtr doc = load(data);
        if (pages < 0) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(FPDF_GetLastError(), static_cast<unsigned long>(FPDF_ERR_FORMAT));
            continue;
        }
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(FPDF_GetPageCount(doc.get()), pages);
        for (int i = 0; i < pages; ++i) {
            PagePtr page(FPDF_LoadPage(doc.get(), i));
            ASSERT_NE(page, nullptr) << i;
            EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1) << i;
        }
    }
}

// A page whose object does not parse as a dictionary (here nested deeper than the parser
// goes) is no page, as one that is missing: it is neither drawn blank nor given new content.
TEST_F(DocumentsTest, PageObjectsThatAreNoDictionaryDoNotLoad) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // The page object: one that is no dictionary does not load; one nesting a value deeper than
    // MuPDF's parser goes loads without what lies past that depth, as qpdf reads it.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"<< /Type /Page /Parent 2 0 R /Foo " + deep + " /Contents 11 0 R >>", true},
        {"<< /Type /Page /Parent 2 0 R /Foo 5 0 R /Contents 11 0 R >>", true},
        {"[/Type /Page /Parent 2 0 R /Contents 11 0 R]", false},
    };
    for (const auto& [page_object, loads] : cases) {
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
        builder.add(5, deep);
        builder.add(10, page_object);
        builder.add_stream(11, "", "0 0 10 10 re f");
        builder.add(12, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
        DocumentPtr doc = load(builder.build_classic("/Root 1 0 R"));
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(FPDF_GetPageCount(doc.get()), 2);
        PagePtr broken(FPDF_LoadPage(doc.get(), 0));
        EXPECT_EQ(broken != nullptr, loads) << page_object.substr(0, 40);
        if (broken != nullptr) {
            EXPECT_EQ(FPDFPage_CountObjects(broken.get()), 1);
        }
        if (broken == nullptr) {
            EXPECT_EQ(last_failure_reason(), "the page at index 0 cannot be read");
        }
        PagePtr sound(FPDF_LoadPage(doc.get(), 1));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(FPDFPage_CountObjects(sound.get()), 1);
    }
}

}  // namespace
}  // namespace CorTest

namespace CorTest {
namespace {

// Documents loaded from a file are reused for the same unchanged file; never a changed file,
// never a changed document, never a document another handle still holds.
TEST_F(DocumentsTest, ReloadingAFileSeesItAsItIsNow) {
    const std::string path = testing::TempDir() + "pdfium_reuse_test.pdf";
    const auto write = [&](int pages) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << make_simple_document(pages).build_classic("/Root 1 0 R");
    };
    const auto pages_of = [&]() {
        DocumentPtr doc(FPDF_LoadDocument(path.c_str(), nullptr));
        return doc ? FPDF_GetPageCount(doc.get()) : -1;
    };
    write(2);
    EXPECT_EQ(pages_of(), 2);
    EXPECT_EQ(pages_of(), 2);
    write(3);  // same name, new content
    EXPECT_EQ(pages_of(), 3);

    // A document changed through one handle is not handed to the next.
    DocumentPtr first(FPDF_LoadDocument(path.c_str(), nullptr));
    DocumentPtr second(FPDF_LoadDocument(path.c_str(), nullptr));  // held by another handle: its own copy
    ASSERT_TRUE(FPDF_ImportPages(first.get(), second.get(), "1", 0));
    EXPECT_EQ(FPDF_GetPageCount(first.get()), 4);
    EXPECT_EQ(FPDF_GetPageCount(second.get()), 3);
    first.reset();
    second.reset();
    EXPECT_EQ(pages_of(), 3);
    std::remove(path.c_str());
    EXPECT_EQ(pages_of(), -1);
}

// A file rewritten right after it was loaded may keep its size and times (they move in coarse
// steps): its bytes decide whether the kept document is handed out again.
TEST_F(DocumentsTest, ReloadingSeesAFileRewrittenWithTheSameSizeAtOnce) {
    const std::string path = testing::TempDir() + "pdfium_rewrite_test.pdf";
    const std::string bytes = make_simple_document(2).build_classic("/Root 1 0 R");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const auto pages_of = [&]() {
        DocumentPtr doc(FPDF_LoadDocument(path.c_str(), nullptr));
        return doc ? FPDF_GetPageCount(doc.get()) : -1;
    };
    EXPECT_EQ(pages_of(), 2);
    EXPECT_EQ(pages_of(), 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(bytes.size(), 'x');
    EXPECT_EQ(pages_of(), -1);
    std::remove(path.c_str());
}

// A loaded document reads its own copy of the file: truncating or rewriting the file in place
// afterwards neither faults nor changes what its pages hold.
TEST_F(DocumentsTest, ALoadedFileChangedInPlaceStaysAsItWasLoaded) {
    const std::string path = testing::TempDir() + "pdfium_truncate_test.pdf";
    PdfBuilder builder = make_simple_document(3);
    builder.header += "%" + std::string(64 * 1024, 'x') + "\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << builder.build_classic("/Root 1 0 R");
    for (const char* change : {"truncate", "rewrite"}) {
        SCOPED_TRACE(change);
        DocumentPtr doc(FPDF_LoadDocument(path.c_str(), nullptr));
        ASSERT_NE(doc, nullptr);
        if (std::string(change) == "truncate") {
            ASSERT_EQ(::truncate(path.c_str(), 0), 0);
        } else {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "%PDF-1.4\nnothing here\n";
        }
        EXPECT_EQ(FPDF_GetPageCount(doc.get()), 3);
        for (int index = 0; index < 3; ++index) {
            PagePtr page(FPDF_LoadPage(doc.get(), index));
            EXPECT_NE(page, nullptr) << index;
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << builder.build_classic("/Root 1 0 R");
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace CorTest

namespace CorTest {
namespace {

TEST_F(DocumentsTest, ReloadingBytesSeesTheseBytes) {
    const auto page_width = [](const std::string& bytes) {
        DocumentPtr doc(FPDF_LoadMemDocument64(bytes.data(), bytes.size(), nullptr));
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        return page ? FPDF_GetPageWidthF(page.get()) : -1.0f;
    };
    const std::string narrow = one_page_pdf("", "", "/MediaBox [0 0 100 500]");
    const std::string wide = one_page_pdf("", "", "/MediaBox [0 0 200 500]");
    ASSERT_EQ(narrow.size(), wide.size());
    EXPECT_EQ(page_width(narrow), 100);
    EXPECT_EQ(page_width(wide), 200);  // same length, other bytes
    EXPECT_EQ(page_width(narrow), 100);
    // The caller's buffer may go as soon as the handle is closed.
    std::string copy = narrow;
    EXPECT_EQ(page_width(copy), 100);
    copy.assign(copy.size(), 'x');
    EXPECT_EQ(page_width(std::string(narrow)), 100);
}

}  // namespace
}  // namespace CorTest
