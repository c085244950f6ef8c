// Named property lists: which list a name stands for, and where in the file it is written.
#include "edit/redact/marked_content.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content_resources.h"
#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// The page's /Properties holds the same name twice, once plain as /P1 and once as /P#31, where #31
// is the PDF name escape for the character 1. The test expects both lookups to take the entry
// written last: the inline list when /P1 comes last, and object 7 when /P#31 does.
TEST(MarkedContent, APropertyNameInTwoSpellingsStandsForTheListWrittenLast) {
    // Each run swaps which spelling comes last, so both orders are checked.
    for (const bool escaped_last : {true, false}) {
        SCOPED_TRACE(escaped_last ? "/P#31 written last" : "/P1 written last");
        const std::string plain = "/P1 << /ActualText (plain) >>";
        const std::string escaped = "/P#31 7 0 R";
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add(3, "<< /Type /Page /Parent 2 0 R /Resources << /Properties << " +
                           (escaped_last ? plain + " " + escaped : escaped + " " + plain) + " >> >> >>");
        builder.add(7, "<< /ActualText (escaped) >>");
        auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
        const std::string resources = "<< /Properties << " + (escaped_last ? plain + " " + escaped : escaped + " " + plain) + " >> >>";
        // Starting at -1 shows that the call writes the number. An inline list reports 0, and a
        // list reached by reference reports that object's number, 7.
        int32_t number = -1;
        const std::string list =
            find_property_list(*document, read_resource_objects(*document, resources)->properties, "P1", &number);
        EXPECT_NE(list.find(escaped_last ? "(escaped)" : "(plain)"), std::string::npos) << list;
        EXPECT_EQ(number, escaped_last ? 7 : 0);

        CorPropertyListPlace place;
        bool has_resources = false;
        // A list that is an object of its own is reported as that object, here 7, with an empty
        // path. An inline list is reported as the page object 3 with the keys that lead to it.
        ASSERT_TRUE(locate_property_list(*document, 3, true, "P1", place, has_resources));
        EXPECT_EQ(place.holder, escaped_last ? 7 : 3);
        EXPECT_EQ(place.path, escaped_last ? std::vector<std::string>{}
                                           : (std::vector<std::string>{"Resources", "Properties", "P1"}));
    }
}

// In every case the page has resources, through its own entry or its parent's. The cases differ
// only in which object holds the list and by which keys.
TEST(MarkedContent, APageListIsFoundInTheResourcesThePageReads) {
    // The page reads the /Resources of the nearest node that gives a dictionary: one that is
    // no dictionary (a name, a reference to no object) is passed over for the parent's.
    const struct {
        const char* name;
        std::string page_resources;
        // The object number where the list is written.
        int32_t holder;
        // The keys from the holder down to the list.
        std::vector<std::string> path;
    } cases[] = {
        {"own resources", "/Resources << /Properties << /P1 << /ActualText (own) >> >> >>", 3,
         {"Resources", "Properties", "P1"}},
        {"inherited", "", 2, {"Resources", "Properties", "P1"}},
        {"own resources that are a name", "/Resources /None", 2, {"Resources", "Properties", "P1"}},
        {"own resources naming no object", "/Resources 77 0 R", 2, {"Resources", "Properties", "P1"}},
        {"own resources object", "/Resources 8 0 R", 8, {"Properties", "P1"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Properties << /P1 << /ActualText "
                       "(inherited) >> >> >> >>");
        // An empty page_resources leaves the page with no /Resources, so the parent, object 2,
        // supplies them.
        builder.add(3, "<< /Type /Page /Parent 2 0 R " + test.page_resources + " >>");
        // Object 8 is itself a resource dictionary, so when the page refers to it the path starts
        // at Properties rather than Resources.
        builder.add(8, "<< /Properties << /P1 << /ActualText (object) >> >> >>");
        auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
        CorPropertyListPlace place;
        bool has_resources = false;
        ASSERT_TRUE(locate_property_list(*document, 3, true, "P1", place, has_resources));
        EXPECT_TRUE(has_resources);
        EXPECT_EQ(place.holder, test.holder);
        EXPECT_EQ(place.path, test.path);
    }
}

}  // namespace
