/*
 * Checks that the array lookup finds a key's array written inline or through an object reference,
 * and that the reference-array lookup gives object numbers from an inline array, a referenced
 * array or a single reference. Each table row runs against the one small document built by
 * lookup_document.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/array_lookup.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;

// Object 9 is a referenced array, 10 a dictionary holding an array, 11 an array of references and
// 12 a lone page dictionary; the rows below expect 10 to give [1 2] and 12 to give just {12}.
std::shared_ptr<CorPdfDocument> lookup_document() {
    CorTest::PdfBuilder builder;
    builder.add(9, "[0 0 595 842]");
    builder.add(10, "<< /A [1 2] >>");
    builder.add(11, "[3 0 R 4 0 R]");
    builder.add(12, "<< /Type /Page >>");
    return CorTest::open_text(builder.build_classic(""));
}

TEST(GetArrayValue, InlineOrThroughAReference) {
    auto document = lookup_document();
    struct Case {
        std::string text;
        bool found;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"<< /MediaBox [0 0 612 792] >>", true, "[0 0 612 792]"},
        {"<< /MediaBox 9 0 R >>", true, "[0 0 595 842]"},
        {"<< /MediaBox 10 0 R >>", true, "[1 2]"},
        {"<< /MediaBox 99 0 R >>", false, "unchanged"},
        {"<< /W [1 [500 600]] >>", true, "[1 [500 600]]"},
        {"<< /MediaBox [0 0 612 792 >>", false, "unchanged"},
        {"<< /Other 1 >>", false, "unchanged"},
    };
    for (const Case& test : cases) {
        // out starts as a marker, so a row that finds nothing can show the output was left
        // untouched.
        std::string out = "unchanged";
        // Only the nested-array row uses /W; every other row asks for /MediaBox, so /Other 1 tests
        // an absent key.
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
    std::vector<Case> cases = {
        {"<< /Kids [3 0 R 4 0 R] >>", "/Kids", {3, 4}},
        {"<< /Kids [] >>", "/Kids", {}},
        {"<< /Kids 11 0 R >>", "/Kids", {3, 4}},
        {"<< /Kids 12 0 R >>", "/Kids", {12}},
        {"<< /Contents [5 0 R 6 0 R] /Annots [7 0 R] >>", "/Contents", {5, 6}},
        {"<< /DescendantFonts 0 0 R >>", "/DescendantFonts", {}},
        {"<< /Kids null >>", "/Kids", {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(get_ref_array_value(*document, test.text, test.key), test.expected) << test.text;
    }
}

}  // namespace
