// The one listing of a page's content streams that extraction and redaction both read: what a
// /Contents entry names, how often, and where the listing stops or cannot be trusted.
#include "content/page_content_streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "tests/support/pdf_builder.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// One document serves every case: 5 and 6 are streams, 7 is an array of both, 8 an array naming 7,
// 13 and 14 arrays naming each other, 10 an empty stream, 20 a dictionary and 21 a number. Only
// the page's own entries change, and each case fixes the stream list and both flags.
TEST(ListPageContentStreams, WhatTheEntryNames) {
    struct Case {
        const char* name;
        std::string page_entries;  // written into the page dictionary
        std::vector<int32_t> streams;
        bool ambiguous;
        bool bounded;
    };
    // This is seventeen references to 5 followed by one to 6. The expected list keeps sixteen 5s
    // and the 6, with bounded set, so the reference left out is a 5 while the later 6 is still
    // listed.
    std::string seventeen = "[";
    for (int i = 0; i < 17; ++i) seventeen += "5 0 R ";
    seventeen += "6 0 R]";
    std::vector<int32_t> sixteen(16, 5);
    sixteen.push_back(6);
    const std::vector<Case> cases = {
        {"plain reference", "/Contents 5 0 R", {5}, false, false},
        {"inline array", "/Contents [5 0 R 6 0 R]", {5, 6}, false, false},
        {"reference to an array", "/Contents 7 0 R", {5, 6}, false, false},
        {"a repeated stream is listed each time", "/Contents [5 0 R 6 0 R 5 0 R]", {5, 6, 5}, false, false},
        {"arrays nested in the array are passed over", "/Contents [7 0 R 6 0 R]", {6}, false, false},
        {"an array that names arrays draws its streams only", "/Contents 8 0 R", {}, false, false},
        {"a cycle of arrays is not followed", "/Contents 13 0 R", {5}, false, false},
        {"items that are not references are passed over", "/Contents [5 0 R null 6 0 R /N (x]) [5 0 R] << >> 6 0 R]",
         {5, 6, 6}, false, false},
        {"missing objects add nothing", "/Contents [90 0 R 5 0 R 0 0 R]", {5}, false, false},
        {"dictionaries, numbers and empty streams add nothing", "/Contents [20 0 R 21 0 R 10 0 R 6 0 R]", {6}, false,
         false},
        {"no entry", "", {}, false, false},
        {"null entry", "/Contents null", {}, false, false},
        {"a /Contents of a nested dictionary is not the page's", "/PieceInfo << /Contents 6 0 R >> /Contents 5 0 R",
         {5}, false, false},
        {"a stream named past the bound is left out", "/Contents " + seventeen, sixteen, false, true},
        {"entry written twice: the last, as readers take it, not trusted", "/Contents 5 0 R /Contents 6 0 R", {6},
         true, false},
        {"dictionary with a stray byte: the entry, not trusted", "/Junk ) /Contents [6 0 R]", {6}, true, false},
        {"a /Contents inside a string is not the page's", "/T (/Contents 6 0 R) /Contents 5 0 R", {5}, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add(3, "<< /Type /Page /Parent 2 0 R " + test.page_entries + " >>");
        // Both streams have content, unlike object 10, whose zero-length stream is one of the
        // items that add nothing.
        builder.add_stream(5, "", "AAA");
        builder.add_stream(6, "", "BBB");
        builder.add(7, "[5 0 R 6 0 R]");
        builder.add(8, "[7 0 R]");
        builder.add(10, "<< /Length 0 >>\nstream\nendstream");
        builder.add(13, "[5 0 R 14 0 R]");
        builder.add(14, "[13 0 R]");
        builder.add(20, "<< /Kids [5 0 R] >>");
        builder.add(21, "42");
        // The ASSERT stops any case whose page tree did not come out as one page, so each list
        // result concerns object 3.
        auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
        ASSERT_EQ(document->page_objects.size(), 1u);
        // The listing reads object 3's dictionary text itself, which is what the cases with
        // strings, nested dictionaries, repeated keys and stray bytes exercise.
        const CorContentStreamList list =
            list_page_content_streams(*document, load_object_shared(*document, 3)->dict_text);
        EXPECT_EQ(list.streams, test.streams);
        EXPECT_EQ(list.ambiguous_entry, test.ambiguous);
        EXPECT_EQ(list.bounded, test.bounded);
    }
}

TEST(ListPageContentStreams, ChainsOfArraysAreNotFollowed) {
    // Readers draw the streams of one array; a chain of arrays below it draws nothing, however
    // long it is.
    const int chain = 100000;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add(3, "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 10 0 R] >>");
    builder.add_stream(5, "", "AAA");
    builder.add_stream(6, "", "BBB");
    // Each link 10 + i names the next, and only the last, 10 + chain, names stream 6; the page's
    // array names 5 and the first link, 10.
    for (int i = 0; i < chain; ++i) builder.add(10 + i, "[" + std::to_string(11 + i) + " 0 R]");
    builder.add(10 + chain, "[6 0 R]");
    auto document = open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
    const CorContentStreamList list = list_page_content_streams(*document, load_object_shared(*document, 3)->dict_text);
    // Following the chain would add 6, so {5} alone shows the chain was passed over, and
    // complete() shows the list is still taken as whole.
    EXPECT_EQ(list.streams, std::vector<int32_t>{5});
    EXPECT_TRUE(list.complete());
}

}  // namespace
