// Kids typed /Pages that hold no kids are pages to every walk of the layer: page lookups, the
// pages listed for an import, the writer.
#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

class ChildlessPageNodesTest : public PdfiumTest {};

// Three kids whose MediaBox widths (100, 200, 300) tell them apart; kid `childless` says
// /Type /Pages (with `entries`) and holds no kids.
std::string three_kids(int childless, const std::string& entries) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>");
    for (int i = 0; i < 3; ++i) {
        const std::string type = i == childless ? "/Pages " + entries : "/Page";
        builder.add(10 + i, "<< /Type " + type + " /Parent 2 0 R /MediaBox [0 0 " + std::to_string(100 * (i + 1)) +
                                " 100] >>");
    }
    return builder.build_classic("/Root 1 0 R");
}

std::vector<float> page_widths(FPDF_DOCUMENT doc) {
    std::vector<float> widths;
    for (int i = 0; i < FPDF_GetPageCount(doc); ++i) {
        PagePtr page(FPDF_LoadPage(doc, i));
        widths.push_back(page != nullptr ? FPDF_GetPageWidthF(page.get()) : -1.0f);
    }
    return widths;
}

TEST_F(ChildlessPageNodesTest, PagesAreNumberedAsOtherReadersNumberThem) {
    const std::vector<float> expected = {100, 200, 300};
    for (int childless = 0; childless < 3; ++childless) {
        for (const std::string entries : {"", "/Count 1", "/Count 0", "/Kids null"}) {
            SCOPED_TRACE(std::to_string(childless) + " " + entries);
            // Looked up one by one, each page from a fresh document; then all of them in order.
            for (int i = 0; i < 3; ++i) {
                DocumentPtr doc = load(three_kids(childless, entries));
                PagePtr page(FPDF_LoadPage(doc.get(), i));
                ASSERT_NE(page, nullptr) << i;
                EXPECT_EQ(FPDF_GetPageWidthF(page.get()), expected[static_cast<size_t>(i)]);
            }
            DocumentPtr doc = load(three_kids(childless, entries));
            EXPECT_EQ(page_widths(doc.get()), expected);
            // Saved, the kid is a page of the output's tree.
            const std::string saved = save_document(doc.get());
            ASSERT_FALSE(saved.empty()) << FPDF_GetLastError();
            DocumentPtr reopened = load(saved);
            EXPECT_EQ(page_widths(reopened.get()), expected);
            // Imported, each page comes from its place.
            DocumentPtr target(FPDF_CreateNewDocument());
            ASSERT_TRUE(FPDF_ImportPages(target.get(), load(three_kids(childless, entries)).get(), "3,1,2", 0));
            EXPECT_EQ(page_widths(target.get()), std::vector<float>({300, 100, 200}));
        }
    }
}

}  // namespace
}  // namespace CorTest
