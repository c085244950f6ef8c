/*
 * Checks parse_page_range against a table of one-based range strings and the zero-based pages each
 * should give. It then checks the kMaxImportedPages cap on how many pages one range may produce.
 * Expected pages are compared only for cases meant to succeed.
 */
#include "fpdf_on_mupdf/page_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CorPdfium {
namespace {

struct RangeCase {
    std::string text;
    int page_count;
    bool ok;
    std::vector<int> pages;
};

TEST(PageRangeTest, ParsesPdfiumRangeSyntax) {
    // Order and repeats are kept: "3,1-2" gives 2, 0, 1 and "1,1" gives 0, 0. A page count of 0
    // refuses even "1".
    const std::vector<RangeCase> cases = {
        {"1", 3, true, {0}},
        {"1,3", 3, true, {0, 2}},
        {" 1 , 3 ", 3, true, {0, 2}},
        {"2-3", 3, true, {1, 2}},
        {"1 - 3", 3, true, {0, 1, 2}},
        {"3,1-2", 3, true, {2, 0, 1}},
        {"1,1", 3, true, {0, 0}},
        {"", 3, false, {}},
        {"  ", 3, false, {}},
        {"0", 3, false, {}},
        {"4", 3, false, {}},
        {"1-4", 3, false, {}},
        {"3-1", 3, false, {}},
        {"1,", 3, false, {}},
        {",1", 3, false, {}},
        {"1,,2", 3, false, {}},
        {"1-", 3, false, {}},
        {"-1", 3, false, {}},
        {"1.5", 3, false, {}},
        {"1 2", 3, false, {}},
        {"a", 3, false, {}},
        {"99999999999", 3, false, {}},
        {"1", 0, false, {}},
    };
    for (const RangeCase& c : cases) {
        std::vector<int> pages;
        EXPECT_EQ(parse_page_range(c.text, c.page_count, pages), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(pages, c.pages) << c.text;
        }
    }
}

TEST(PageRangeTest, RefusesRangesThatImportTooManyPages) {
    const int count = static_cast<int>(kMaxImportedPages);
    std::vector<int> pages;
    // "1-count" gives exactly the cap and passes. Adding ",1" makes one page more, with every page
    // still in range, and the whole range is refused.
    EXPECT_TRUE(parse_page_range("1-" + std::to_string(count), count, pages));
    pages.clear();
    EXPECT_FALSE(parse_page_range("1-" + std::to_string(count) + ",1", count, pages));
}

}  // namespace
}  // namespace CorPdfium
