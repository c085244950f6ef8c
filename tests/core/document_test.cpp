#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/document.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
namespace fs = std::filesystem;

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("corvane_doc_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
    fs::path write(const std::string& name, const std::string& bytes) const {
        fs::path file = path / fs::path(name);
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

TEST(DocumentFromPath, OpensAndMapsAFileWithANonAsciiName) {
    TempDir dir;
    std::string pdf = CorTest::make_simple_document(2).build_classic("/Root 1 0 R");
    fs::path file = dir.write("d\xC3\xA9j\xC3\xA0 vu \xE6\x96\x87.pdf", pdf);
    auto document = open_document_from_path(file.string());
    ASSERT_TRUE(document);
    EXPECT_NE(document->mapped.view, nullptr);
    EXPECT_EQ(document->data, document->mapped.view);
    EXPECT_EQ(document->data_size, pdf.size());
    EXPECT_EQ(count_pages(*document), 2);
}

TEST(DocumentFromPath, WhatCannotBeOpenedGivesNoDocument) {
    TempDir dir;
    EXPECT_FALSE(open_document_from_path((dir.path / "missing.pdf").string()));
    EXPECT_FALSE(open_document_from_path(""));
    // A directory or a FIFO is not a file to read; opening must neither throw nor block.
    EXPECT_FALSE(open_document_from_path(dir.path.string()));
    fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(open_document_from_path(fifo.string()));
}

TEST(DocumentFromPath, EmptyFileIsADocumentWithoutPages) {
    TempDir dir;
    auto document = open_document_from_path(dir.write("empty.pdf", "").string());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->data_size, 0u);
    EXPECT_EQ(document->mapped.view, nullptr);
    EXPECT_EQ(count_pages(*document), 0);
}

TEST(DocumentFromPath, MappingOutlivesTheFileBeingReplaced) {
    TempDir dir;
    std::string pdf = CorTest::make_simple_document(1).build_classic("/Root 1 0 R");
    fs::path file = dir.write("replace.pdf", pdf);
    auto document = open_document_from_path(file.string());
    ASSERT_TRUE(document);
    // Writers replace files by renaming a new one over them; the mapped bytes stay intact.
    fs::path replacement = dir.write("new.pdf", "not a pdf");
    fs::rename(replacement, file);
    EXPECT_EQ(count_pages(*document), 1);
    EXPECT_EQ(read_page_boxes(*document, 0).media_box[2], 612);
}

TEST(DocumentFromBytes, KeepsAPrivateCopy) {
    std::vector<uint8_t> bytes = CorTest::to_bytes(CorTest::make_simple_document(3).build_classic("/Root 1 0 R"));
    auto document = open_document_from_bytes(bytes);
    std::fill(bytes.begin(), bytes.end(), 'x');
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(count_pages(*document), 3);
    EXPECT_EQ(document->data, document->owned_bytes.data());
}

TEST(DocumentFromBytes, EmptyInputIsADocumentWithoutPages) {
    auto document = open_document_from_bytes({});
    ASSERT_TRUE(document);
    EXPECT_EQ(count_pages(*document), 0);
}

TEST(MappedFile, MoveLeavesTheSourceEmpty) {
    TempDir dir;
    fs::path file = dir.write("m.pdf", "%PDF-1.4\n");
    CorMappedFile source;
    map_file_readonly(source, file.c_str());
    ASSERT_NE(source.view, nullptr);
    CorMappedFile target(std::move(source));
    EXPECT_EQ(source.view, nullptr);
    EXPECT_EQ(source.size, 0u);
    EXPECT_EQ(source.file, CorPlatform::kInvalidFileHandle);
    EXPECT_EQ(target.size, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.view), 9), "%PDF-1.4\n");
}

}  // namespace
