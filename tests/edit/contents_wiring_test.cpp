// Wiring new text streams into each page's /Contents.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>

#include "core/objects.h"
#include "edit/insert_text/contents_wiring.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;

TEST(ContentsWiring, EachContentsShape) {
    // 10, 11 and 13 are streams, 12 an array of two of them, 14 a dictionary; 40 is missing.
    auto document = CorTest::open_objects({{10, "stream:|q Q"},
                                            {11, "stream:|q Q"},
                                            {12, "[10 0 R 11 0 R]"},
                                            {13, "stream:|q Q"},
                                            {14, "<< /Length 3 >>"},
                                            {15, "[10 0 R 14 0 R 40 0 R null 13 65536 R 11 0 R]"}});
    std::mutex document_mutex;
    const auto page = [](std::string_view dict) { return "5 0 obj\n" + std::string(dict) + "\nendobj\n"; };
    const struct {
        std::string dict;
        std::string wired;  // empty: the page is left as it is
    } cases[] = {
        {"<< /Contents 13 0 R >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents [12 0 R 13 0 R] >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ] >>"},
        // An array object goes inline into the page, so that other pages sharing it are untouched.
        {"<< /Contents 12 0 R >>", "<< /Contents [ 20 0 R 10 0 R 11 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Type /Page >>", "<< /Type /Page  /Contents 22 0 R >>"},
        // What names no stream draws nothing in any reader: the page draws the new stream alone.
        {"<< /Contents 13 65536 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents 14 0 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents 40 0 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents null /Type /Page >>", "<< /Contents 22 0 R /Type /Page >>"},
        {"<< /Contents 13 /Annots 30 0 R >>", "<< /Contents 22 0 R /Annots 30 0 R >>"},
        {"<< /Contents 99999999999 0 R >>", "<< /Contents 22 0 R >>"},
        // Among good items, the bad ones are left out and the good ones kept in order, a stream
        // as often as it is named, a nested array's items not followed.
        {"<< /Contents [13 0 R 14 0 R 12 0 R 10 65536 R 40 0 R [10 0 R] 11 2 R 13 0 R] >>",
         "<< /Contents [ 20 0 R 13 0 R 11 2 R 13 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents 15 0 R >>", "<< /Contents [ 20 0 R 10 0 R 11 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents 13\n0\nR/Type /Page >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ]/Type /Page >>"},
        {"<< /Contents[13 0 R]>>", "<< /Contents[ 20 0 R 13 0 R 21 0 R 22 0 R ]>>"},
        // Written twice: readers draw the last one, which becomes the only one.
        {"<< /Contents 13 0 R /Type /Page /Contents 10 0 R >>",
         "<<  /Type /Page   /Contents [ 20 0 R 10 0 R 21 0 R 22 0 R ] >>"},
        // A value that does not end cannot be replaced.
        {"<< /Contents [13 0 R >>", ""},
        {"<< /Contents   ", ""},
        {"<< /Contents /Type /Page", ""},
    };
    for (const auto& c : cases) {
        const std::string wired = c.wired.empty() ? page(c.dict) : page(c.wired);
        EXPECT_EQ(wire_page_contents(*document, document_mutex, page(c.dict), 20, 21, 22), wired) << c.dict;
    }
    for (const std::string cut : {"short", "5 0 obj\n<< /Contents   "}) {
        EXPECT_EQ(wire_page_contents(*document, document_mutex, cut, 20, 21, 22), cut);
    }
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
