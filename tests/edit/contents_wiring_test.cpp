// Wiring new text streams into each page's /Contents.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "core/objects.h"
#include "edit/insert_text/contents_wiring.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;

TEST(ContentsWiring, EachContentsShape) {
    auto document = CorTest::open_objects({{12, "[10 0 R 11 0 R]"}, {13, "stream:|q Q"}});
    std::mutex document_mutex;
    const struct {
        std::string page;
        std::string wired;
    } cases[] = {
        {"5 0 obj\n<< /Contents 13 0 R >>\nendobj\n", "5 0 obj\n<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ] >>\nendobj\n"},
        {"5 0 obj\n<< /Contents [12 0 R 13 0 R] >>\nendobj\n",
         "5 0 obj\n<< /Contents [ 20 0 R 12 0 R 13 0 R 21 0 R 22 0 R ] >>\nendobj\n"},
        // An array object goes inline into the page, so that other pages sharing it are untouched.
        {"5 0 obj\n<< /Contents 12 0 R >>\nendobj\n",
         "5 0 obj\n<< /Contents [ 20 0 R 10 0 R 11 0 R 21 0 R 22 0 R ] >>\nendobj\n"},
        {"5 0 obj\n<< /Type /Page >>\nendobj\n", "5 0 obj\n<< /Type /Page  /Contents 22 0 R >>\nendobj\n"},
        {"5 0 obj\n<< /Contents   ", "5 0 obj\n<< /Contents   "},
        {"5 0 obj\n<< /Contents [12 0 R >>\nendobj\n", "5 0 obj\n<< /Contents [12 0 R >>\nendobj\n"},
        {"5 0 obj\n<< /Contents 99999999999 0 R >>\nendobj\n", "5 0 obj\n<< /Contents 99999999999 0 R >>\nendobj\n"},
        {"short", "short"},
        // A value that is no reference is left alone, not wrapped up to a later " R".
        {"5 0 obj\n<< /Contents 13 /Annots 30 0 R >>\nendobj\n", "5 0 obj\n<< /Contents 13 /Annots 30 0 R >>\nendobj\n"},
        {"5 0 obj\n<< /Contents 13 0 Rx >>\nendobj\n", "5 0 obj\n<< /Contents 13 0 Rx >>\nendobj\n"},
        {"5 0 obj\n<< /Contents 13\n0\nR/Type /Page >>\nendobj\n",
         "5 0 obj\n<< /Contents [ 20 0 R 13\n0\nR 21 0 R 22 0 R ]/Type /Page >>\nendobj\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(wire_page_contents(*document, document_mutex, c.page, 20, 21, 22), c.wired);
}

TEST(ContentsWiring, NumbersFollowPageOrder) {
    auto builder = CorTest::make_simple_document(6);
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    ASSERT_EQ(document->page_objects.size(), 6u);
    std::map<int32_t, std::vector<uint8_t>> contents = {{5, {'c'}}, {0, {'a'}}, {2, {'b'}}};
    CorInsertObjectTexts modified;
    for (int page : {0, 2, 5}) {
        const CorPdfObject object = load_object(*document, document->page_objects[static_cast<size_t>(page)]);
        modified[object.number] = std::to_string(object.number) + " 0 obj\n" + object.dict_text + "\nendobj\n";
    }
    CorInsertObjectTexts created;
    std::mutex document_mutex;
    std::mutex objects_mutex;
    wire_inserted_contents(*document, contents, modified, created, 100, document_mutex, objects_mutex);
    ASSERT_EQ(created.size(), 5u);
    EXPECT_EQ(created.at(100), "100 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n");
    EXPECT_EQ(created.at(101), "101 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n");
    EXPECT_EQ(created.at(102), "102 0 obj\n<< /Filter /FlateDecode /Length 1 >>\nstream\na\nendstream\nendobj\n");
    EXPECT_EQ(created.at(104), "104 0 obj\n<< /Filter /FlateDecode /Length 1 >>\nstream\nc\nendstream\nendobj\n");
    const int32_t page5 = document->page_objects[5];
    EXPECT_NE(modified.at(page5).find(" 101 0 R 104 0 R ]"), std::string::npos) << modified.at(page5);
    // The wrappers are written even when no page has content.
    CorInsertObjectTexts none;
    wire_inserted_contents(*document, {}, modified, none, 7, document_mutex, objects_mutex);
    EXPECT_EQ(none.size(), 2u);
}
