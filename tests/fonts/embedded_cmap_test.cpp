#include "fonts/embedded_cmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "core/document_open.h"
#include "fonts/predefined_codespaces.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace CorExtract {
namespace {

// CMap streams 20, 21, ... each naming the next with /UseCMap (the last names `last_base`), each
// with a one-byte codespace and code 0x01 + k (no code of 90ms-RKSJ-H) mapped to CID 700 + k of its own.
std::shared_ptr<CorPdfDocument> open_chain(int length, const std::string& last_base,
                                           const std::string& first_data = "") {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (int k = 0; k < length; ++k) {
        const std::string base = k + 1 < length ? std::to_string(21 + k) + " 0 R" : last_base;
        char code[16];
        std::snprintf(code, sizeof code, "<%02X>", 0x01 + k);
        const std::string own = "1 begincodespacerange <00> <80> endcodespacerange 1 begincidchar " +
                                std::string(code) + " " + std::to_string(700 + k) + " endcidchar";
        builder.add_stream(20 + k, "/Type /CMap /UseCMap " + base, k == 0 ? first_data + own : own);
    }
    return open_document_from_bytes(CorTest::to_bytes(builder.build_classic("/Root 1 0 R")));
}

bool has_range(const CorCodeSpaceRanges& ranges, int32_t byte_count, uint32_t low, uint32_t high) {
    for (const CorCodeSpaceRange& range : ranges) {
        if (range.byte_count == byte_count && range.low == low && range.high == high) return true;
    }
    return false;
}

// The codespaces and the CIDs come from one walk of the chain: a chain the walk follows gives
// the predefined base's two-byte ranges and its two-byte codes together, one it does not follow
// (too long, or a loop) gives neither, and each stream's own entries lie over those of its bases.
TEST(ReadEmbeddedCMap, CodespacesAndCidsComeFromTheSameBases) {
    const struct {
        const char* name;
        int length;
        std::string last_base;
        std::string first_data;
        bool reaches_base;
    } cases[] = {
        {"one stream", 1, "/90ms-RKSJ-H", "", true},
        {"a chain within the bound", kMaxEmbeddedCMapBaseDepth + 1, "/90ms-RKSJ-H", "", true},
        {"a chain past the bound", kMaxEmbeddedCMapBaseDepth + 2, "/90ms-RKSJ-H", "", false},
        {"a loop of streams", 3, "20 0 R", "", false},
        {"usecmap in the data over the dictionary's stream", 3, "20 0 R", "/90ms-RKSJ-H usecmap ", true},
        {"an unknown usecmap name leaves the dictionary's", 1, "/90ms-RKSJ-H", "/NoSuch-H usecmap ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = open_chain(c.length, c.last_base, c.first_data);
        const auto cmap = read_embedded_cmap(*document, 20);
        ASSERT_NE(cmap, nullptr);
        EXPECT_TRUE(has_range(cmap->codespaces, 1, 0x00, 0x80));
        EXPECT_EQ(has_range(cmap->codespaces, 2, 0x8140, 0x9FFC), c.reaches_base);
        EXPECT_EQ(cmap->cids.contains(0x93FA), c.reaches_base);  // 日 in 90ms-RKSJ-H
        if (c.reaches_base) {
            EXPECT_EQ(cid_of_code(cmap->cids, 0x93FA), 3284);
        }
        EXPECT_EQ(cid_of_code(cmap->cids, 0x01), 700);
        // A usecmap in the data decides the base: the streams named in the dictionary add nothing.
        const int own_entries = c.first_data.starts_with("/90ms") ? 1 : std::min(c.length, kMaxEmbeddedCMapBaseDepth + 1);
        for (int k = 1; k < c.length; ++k) {
            EXPECT_EQ(cmap->cids.contains(0x01 + k), k < own_entries) << k;
        }
        // Read once per document.
        EXPECT_EQ(read_embedded_cmap(*document, 20), cmap);
    }
}

TEST(ReadEmbeddedCMap, NoStreamNoCMap) {
    auto document = open_chain(1, "/90ms-RKSJ-H");
    EXPECT_EQ(read_embedded_cmap(*document, 0), nullptr);
    EXPECT_EQ(read_embedded_cmap(*document, 1), nullptr);   // a dictionary
    EXPECT_EQ(read_embedded_cmap(*document, 99), nullptr);  // no such object
}

}  // namespace
}  // namespace CorExtract
