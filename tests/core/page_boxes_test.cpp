#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/page_boxes.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using Box = std::array<float, 4>;

Box box_of(const float values[4]) { return {values[0], values[1], values[2], values[3]}; }

struct Case {
    const char* name;
    std::string page;    // entries of the page dictionary (object 4)
    std::string parent;  // entries of its parent /Pages node (object 2)
    Box media;
    Box crop;
    int32_t rotate;
};

TEST(PageBoxes, InheritanceSpellingsAndCornerOrder) {
    const Box letter = {0, 0, 612, 792};
    // A page of the tree whose MediaBox no node gives readably is US Letter, as readers draw it.
    const Box unread = letter;
    std::vector<Case> cases = {
        {"own MediaBox, no CropBox", "/MediaBox [0 0 612 792]", "", letter, letter, 0},
        {"inherited box and rotation", "", "/MediaBox [0 0 300 400] /Rotate 90", {0, 0, 300, 400}, {0, 0, 300, 400}, 90},
        {"own CropBox, inherited MediaBox", "/CropBox [10 10 200 200]", "/MediaBox [0 0 612 792]", letter,
         {10, 10, 200, 200}, 0},
        {"three numbers fall back to the parent", "/MediaBox [0 0 100]", "/MediaBox [0 0 612 792]", letter, letter, 0},
        {"box through a reference", "/MediaBox 9 0 R", "", {0, 0, 500, 600}, {0, 0, 500, 600}, 0},
        {"rotation kept as written", "/Rotate 450", "", unread, unread, 450},
        {"negative rotation", "/Rotate -90", "", unread, unread, -90},
        {"-999 means unset", "/Rotate -999", "/Rotate 180", unread, unread, 180},
        // Keys compare exactly: another spelling is no page box, and the parent's box is used.
        {"lower-case spellings are not keys", "/mediabox [0 0 10 20] /cropbox [0 0 5 5]", "", unread, unread, 0},
        {"lower-case spelling beside an inherited box", "/mediabox [0 0 10 20]", "/MediaBox [0 0 612 792]", letter,
         letter, 0},
        {"upper-case spelling is not a key", "/MEDIABOX [0 0 10 20]", "", unread, unread, 0},
        // Any two opposite corners make the box; it comes back ordered.
        {"corners top right, bottom left", "/MediaBox [612 792 0 0]", "", letter, letter, 0},
        {"corners top left, bottom right", "/MediaBox [0 792 612 0]", "", letter, letter, 0},
        {"crop box with corners swapped", "/MediaBox [0 0 612 792] /CropBox [200 300 10 10]", "", letter,
         {10, 10, 200, 300}, 0},
        {"inherited box with corners swapped", "", "/MediaBox [612 0 0 792] /CropBox 11 0 R", letter,
         {10, 20, 30, 40}, 0},
        // Keys of the node itself, whatever stands before them; values given by reference.
        {"box of a nested dictionary is not the page's", "/PieceInfo << /MediaBox [0 0 1 1] >> /MediaBox [0 0 10 20]",
         "", {0, 0, 10, 20}, {0, 0, 10, 20}, 0},
        {"box inside a string is not the page's", "/T (/CropBox [0 0 1 1]) /MediaBox [0 0 10 20]", "",
         {0, 0, 10, 20}, {0, 0, 10, 20}, 0},
        {"box written twice: the last", "/MediaBox [0 0 1 1] /MediaBox [0 0 10 20]", "", {0, 0, 10, 20},
         {0, 0, 10, 20}, 0},
        {"rotation through a reference", "/Rotate 10 0 R", "", unread, unread, 270},
        {"/Rotate of a nested dictionary is not the page's", "/Group << /Rotate 90 >>", "/Rotate 180", unread, unread, 180},
        // No node gives four numbers: the page is US Letter.
        {"three numbers, no box above", "/MediaBox [0 0 100]", "", letter, letter, 0},
        {"reference to a missing object", "/MediaBox 77 0 R", "", letter, letter, 0},
        {"three numbers on the page and above", "/MediaBox [0 0 100]", "/MediaBox [0 0 200]", letter, letter, 0},
        {"CropBox without a MediaBox", "/CropBox [10 10 200 200]", "", letter, {10, 10, 200, 200}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CorTest::PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [4 0 R] " + test.parent + " >>");
        builder.add(4, "<< /Type /Page /Parent 2 0 R " + test.page + " >>");
        builder.add(9, "[0 0 500 600]");
        builder.add(10, "270");
        builder.add(11, "[30 40 10 20]");
        auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
        CorPageBoxes boxes = read_page_boxes(*document, 0);
        EXPECT_EQ(box_of(boxes.media_box), test.media);
        EXPECT_EQ(box_of(boxes.crop_box), test.crop);
        EXPECT_EQ(boxes.rotate, test.rotate);
    }
}

// Outside the page list (where pages read from loose content streams are) the box is A4; a page
// of the list whose /Parent loops and gives no box is US Letter.
TEST(PageBoxes, DefaultsOutsideThePageListAndOnParentLoops) {
    const Box a4 = {0, 0, 595, 842};
    const Box letter = {0, 0, 612, 792};
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [4 0 R] >>");
    builder.add(4, "<< /Type /Page /Parent 4 0 R >>");
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    for (int32_t index : {-1, 0, 1}) {
        CorPageBoxes boxes = read_page_boxes(*document, index);
        EXPECT_EQ(box_of(boxes.media_box), index == 0 ? letter : a4);
        EXPECT_EQ(box_of(boxes.crop_box), index == 0 ? letter : a4);
        EXPECT_EQ(boxes.rotate, 0);
    }
}

TEST(PageBoxes, VisibleBoxIsTheCropBoxWithinTheMediaBox) {
    // As pdfinfo gives the page size: the intersection, or an empty box on the MediaBox's edge
    // when the CropBox lies wholly outside it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct VisibleCase {
        const char* name;
        Box media;
        Box crop;
        Box visible;
    };
    const VisibleCase cases[] = {
        {"same box", {0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"crop box inside", {0, 0, 612, 792}, {50, 60, 300, 400}, {50, 60, 300, 400}},
        {"crop box reaching past every edge", {0, 0, 612, 792}, {-20, -40, 700, 850}, {0, 0, 612, 792}},
        {"crop box over one corner", {0, 0, 612, 792}, {500, -100, 800, 100}, {500, 0, 612, 100}},
        {"crop box right of and above", {0, 0, 612, 792}, {700, 800, 900, 1000}, {612, 792, 612, 792}},
        {"crop box left of and below", {0, 0, 612, 792}, {-300, -300, -100, -100}, {0, 0, 0, 0}},
        {"crop box touching the right edge", {0, 0, 612, 792}, {612, 0, 800, 792}, {612, 0, 612, 792}},
        {"crop box beside, overlapping in height", {0, 0, 612, 792}, {700, 100, 800, 200}, {612, 100, 612, 200}},
        {"crop coordinate not a number", {0, 0, 612, 792}, {nan, 10, 600, 700}, {0, 10, 600, 700}},
    };
    for (const VisibleCase& test : cases) {
        SCOPED_TRACE(test.name);
        CorPageBoxes boxes;
        std::copy(test.media.begin(), test.media.end(), boxes.media_box);
        std::copy(test.crop.begin(), test.crop.end(), boxes.crop_box);
        const CorRect visible = visible_page_box(boxes);
        EXPECT_EQ((Box{visible.x0, visible.y0, visible.x1, visible.y1}), test.visible);
    }
}

}  // namespace
