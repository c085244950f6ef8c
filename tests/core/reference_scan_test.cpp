/*
 * Checks that the walk over object text reports each indirect reference with the dictionary key it
 * stands under, or an empty key for an array item. For keyed references, it also checks that
 * parse_ref reads the same number from the text after the key. A second flag limits the walk to
 * references standing directly in the top array.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/reference_scan.h"

namespace {

using namespace CorExtract;
using namespace std::string_view_literals;

// Collects each callback as a (number, key) pair in the order the walk reports them, so that tests
// compare whole sequences.
std::vector<std::pair<int32_t, std::string>> scanned(std::string_view text, bool array_items_only = false) {
    std::vector<std::pair<int32_t, std::string>> found;
    scan_references(
        text, [&found](int32_t number, std::string_view key) { found.emplace_back(number, std::string(key)); },
        array_items_only);
    return found;
}

// The walk finds a reference exactly where the object reader reads one: every form the reader
// follows, none it does not.
TEST(ScanReferences, FindsWhatTheReaderReads) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<int32_t, std::string>> expected;
    };
    // The walk skips generations above 65535, object 0, negative numbers, and numbers past the
    // 32-bit range. It also skips references written inside literal or hex strings and after a
    // comment sign.
    const Case cases[] = {
        {"<< /Contents 20 0 R >>", {{20, "Contents"}}},
        {"<< /Contents +20 0 R >>", {{20, "Contents"}}},
        {"<< /Contents 20 +0 R >>", {{20, "Contents"}}},
        {"<< /Contents 00000000020 0 R >>", {{20, "Contents"}}},
        {"<< /Contents 20 % note\n 0 R >>", {{20, "Contents"}}},
        {"<< /Contents % note\n20 0 R >>", {{20, "Contents"}}},
        {"[1 2 0 R 3 4 5 0 R]", {{2, ""}, {5, ""}}},
        {"<< /A 4 65536 R /B 5 65535 R /C 0 0 R /D -3 0 R /E 4294967316 0 R >>", {{5, "B"}}},
        {"<< /A 20 0R /B 21 0 Rx /C 5+0 R /D 1.0 0 R >>", {}},
        {"<< /A (7 0 R) /B <37> /C 8 0 R >>", {{8, "C"}}},
        {"<< /A 20\0 0\0R >>"sv, {{20, "A"}}},  // NUL is white space
        {"% 9 0 R\n[/X 10 0 R]", {{10, "X"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanned(c.text), c.expected) << c.text;
        // The reader of one value agrees on each of them.
        for (const auto& [number, key] : c.expected) {
            // Array items carry no key, so there is no key text to search for.
            if (key.empty()) continue;
            const size_t at = c.text.find("/" + key + " ");
            ASSERT_NE(at, std::string_view::npos) << c.text;
            int32_t read = 0;
            int32_t generation = 0;
            // Skipping the '/', the key and one space leaves the value; for "/Contents " that is 8
            // + 2 characters.
            EXPECT_TRUE(parse_ref(c.text.substr(at + key.size() + 2), read, generation)) << c.text;
            EXPECT_EQ(read, number) << c.text;
        }
    }
}

TEST(ScanReferences, ArrayItemsOnly) {
    // The nested array, the dictionary inside the array and the reference after it are all
    // skipped, which leaves 5 and 8.
    EXPECT_EQ(scanned("[+5 0 R [6 0 R] << /A 7 0 R >> 8 +0 R] 9 0 R", true),
              (std::vector<std::pair<int32_t, std::string>>{{5, ""}, {8, ""}}));
}

}  // namespace
