#include "pdf_syntax/object_header_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace CorSyntax {
namespace {

using namespace std::string_literals;

struct Found {
    int32_t number;
    int32_t generation;
    size_t offset;
    bool starts_line;
    bool operator==(const Found&) const = default;
};

std::vector<Found> scan(std::string_view bytes) {
    std::vector<Found> found;
    ObjectHeader header;
    for (size_t from = 0; next_object_header(bytes, from, header);) {
        EXPECT_EQ(bytes.substr(header.keyword, 3), "obj") << bytes;
        found.push_back({header.number, header.generation, header.offset, header.starts_line});
    }
    return found;
}

std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "{" << f.number << " " << f.generation << " @" << f.offset << (f.starts_line ? " line" : "") << "}";
}

// What counts as a header, the same for the engine and the MuPDF layer; where other readers
// disagree, the comment says which ones take the header.
TEST(ObjectHeaderScan, WhatCountsAsAHeader) {
    struct Case {
        std::string bytes;
        std::vector<Found> expected;
    };
    const Case cases[] = {
        {"1 0 obj", {{1, 0, 0, true}}},
        {"%PDF\n12  3 obj<<>>", {{12, 3, 5, true}}},
        {"x\n4 0 obj/Name", {{4, 0, 2, true}}},
        {"x\n4 0 obj(", {{4, 0, 2, true}}},
        {"x\r4\r\n0\nobj\n", {{4, 0, 2, true}}},         // line ends between the parts
        {"x\n \t\f4 0 obj\n", {{4, 0, 5, true}}},         // indented by spaces, tabs and form feeds
        {"x\n\0" "4 0 obj\n"s, {{4, 0, 3, false}}},       // after a NUL: a header, not a line's
        {"endobj 5 0 obj", {{5, 0, 7, false}}},
        {"<<>>5 0 obj", {{5, 0, 4, false}}},
        {"00000000004 000000000000 obj", {{4, 0, 0, true}}},  // leading zeros: qpdf, mutool, pdftotext
        {"2147483647 65535 obj", {{2147483647, 65535, 0, true}}},
        // No header: another token's tail, a sign, a keyword that goes on, a number out of range.
        {"x5 0 obj", {}},
        {"+5 0 obj", {}},
        {"-5 0 obj", {}},
        {"5 -0 obj", {}},
        {"5 0 objx", {}},
        {"5 0 obj5", {}},
        {"5 0 endobj", {}},
        {"5 obj", {}},
        {"5 0obj", {}},
        {"5 0 R obj", {}},
        {"0 0 obj", {}},
        {"2147483648 0 obj", {}},
        {"4294967300 0 obj", {}},  // no wrapping onto object 4 (pdftotext and qpdf take none)
        {"4 65536 obj", {}},       // no reader takes object 4 from it
        {"4 4294967297 obj", {}},
        // VT is no PDF white space; a NUL inside a header ends the engine's reading of it, and
        // pdftotext takes no such header.
        {"\v4 0 obj", {}},
        {"4\v0 obj", {}},
        {"4\0" "0 obj"s, {}},
        {"4 0\0obj"s, {}},
    };
    for (const Case& test : cases) EXPECT_EQ(scan(test.bytes), test.expected) << test.bytes;
}

TEST(ObjectHeaderScan, AHeaderFitsTheReadersWindow) {
    // "obj" at most kHeaderSearchWindow bytes after the first digit, however the length is made.
    const auto gap = [](size_t spaces) { return "4" + std::string(spaces, ' ') + "0 obj"; };
    EXPECT_EQ(scan(gap(kHeaderSearchWindow - 3)), (std::vector<Found>{{4, 0, 0, true}}));
    EXPECT_EQ(scan(gap(kHeaderSearchWindow - 2)), std::vector<Found>{});
    const auto zeros = [](size_t count) { return std::string(count, '0') + "4 0 obj"; };
    EXPECT_EQ(scan(zeros(kHeaderSearchWindow - 4)), (std::vector<Found>{{4, 0, 0, true}}));
    EXPECT_EQ(scan(zeros(kHeaderSearchWindow - 3)), std::vector<Found>{});
    // Indentation is no part of the header: a long one still begins the line.
    const std::string indented = "x\n" + std::string(300, ' ') + "4 0 obj";
    EXPECT_EQ(scan(indented), (std::vector<Found>{{4, 0, 302, true}}));
}

TEST(ObjectHeaderScan, FindsEveryHeaderInFileOrderAndTheirLines) {
    const std::string bytes = "%PDF-1.4\n1 0 obj\n<<>>\nendobj 2 0 obj 1 endobj\n  3 1 obj\n(4 0 obj) endobj\nx 5 0 obj";
    ObjectHeader header;
    size_t from = 0;
    ASSERT_TRUE(next_object_header(bytes, from, header));
    EXPECT_EQ(header.keyword, bytes.find("obj"));
    EXPECT_EQ(from, header.keyword + 3);
    EXPECT_EQ(header.line_start, 9u);
    EXPECT_EQ(scan(bytes), (std::vector<Found>{{1, 0, 9, true},
                                               {2, 0, 29, false},
                                               {3, 1, 48, true},
                                               {4, 0, 57, false},
                                               {5, 0, 75, false}}));
    // Indentation ends at the first byte that is no space, tab or form feed.
    ASSERT_TRUE(next_object_header(bytes, from = bytes.find("2 0 obj"), header));
    EXPECT_EQ(header.line_start, bytes.find(" 2 0 obj"));
    ASSERT_TRUE(next_object_header(bytes, from = bytes.find("3 1 obj"), header));
    EXPECT_EQ(header.line_start, bytes.find("  3 1 obj"));
    EXPECT_FALSE(next_object_header(bytes, from = bytes.size(), header));
    EXPECT_FALSE(next_object_header("", from = 0, header));
}

TEST(ObjectHeaderScan, LongRunsAreReadOnce) {
    // A long number or a long run of white space before many keywords: each keyword reads back
    // no further than a header reaches, so the scan stays linear. It looks at every byte once
    // going forward, reads back the few bytes of " 0 " before each keyword (a number running
    // past them ends the read at once), and the indentation of the one header once.
    constexpr size_t kRun = size_t{1} << 20;
    constexpr size_t kKeywords = 200002;
    std::string bytes = std::string(kRun, '7') + " 0 obj";
    for (size_t i = 2; i < kKeywords; ++i) bytes += " 0 obj";
    bytes += "\n" + std::string(kRun, ' ') + "9 0 obj";
    EXPECT_EQ(scan(bytes), (std::vector<Found>{{9, 0, bytes.size() - 7, true}}));
    size_t steps = 0;
    ObjectHeader header;
    size_t headers = 0;
    for (size_t from = 0; next_object_header(bytes, from, header, steps);) ++headers;
    EXPECT_EQ(headers, 1u);
    EXPECT_LE(steps, bytes.size() + kRun + 8 * kKeywords);
}

}  // namespace
}  // namespace CorSyntax
