// The lookup of what a page inherits: the nearest node whose entry is of the key's type, entries
// of another type passed over, the walk ended by a loop or by its bound.
#include <gtest/gtest.h>

#include <string>

#include "core/inherited_page_entries.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;

namespace {

struct Case {
    const char* name;
    CorInheritedKey key;
    std::string page;    // entries of page 4 (its /Parent is node 3)
    std::string node;    // entries of node 3 (its /Parent is the root 2)
    std::string root;    // entries of the root 2
    int32_t holder;
    std::string value;
    bool passed_over;
};

TEST(InheritedPageEntries, NearestEntryOfItsType) {
    using enum CorInheritedKey;
    const Case cases[] = {
        {"own box", media_box, "/MediaBox [0 0 10 20]", "/MediaBox [0 0 30 40]", "", 4, "[0 0 10 20]", false},
        {"box of the node above", media_box, "", "/MediaBox [0 0 30 40]", "", 3, "[0 0 30 40]", false},
        {"box of the root", crop_box, "", "", "/CropBox [1 2 3 4]", 2, "[1 2 3 4]", false},
        {"box through a reference", media_box, "/MediaBox 9 0 R", "", "", 4, "[0 0 500 600]", false},
        {"three numbers are passed over", media_box, "/MediaBox [0 0 100]", "", "/MediaBox [0 0 30 40]", 2,
         "[0 0 30 40]", true},
        {"a box naming no object is passed over", crop_box, "/CropBox 77 0 R", "/CropBox [1 2 3 4]", "", 3,
         "[1 2 3 4]", true},
        {"a box that is a name is passed over", media_box, "/MediaBox /Letter", "", "", 0, "", true},
        {"own rotation", rotate, "/Rotate 90", "/Rotate 180", "", 4, "90", false},
        {"rotation through a reference", rotate, "", "/Rotate 10 0 R", "", 3, "270", false},
        {"-999 is passed over", rotate, "/Rotate -999", "", "/Rotate 180", 2, "180", true},
        {"a rotation that is a name is passed over", rotate, "/Rotate /R90", "/Rotate 270", "", 3, "270", true},
        {"own resources", resources, "/Resources << /Font << >> >>", "/Resources 8 0 R", "", 4, "<< /Font << >> >>",
         false},
        {"resources object of the node above", resources, "", "/Resources 8 0 R", "", 3, "<< /ProcSet [/PDF] >>",
         false},
        {"a stream's dictionary is a dictionary", resources, "/Resources 11 0 R", "", "", 4,
         "<< /Font << >> /Length 3 >>", false},
        {"resources naming no object are passed over", resources, "/Resources 77 0 R", "",
         "/Resources << /XObject << >> >>", 2, "<< /XObject << >> >>", true},
        {"resources that are an array are passed over", resources, "", "/Resources [/PDF]", "/Resources 8 0 R", 2,
         "<< /ProcSet [/PDF] >>", true},
        {"resources naming a number are passed over", resources, "/Resources 10 0 R", "", "", 0, "", true},
        {"keys compare exactly", resources, "/resources << >>", "", "", 0, "", false},
        {"entries of nested dictionaries are not the page's", rotate, "/Group << /Rotate 90 >>", "", "", 0, "",
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto document = CorTest::open_objects({
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + test.root + " >>"},
            {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 " + test.node + " >>"},
            {4, "<< /Type /Page /Parent 3 0 R " + test.page + " >>"},
            {8, "<< /ProcSet [/PDF] >>"},
            {9, "[0 0 500 600]"},
            {10, "270"},
            {11, "stream:/Font << >>|q Q"},
        });
        const CorInheritedEntry entry = find_inherited_page_entry(*document, 4, test.key);
        EXPECT_EQ(entry.holder, test.holder);
        EXPECT_EQ(entry.value, test.value);
        EXPECT_EQ(entry.passed_over, test.passed_over);
        // The walk reads up to the node that gives the entry, else to the root.
        EXPECT_EQ(entry.last_node, test.holder == 0 ? 2 : test.holder);
    }
}

TEST(InheritedPageEntries, LoopsAndLongChainsEndTheWalk) {
    {  // a /Parent chain that comes back to the page: each node is read once
        const auto document = CorTest::open_objects({{4, "<< /Type /Page /Parent 5 0 R >>"},
                                                     {5, "<< /Type /Pages /Parent 4 0 R /Rotate /None >>"}});
        const CorInheritedEntry entry = find_inherited_page_entry(*document, 4, CorInheritedKey::rotate);
        EXPECT_EQ(entry.holder, 0);
        EXPECT_EQ(entry.last_node, 5);
        EXPECT_TRUE(entry.passed_over);
    }
    // A chain of nodes, each the /Parent of the one before (100 is the page), its last node
    // giving the box: found while the chain is within the bound, not past it.
    for (const int32_t nodes : {kMaxPageTreeDepth, kMaxPageTreeDepth + 1}) {
        SCOPED_TRACE(nodes);
        CorTest::ObjectBodies objects;
        for (int32_t i = 0; i < nodes; ++i) {
            const int32_t number = 100 + i;
            objects[number] = i + 1 < nodes ? "<< /Parent " + std::to_string(number + 1) + " 0 R >>"
                                             : std::string("<< /MediaBox [0 0 30 40] >>");
        }
        const auto document = CorTest::open_objects(objects);
        const CorInheritedEntry entry = find_inherited_page_entry(*document, 100, CorInheritedKey::media_box);
        const bool within = nodes <= kMaxPageTreeDepth;
        EXPECT_EQ(entry.holder, within ? 100 + nodes - 1 : 0);
        EXPECT_EQ(entry.last_node, 100 + kMaxPageTreeDepth - 1);
    }
    {  // no page object
        const auto document = CorTest::open_objects({});
        EXPECT_EQ(find_inherited_page_entry(*document, 0, CorInheritedKey::resources).last_node, 0);
        EXPECT_EQ(find_inherited_page_entry(*document, 55, CorInheritedKey::resources).holder, 0);
    }
}

}  // namespace
