// The page JSON writer against the JSON library's own dump of the same document tree, byte for
// byte, on real many-page documents: every page without characters, and with characters and
// the reading-order sort on a spread of pages. The documents are those that
// scripts/fetch_bench_pdfs.sh puts into build/bench-data/pdfs (or the folder named by
// CORVANE_BENCH_PDFS), plus the repository's sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/page_extraction.h"
#include "content/page_json.h"
#include "core/document_open.h"

namespace {

using namespace CorExtract;

// Pages compared with characters: every this-many-th page, which keeps the library's slow tree
// building to a few seconds while still covering every kind of page in a long manual.
constexpr int32_t kCharsPageStride = 9;
// The pages of every document are compared in this many tests, each taking every this-many-th
// page from its own first one, so that they run side by side.
constexpr int32_t kPageShards = 4;

std::vector<std::string> real_documents() {
    std::vector<std::string> files = {std::string(CORVANE_SOURCE_ROOT) + "/samples/sample.pdf"};
    const char* folder = std::getenv("CORVANE_BENCH_PDFS");
    const std::filesystem::path root =
        folder ? std::filesystem::path(folder) : std::filesystem::path(CORVANE_SOURCE_ROOT) / "build/bench-data/pdfs";
    std::error_code error;
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.path().extension() == ".pdf") found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return files;
}

class PageJsonDocuments : public testing::TestWithParam<int32_t> {};

TEST_P(PageJsonDocuments, WriterMatchesTheLibraryDump) {
    const std::vector<std::string> files = real_documents();
    if (files.size() < 2) {
        GTEST_SKIP() << "no benchmark documents: run scripts/fetch_bench_pdfs.sh";
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::shared_ptr<CorPdfDocument> document = open_document_from_path(file);
        ASSERT_TRUE(document);
        const int32_t pages = static_cast<int32_t>(count_pages(*document));
        for (int32_t page = GetParam(); page < pages; page += kPageShards) {
            const CorPageLayout layout = extract_page_layout(document, page);
            const bool with_chars = page % kCharsPageStride == 0;
            ASSERT_EQ(page_json_text(layout, page, false, false), build_page_json(layout, page, false, false).dump())
                << "page " << page;
            if (with_chars) {
                ASSERT_EQ(page_json_text(layout, page, true, true), build_page_json(layout, page, true, true).dump())
                    << "page " << page << " with characters";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PageShards, PageJsonDocuments, testing::Range(0, kPageShards));

}  // namespace
