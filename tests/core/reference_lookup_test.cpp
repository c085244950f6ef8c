/*
 * Checks the lookups that read one entry of a dictionary's text and follow indirect references to
 * its value. They run against a small document whose numbered objects cover each case: an array, a
 * dictionary, a page, a name, a number, a chain of references and a cycle of references. Each
 * lookup either yields the value it reached or reports failure. The array and dictionary lookups
 * are also checked to leave their output argument unwritten when they fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/reference_lookup.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;

// Objects 13 and 19 forward to 9 and 11, so a lookup must follow a chain to reach the value.
// Objects 14 and 15 name each other, so a lookup that follows them must stop without a value. No
// /Root is given, since these lookups only fetch objects by number.
std::shared_ptr<CorPdfDocument> lookup_document() {
    CorTest::PdfBuilder builder;
    builder.add(9, "[0 0 595 842]");
    builder.add(10, "<< /A [1 2] >>");
    builder.add(11, "[3 0 R 4 0 R]");
    builder.add(12, "<< /Type /Page >>");
    builder.add(13, "9 0 R");
    builder.add(14, "15 0 R");
    builder.add(15, "14 0 R");
    builder.add(16, "/TimesRoman");
    builder.add(17, "612");
    builder.add(18, "<< /F1 5 0 R >>");
    builder.add(19, "11 0 R");
    return CorTest::open_text(builder.build_classic(""));
}

TEST(GetArrayValue, InlineOrThroughAReference) {
    auto document = lookup_document();
    struct Case {
        std::string text;
        bool found;
        std::string expected;
    };
    // Every case that expects false also expects the text "unchanged", so each failure also checks
    // that out was not written.
    std::vector<Case> cases = {
        {"<< /MediaBox [0 0 612 792] >>", true, "[0 0 612 792]"},
        {"<< /MediaBox 9 0 R >>", true, "[0 0 595 842]"},
        {"<< /MediaBox 10 0 R >>", false, "unchanged"},  // a dictionary is no array
        {"<< /MediaBox 13 0 R >>", true, "[0 0 595 842]"},   // a chain of references
        {"<< /MediaBox 14 0 R >>", false, "unchanged"},      // a cycle of references
        {"<< /PieceInfo << /MediaBox [1 1 1 1] >> /MediaBox 9 0 R >>", true, "[0 0 595 842]"},
        {"<< /MediaBox 99 0 R >>", false, "unchanged"},
        {"<< /W [1 [500 600]] >>", true, "[1 [500 600]]"},
        {"<< /MediaBox [0 0 612 792 >>", false, "unchanged"},
        {"<< /Other 1 >>", false, "unchanged"},
    };
    for (const Case& test : cases) {
        std::string out = "unchanged";
        // Only the nested-array case uses /W; every other case looks up /MediaBox.
        std::string key = test.text.find("/W") != std::string::npos ? "/W" : "/MediaBox";
        EXPECT_EQ(get_array_value(*document, test.text, key, out), test.found) << test.text;
        EXPECT_EQ(out, test.expected) << test.text;
    }
}

TEST(GetRefArrayValue, InlineReferencedOrSingle) {
    auto document = lookup_document();
    struct Case {
        std::string text;
        std::string key;
        std::vector<int32_t> expected;
    };
    // A single reference to a non-array object (12, a page) gives that one number. A reference to
    // object 0, null, a cycle or a generation of 65536 gives nothing. An unclosed array keeps the
    // references read before the text ends.
    std::vector<Case> cases = {
        {"<< /Kids [3 0 R 4 0 R] >>", "/Kids", {3, 4}},
        {"<< /Kids [] >>", "/Kids", {}},
        {"<< /Kids 11 0 R >>", "/Kids", {3, 4}},
        {"<< /Kids 12 0 R >>", "/Kids", {12}},
        {"<< /Contents [5 0 R 6 0 R] /Annots [7 0 R] >>", "/Contents", {5, 6}},
        {"<< /DescendantFonts 0 0 R >>", "/DescendantFonts", {}},
        {"<< /Kids null >>", "/Kids", {}},
        {"<< /Kids 19 0 R >>", "/Kids", {3, 4}},  // a chain of references to the array
        {"<< /Kids 14 0 R >>", "/Kids", {}},
        {"<< /Kids [+3 0 R 4 +0 R null 0005 0 R 6 65536 R] >>", "/Kids", {3, 4, 5}},
        {"<< /Kids 12 65536 R >>", "/Kids", {}},
        {"<< /Kids [3 0 R >>", "/Kids", {3}},
    };
    // Expected vectors list object numbers only, in the order they stand in the array.
    for (const Case& test : cases) {
        EXPECT_EQ(get_ref_array_value(*document, test.text, test.key), test.expected) << test.text;
    }
}

// A name, number or dictionary given by reference is the value of the object it names.
TEST(ReferenceLookups, FollowReferencesWhereAValueIsExpected) {
    auto document = lookup_document();
    EXPECT_EQ(get_name_value(*document, "<< /BaseFont 16 0 R >>", "/BaseFont"), "TimesRoman");
    EXPECT_EQ(get_name_value(*document, "<< /BaseFont /Helvetica >>", "/BaseFont"), "Helvetica");
    // A reference to a number (17) or to a missing object (99) gives the empty string, not the
    // number's text.
    EXPECT_EQ(get_name_value(*document, "<< /BaseFont 17 0 R >>", "/BaseFont"), "");
    EXPECT_EQ(get_name_value(*document, "<< /BaseFont 99 0 R >>", "/BaseFont"), "");
    EXPECT_EQ(get_int_value(*document, "<< /FirstChar 17 0 R >>", "/FirstChar", -1), 612);
    // Object 14 only leads back to itself through 15, so the cycle yields the default -1.
    EXPECT_EQ(get_int_value(*document, "<< /FirstChar 14 0 R >>", "/FirstChar", -1), -1);
    // Every form of a reference the reader takes, and none it does not: a generation above
    // 65535, like object 0 or a negative number, names no object (the value is null, no number).
    for (const char* written : {"+17 0 R", "17 +0 R", "00000000017 0 R", "17 %c\n0 R"}) {
        const std::string text = std::string("<< /FirstChar ") + written + " >>";
        EXPECT_EQ(get_int_value(*document, text, "/FirstChar", -1), 612) << written;
    }
    // "17 0R" is the number 17 and a keyword: no reference either.
    const std::pair<const char*, int32_t> not_references[] = {
        {"17 65536 R", -1}, {"-17 0 R", -1}, {"0 0 R", -1}, {"17 0R", 17}};
    for (const auto& [written, value] : not_references) {
        const std::string text = std::string("<< /FirstChar ") + written + " >>";
        EXPECT_EQ(get_int_value(*document, text, "/FirstChar", -1), value) << written;
    }
    // A name where a number is expected (16) gives the default of 1000, while the number behind
    // reference 17 gives 612.
    EXPECT_DOUBLE_EQ(get_number_value(*document, "<< /DW 17 0 R >>", "/DW", 1000), 612);
    EXPECT_DOUBLE_EQ(get_number_value(*document, "<< /DW 16 0 R >>", "/DW", 1000), 1000);
    std::string dict = "unchanged";
    EXPECT_TRUE(get_dict_value(*document, "<< /Font 18 0 R >>", "/Font", dict));
    EXPECT_EQ(dict, "<< /F1 5 0 R >>");
    EXPECT_TRUE(get_dict_value(*document, "<< /Font << /F2 6 0 R >> >>", "/Font", dict));
    EXPECT_EQ(dict, "<< /F2 6 0 R >>");
    // Reset so the failing lookup below can be seen not to write dict; object 9 is an array, not a
    // dictionary.
    dict = "unchanged";
    EXPECT_FALSE(get_dict_value(*document, "<< /Font 9 0 R >>", "/Font", dict));
    EXPECT_EQ(dict, "unchanged");
}

}  // namespace
