#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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

TEST(DocumentFromPath, ReadsAFileWithANonAsciiNameIntoPrivateMemory) {
    TempDir dir;
    std::string pdf = CorTest::make_simple_document(2).build_classic("/Root 1 0 R");
    fs::path file = dir.write("d\xC3\xA9j\xC3\xA0 vu \xE6\x96\x87.pdf", pdf);
    auto document = open_document_from_path(file.string());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->data, document->file_bytes.bytes);
    EXPECT_EQ(document->data_size, pdf.size());
    EXPECT_EQ(count_pages(*document), 2);
}

TEST(DocumentFromPath, WhatCannotBeOpenedGivesNoDocumentAndSaysWhy) {
    TempDir dir;
    // A directory or a FIFO is not a file to read; opening must neither throw nor block.
    fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path loop = dir.path / "loop.pdf";
    fs::create_symlink(loop, loop);
    const fs::path file = dir.write("file.pdf", "%PDF-1.4\n");
    const struct {
        std::string path;
        std::string failure;
    } cases[] = {
        {(dir.path / "missing.pdf").string(), "the file does not exist"},
        {(file / "inside.pdf").string(), "the file does not exist"},  // a part of the path is no folder
        {"", "no path was given"},
        {dir.path.string(), "the path is a folder"},
        {fifo.string(), "the path names no regular file"},
        {loop.string(), "the file cannot be read: " + std::string(std::strerror(ELOOP))},
    };
    for (const auto& c : cases) {
        std::string failure;
        EXPECT_FALSE(open_document_from_path(c.path, &failure)) << c.path;
        EXPECT_EQ(failure, c.failure) << c.path;
        EXPECT_FALSE(open_document_from_path(c.path)) << c.path;
    }
    std::string failure = "unchanged";
    EXPECT_TRUE(open_document_from_path(file.string(), &failure));
    EXPECT_EQ(failure, "unchanged");
}

TEST(DocumentFromPath, EmptyFileIsADocumentWithoutPages) {
    TempDir dir;
    auto document = open_document_from_path(dir.write("empty.pdf", "").string());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->data_size, 0u);
    EXPECT_EQ(count_pages(*document), 0);
}

// Whatever happens to the file after opening, the document reads the bytes it opened: a file
// replaced by a rename, truncated or rewritten in place (a mapping of it would fault on the
// pages a truncation removed).
TEST(DocumentFromPath, ReadsTheBytesItOpenedWhateverHappensToTheFile) {
    struct Case {
        const char* name;
        void (*change)(const fs::path& file, const fs::path& folder);
    };
    const Case cases[] = {
        {"replaced by a rename",
         [](const fs::path& file, const fs::path& folder) {
             std::ofstream(folder / "new.pdf", std::ios::binary) << "not a pdf";
             fs::rename(folder / "new.pdf", file);
         }},
        {"truncated to nothing", [](const fs::path& file, const fs::path&) { fs::resize_file(file, 0); }},
        {"rewritten in place, shorter",
         [](const fs::path& file, const fs::path&) { std::ofstream(file, std::ios::binary) << "%PDF-1.4\n"; }},
        {"rewritten in place, same size",
         [](const fs::path& file, const fs::path&) {
             const auto size = fs::file_size(file);
             std::ofstream(file, std::ios::binary) << std::string(size, 'x');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A long comment first puts the objects beyond the first memory pages of the file.
        CorTest::PdfBuilder builder = CorTest::make_simple_document(2);
        builder.header += "%" + std::string(64 * 1024, 'x') + "\n";
        std::string pdf = builder.build_classic("/Root 1 0 R");
        fs::path file = dir.write("changing.pdf", pdf);
        auto document = open_document_from_path(file.string());
        ASSERT_TRUE(document);
        c.change(file, dir.path);
        EXPECT_EQ(count_pages(*document), 2);
        EXPECT_EQ(read_page_boxes(*document, 1).media_box[2], 612);
        EXPECT_EQ(std::string(document_bytes(*document)), pdf);
    }
}

// The identity a whole-file read reports says whether the path still names the bytes read: it
// is the file's own while the file stays as it was, and none (matching no file) when the file
// was modified too recently for a later change to show in its times.
TEST(FileAccess, WholeFileReadReportsTheIdentityOfAFileThatCannotChangeUnseen) {
    TempDir dir;
    fs::path file = dir.write("identity.pdf", "%PDF-1.4\n");
    CorPlatform::FileBytes bytes;
    CorPlatform::FileIdentity identity;
    ASSERT_TRUE(CorPlatform::read_whole_file(file.c_str(), bytes, &identity));
    ASSERT_EQ(bytes.size, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.bytes), 9), "%PDF-1.4\n");
    EXPECT_EQ(identity, CorPlatform::FileIdentity{});

    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
    ASSERT_TRUE(CorPlatform::read_whole_file(file.c_str(), bytes, &identity));
    CorPlatform::FileIdentity now;
    ASSERT_TRUE(CorPlatform::query_file_identity(file.c_str(), now));
    EXPECT_EQ(identity, now);
    EXPECT_NE(identity, CorPlatform::FileIdentity{});

    std::ofstream(file, std::ios::binary) << "%PDF-1.5\n";
    ASSERT_TRUE(CorPlatform::query_file_identity(file.c_str(), now));
    EXPECT_NE(identity, now);
    EXPECT_FALSE(CorPlatform::read_whole_file((dir.path / "missing.pdf").c_str(), bytes, &identity));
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

}  // namespace
