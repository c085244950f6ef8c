#include "tests/fpdf_on_mupdf/pdfium_test_support.h"

namespace CorTest {
namespace {

class ContentGenerationTest : public PdfiumTest {
protected:
    // Renders page 0 of `bytes` at 1 pixel per point.
    std::vector<uint8_t> render_bytes(const std::string& bytes) {
        DocumentPtr doc = load(bytes);
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        return render_page(page.get());
    }
    // Removes the objects at `indexes` from page 0, generates, saves; returns the saved file.
    std::string remove_and_save(const std::string& bytes, const std::vector<int>& indexes) {
        DocumentPtr doc = load(bytes);
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        std::vector<FPDF_PAGEOBJECT> removed;
        for (int index : indexes) removed.push_back(FPDFPage_GetObject(page.get(), index));
        for (FPDF_PAGEOBJECT object : removed) {
            EXPECT_TRUE(FPDFPage_RemoveObject(page.get(), object));
            FPDFPageObj_Destroy(object);
        }
        EXPECT_TRUE(FPDFPage_GenerateContent(page.get()));
        page.reset();
        return save_document(doc.get());
    }
    int object_count(const std::string& bytes) {
        DocumentPtr doc = load(bytes);
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        return FPDFPage_CountObjects(page.get());
    }
};

// Three squares in three colours, a line of text with relative positioning, and the state a
// later object relies on (a cm and a colour set before the first object).
const std::string kThreeSquares =
    "0 0 1 rg 1 0 0 1 10 10 cm 1 0 0 rg 0 0 50 50 re f 0 1 0 rg 100 0 50 50 re f 0 0 1 rg 200 0 50 50 re f";

TEST_F(ContentGenerationTest, RemovedObjectsDisappearAndKeptOnesLookTheSame) {
    const std::string original = one_page_pdf(kThreeSquares);
    // Removing the green square looks like drawing the other two only.
    const std::string edited = remove_and_save(original, {1});
    EXPECT_EQ(object_count(edited), 2);
    const std::string expected =
        one_page_pdf("1 0 0 1 10 10 cm 1 0 0 rg 0 0 50 50 re f 0 0 1 rg 200 0 50 50 re f");
    EXPECT_EQ(render_bytes(edited), render_bytes(expected));
    // Removing nothing changes nothing.
    EXPECT_EQ(render_bytes(remove_and_save(original, {})), render_bytes(original));
    // Removing everything leaves a blank page.
    const std::string blank = remove_and_save(original, {0, 1, 2});
    EXPECT_EQ(object_count(blank), 0);
    EXPECT_EQ(render_bytes(blank), render_bytes(one_page_pdf("")));
}

TEST_F(ContentGenerationTest, TextAfterARemovedStringKeepsItsPlace) {
    const std::string original =
        one_page_pdf("BT /F1 20 Tf 50 700 Td (AAA) Tj (BBB) Tj (CCC) Tj 0 -30 Td (DDD) Tj T* (EEE) ' ET",
                     "", "");
    const std::string edited = remove_and_save(original, {1, 3});
    // The same text with the removed strings drawn invisibly (render mode 3).
    const std::string expected = one_page_pdf(
        "BT /F1 20 Tf 50 700 Td (AAA) Tj 3 Tr (BBB) Tj 0 Tr (CCC) Tj 0 -30 Td 3 Tr (DDD) Tj 0 Tr T* (EEE) ' ET");
    EXPECT_EQ(render_bytes(edited), render_bytes(expected));
    EXPECT_EQ(object_count(edited), 3);
}

TEST_F(ContentGenerationTest, ClipsOfRemovedPathsStay) {
    // The first path both fills and clips: without its fill, the clip still cuts the second.
    const std::string original = one_page_pdf("0 0 100 100 re W f 1 0 0 rg 50 50 200 200 re f");
    const std::string edited = remove_and_save(original, {0});
    const std::string expected = one_page_pdf("0 0 100 100 re W n 1 0 0 rg 50 50 200 200 re f");
    EXPECT_EQ(render_bytes(edited), render_bytes(expected));
}

TEST_F(ContentGenerationTest, TransformedObjectsAreRedrawnThroughTheTransform) {
    const std::string original = one_page_pdf(
        "2 0 0 2 0 0 cm 1 0 0 rg 0 0 10 10 re f BT /F1 10 Tf 20 300 Td (Moved) Tj (Stays) Tj ET");
    DocumentPtr doc = load(original);
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    FPDFPageObj_Transform(FPDFPage_GetObject(page.get(), 0), 1, 0, 0, 1, 100, 0);
    FPDFPageObj_Transform(FPDFPage_GetObject(page.get(), 1), 1, 0, 0, 1, 0, -100);
    float l = 0, b = 0, r = 0, t = 0;
    ASSERT_TRUE(FPDFPageObj_GetBounds(FPDFPage_GetObject(page.get(), 0), &l, &b, &r, &t));
    EXPECT_EQ(std::vector<float>({l, b, r, t}), std::vector<float>({100, 0, 120, 20}));
    ASSERT_TRUE(FPDFPage_GenerateContent(page.get()));
    page.reset();
    const std::string edited = save_document(doc.get());

    DocumentPtr reloaded = load(edited);
    PagePtr again(FPDF_LoadPage(reloaded.get(), 0));
    ASSERT_EQ(FPDFPage_CountObjects(again.get()), 3);
    ASSERT_TRUE(FPDFPageObj_GetBounds(FPDFPage_GetObject(again.get(), 0), &l, &b, &r, &t));
    EXPECT_NEAR(l, 100, 1e-3);
    EXPECT_NEAR(r, 120, 1e-3);
    FS_MATRIX moved{}, stays{};
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(again.get(), 1), &moved));
    ASSERT_TRUE(FPDFPageObj_GetMatrix(FPDFPage_GetObject(again.get(), 2), &stays));
    EXPECT_NEAR(moved.e, 40, 1e-3);
    EXPECT_NEAR(moved.f, 500, 1e-3);  // 600 before
    EXPECT_NEAR(stays.f, 600, 1e-3);  // the next string did not move
    EXPECT_GT(stays.e, 40 + 50);
}

TEST_F(ContentGenerationTest, InsertedImagesAreDrawnThroughTheirMatrix) {
    // Contents that leave state behind: an unclosed q with a cm, and a restore with nothing
    // saved (ignored by viewers). The image must be drawn at its own place all the same.
    const std::vector<std::string> contents = {
        "0 0 1 rg 0 0 5 5 re f",
        "q 1 0 0 1 300 300 cm 0 0 1 rg 0 0 5 5 re f",
        "1 0 0 1 300 300 cm Q 0 0 1 rg 0 0 5 5 re f",
        "BT /F1 12 Tf 10 10 Td (open text object",
    };
    for (const std::string& content : contents) {
        DocumentPtr doc = load(one_page_pdf(content));
        PagePtr page(FPDF_LoadPage(doc.get(), 0));
        const int before = FPDFPage_CountObjects(page.get());
        const auto original = render_page(page.get());

        FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(doc.get());
        BitmapPtr bitmap(FPDFBitmap_CreateEx(2, 2, FPDFBitmap_BGRA, nullptr, 0));
        FPDFBitmap_FillRect(bitmap.get(), 0, 0, 2, 2, 0xFFFF0000);  // opaque red
        ASSERT_TRUE(FPDFImageObj_SetBitmap(nullptr, 0, image, bitmap.get()));
        FPDFPageObj_Transform(image, 100, 0, 0, 50, 10, 20);
        FPDFPage_InsertObject(page.get(), image);
        ASSERT_TRUE(FPDFPage_GenerateContent(page.get()));
        ASSERT_TRUE(FPDFPage_GenerateContent(page.get()));  // again: the same content
        page.reset();
        const std::string edited = save_document(doc.get());

        DocumentPtr reloaded = load(edited);
        PagePtr again(FPDF_LoadPage(reloaded.get(), 0));
        ASSERT_EQ(FPDFPage_CountObjects(again.get()), before + 1) << content;
        FPDF_PAGEOBJECT last = FPDFPage_GetObject(again.get(), before);
        EXPECT_EQ(FPDFPageObj_GetType(last), FPDF_PAGEOBJ_IMAGE);
        float l = 0, b = 0, r = 0, t = 0;
        ASSERT_TRUE(FPDFPageObj_GetBounds(last, &l, &b, &r, &t));
        EXPECT_EQ(std::vector<float>({l, b, r, t}), std::vector<float>({10, 20, 110, 70})) << content;
        const auto pixels = render_page(again.get());
        EXPECT_EQ(pixel_at(pixels, 612, 60, 792 - 45), std::vector<int>({0, 0, 255, 255})) << content;
        // Outside the image the page looks as before.
        EXPECT_EQ(pixel_at(pixels, 612, 302, 792 - 302), pixel_at(original, 612, 302, 792 - 302)) << content;
    }
}

TEST_F(ContentGenerationTest, ImageObjectsRefuseWhatTheyCannotHold) {
    DocumentPtr doc = load(one_page_pdf(""));
    PagePtr page(FPDF_LoadPage(doc.get(), 0));
    FPDF_PAGEOBJECT image = FPDFPageObj_NewImageObj(doc.get());
    EXPECT_FALSE(FPDFImageObj_SetBitmap(nullptr, 0, image, nullptr));
    EXPECT_FALSE(FPDFImageObj_SetBitmap(nullptr, 0, nullptr, nullptr));
    // An image without a bitmap draws nothing; an object read from a page is not re-inserted.
    FPDFPage_InsertObject(page.get(), image);
    EXPECT_TRUE(FPDFPage_GenerateContent(page.get()));
    EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1);
    DocumentPtr other = load(one_page_pdf("0 0 10 10 re f"));
    PagePtr other_page(FPDF_LoadPage(other.get(), 0));
    FPDF_PAGEOBJECT path = FPDFPage_GetObject(other_page.get(), 0);
    ASSERT_TRUE(FPDFPage_RemoveObject(other_page.get(), path));
    FPDFPage_InsertObject(page.get(), path);
    EXPECT_EQ(FPDFPage_CountObjects(page.get()), 1);
    FPDFPageObj_Destroy(path);
}

}  // namespace
}  // namespace CorTest
