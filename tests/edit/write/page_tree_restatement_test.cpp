// Restating the page tree as this module reads it: every page listed under one root, with the
// attributes it inherited, read back the same; a catalog without /Pages gets a new root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/page_resources.h"
#include "core/document_open.h"
#include "core/objects.h"
#include "core/page_boxes.h"
#include "edit/write/page_tree_restatement.h"
#include "tests/support/pdf_builder.h"

using namespace CorExtract;

namespace {

struct PageView {
    int32_t number;
    std::vector<float> media_box;
    std::vector<float> crop_box;
    int32_t rotate;
    std::string resources;
    bool operator==(const PageView&) const = default;
};

std::vector<PageView> pages_of(CorPdfDocument& document) {
    std::vector<PageView> pages;
    for (size_t i = 0; i < document.page_objects.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        const CorPageBoxes boxes = read_page_boxes(document, index);
        pages.push_back({document.page_objects[i], std::vector<float>(boxes.media_box, boxes.media_box + 4),
                         std::vector<float>(boxes.crop_box, boxes.crop_box + 4), boxes.rotate,
                         find_page_resources(document, index)});
    }
    return pages;
}

// Root 2 holds page 6 and the node 3, which passes a MediaBox, a Rotate and Resources to its
// pages 4 and 5 (5 has a MediaBox of its own).
CorTest::PdfBuilder nested_tree(const std::string& catalog) {
    CorTest::PdfBuilder builder;
    builder.add(1, catalog);
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /CropBox [0 0 200 200] >>");
    builder.add(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] /Rotate 90 "
                   "/Resources << /Font << /F1 9 0 R >> >> >>");
    builder.add(4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>");
    builder.add(5, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 500 500] /Contents 7 0 R >>");
    builder.add(6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 8 0 R /Contents 7 0 R >>");
    builder.add_stream(7, "", "BT /F1 12 Tf 10 10 Td (x) Tj ET");
    builder.add(8, "<< /Font << /F1 9 0 R >> >>");
    builder.add(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return builder;
}

}  // namespace

TEST(PageTreeRestatement, PagesKeepWhatTheyInherited) {
    const struct {
        const char* catalog;
        bool pages_found_by_reader;  // false: the pages are listed as a scan would find them
    } cases[] = {
        {"<< /Type /Catalog /Pages 2 0 R >>", true},
        {"<< /Type /Catalog >>", false},
        {"<< /Type /Catalog /Pages null >>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalog);
        const std::string file = nested_tree(c.catalog).build_classic("/Root 1 0 R");
        const std::string full = nested_tree("<< /Type /Catalog /Pages 2 0 R >>").build_classic("/Root 1 0 R");
        const auto reference = open_document_from_bytes(CorTest::to_bytes(full));
        const std::vector<PageView> expected = pages_of(*reference);
        ASSERT_EQ(expected.size(), 3u);

        const auto document = open_document_from_bytes(CorTest::to_bytes(file));
        if (!c.pages_found_by_reader) document->page_objects = reference->page_objects;
        const std::vector<uint8_t> restated = restate_page_tree(*document);
        ASSERT_FALSE(restated.empty());
        EXPECT_EQ(std::string(restated.begin(), restated.begin() + static_cast<std::ptrdiff_t>(file.size())), file);
        const auto result = open_document_from_bytes(restated);
        EXPECT_EQ(pages_of(*result), expected);
        const std::string root = load_object(*result, 2).dict_text;
        if (c.pages_found_by_reader) {
            EXPECT_NE(root.find("/Kids [ 4 0 R 5 0 R 6 0 R ] /Count 3"), std::string::npos) << root;
        }
    }
}

TEST(PageTreeRestatement, EntriesNotOfTheirTypeArePassedOverAsTheEngineReads) {
    // Node 3 writes a MediaBox of three numbers, a placeholder /Rotate and /Resources that is no
    // dictionary; page 4 a /Rotate that is a name. The engine reads the root's entries for the
    // page, and the restated page is given those, as the root writes them.
    auto builder = nested_tree("<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 200 300] /Rotate 180 "
                   "/Resources 8 0 R >>");
    builder.add(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300] /Rotate -999 "
                   "/Resources [/PDF] >>");
    builder.add(4, "<< /Type /Page /Parent 3 0 R /Rotate /R90 /Contents 7 0 R >>");
    const auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    const std::vector<PageView> before = pages_of(*document);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].media_box, (std::vector<float>{0, 0, 200, 300}));
    EXPECT_EQ(before[0].rotate, 180);
    const std::vector<uint8_t> restated = restate_page_tree(*document);
    ASSERT_FALSE(restated.empty());
    const auto result = open_document_from_bytes(restated);
    EXPECT_EQ(pages_of(*result), before);
    const std::string page = load_object(*result, 4).dict_text;
    for (const char* entry : {"/MediaBox [0 0 200 300]", "/Rotate 180", "/Resources 8 0 R"}) {
        EXPECT_NE(page.find(entry), std::string::npos) << entry << " in " << page;
    }
    EXPECT_EQ(page.find("/R90"), std::string::npos) << page;
}

TEST(PageTreeRestatement, NothingToRestate) {
    const std::string file = nested_tree("<< /Type /Catalog >>").build_classic("/Root 1 0 R");
    const auto document = open_document_from_bytes(CorTest::to_bytes(file));
    ASSERT_TRUE(document->page_objects.empty());
    EXPECT_TRUE(restate_page_tree(*document).empty());
    // A page whose /Parent entry is written twice cannot be given a new one unambiguously.
    auto builder = nested_tree("<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(4, "<< /Type /Page /Parent 3 0 R /Parent 3 0 R /Contents 7 0 R >>");
    const auto twice = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    ASSERT_EQ(twice->page_objects.size(), 3u);
    EXPECT_TRUE(restate_page_tree(*twice).empty());
}

TEST(PageTreeRestatement, AKidThatCannotBeReadIsWrittenAsAnEmptyPage) {
    // The root's second kid names an object the file lacks and its third no dictionary: both are
    // empty pages to this module, and stay so, in their places, for readers of the restated tree.
    auto builder = nested_tree("<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [6 0 R 20 0 R 21 0 R 4 0 R] /Count 4 /MediaBox [0 0 300 400] >>");
    builder.add(4, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>");
    builder.add(21, "(no page)");
    const auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    ASSERT_EQ(document->page_objects, (std::vector<int32_t>{6, 20, 21, 4}));
    const std::vector<uint8_t> restated = restate_page_tree(*document);
    ASSERT_FALSE(restated.empty());
    const auto result = open_document_from_bytes(restated);
    ASSERT_EQ(result->page_objects.size(), 4u);
    EXPECT_EQ(result->page_objects[0], 6);
    EXPECT_EQ(result->page_objects[3], 4);
    const std::vector<PageView> before = pages_of(*document);
    const std::vector<PageView> after = pages_of(*result);
    for (const size_t empty : {1u, 2u}) {
        const int32_t number = result->page_objects[empty];
        EXPECT_GT(number, 21);
        EXPECT_NE(load_object(*result, number).dict_text.find("/Type /Page /Parent 2 0 R /MediaBox"), std::string::npos);
        // The empty page keeps the size this module gave the kid.
        EXPECT_EQ(after[empty].media_box, before[empty].media_box);
    }
}
