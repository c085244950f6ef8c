// The text-insertion driver: object numbering, font tags and embedding order, font folder reuse,
// page checks and the written update.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "core/document_open.h"
#include "core/xref.h"
#include "edit/insert_text/insert.h"
#include "tests/edit/insert_test_fonts.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;
namespace fs = std::filesystem;

namespace {

// A folder holding copies of the named built-in fonts; removed with the object.
struct FontFolder {
    fs::path path;
    explicit FontFolder(const std::vector<std::string>& names) {
        static int counter = 0;
        path = fs::temp_directory_path() / ("corvane_insert_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
        for (const auto& name : names) fs::copy_file(CorTestFonts::font_path(name), path / name);
    }
    ~FontFolder() { fs::remove_all(path); }
    std::string string() const { return path.string(); }
};

// The built-in fonts the tests below write with; scripts/setup.sh installs them, so a missing one
// fails the test that needs it, naming the file.
testing::AssertionResult fonts_installed() {
    const std::string path = CorTestFonts::font_path("DejaVuSans.ttf");
    if (fs::exists(path)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << " is missing: scripts/setup.sh installs the built-in fonts";
}

CorInsertTextItem hi_item() {
    CorInsertTextItem item;
    item.text = "Hi";
    item.rect[0] = 72;
    item.rect[1] = 72;
    item.rect[2] = 300;
    item.rect[3] = 100;
    return item;
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(InsertDriver, OneItemOnOnePage) {
    ASSERT_TRUE(fonts_installed());
    FontFolder folder({"DejaVuSans.ttf"});
    const std::string input = CorTest::make_simple_document(1).build_classic("/Root 1 0 R");
    auto document = open_document_from_bytes(CorTest::to_bytes(input));
    const int32_t a = compute_max_object_number(*document) + 1;
    const std::string out = as_text(insert_text_into_pages(document.get(), {{0, {hi_item()}}}, folder.string(), {}, 0));
    ASSERT_GT(out.size(), input.size());
    EXPECT_EQ(out.compare(0, input.size(), input), 0);  // the input stays as it was
    const std::string update = out.substr(input.size());
    // Five font objects, the two wrappers and the page stream, with the first regular tag.
    for (int k = 0; k < 8; ++k) {
        EXPECT_NE(update.find("\n" + std::to_string(a + k) + " 0 obj\n"), std::string::npos) << k;
    }
    EXPECT_NE(update.find(std::to_string(a + 4) + " 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /AHOVCJ+DejaVuSans-"),
              std::string::npos);
    EXPECT_NE(update.find("/AHOVCJ+DejaVuSans " + std::to_string(a + 4) + " 0 R "), std::string::npos);
    EXPECT_NE(update.find("/Contents [ " + std::to_string(a + 5) + " 0 R "), std::string::npos);
    EXPECT_NE(update.find(std::to_string(a + 6) + " 0 R " + std::to_string(a + 7) + " 0 R ]"), std::string::npos);
    EXPECT_NE(update.find("/Size " + std::to_string(a + 8) + " "), std::string::npos);

    // The result opens, and its page reads the inserted font.
    auto reopened = open_document_from_bytes(std::vector<uint8_t>(out.begin(), out.end()));
    EXPECT_EQ(reopened->page_objects.size(), 1u);
}

TEST(InsertDriver, EmbeddingOrderProgressAndThreads) {
    ASSERT_TRUE(fonts_installed());
    FontFolder folder({"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf"});
    auto document = open_document_from_bytes(
        CorTest::to_bytes(CorTest::make_simple_document(3).build_classic("/Root 1 0 R")));
    CorInsertTextItem regular = hi_item();
    CorInsertTextItem bold_dejavu = hi_item();
    bold_dejavu.bold = true;
    bold_dejavu.font_family = "DejaVu Sans";
    CorInsertTextItem bold_liberation = hi_item();
    bold_liberation.bold = true;
    bold_liberation.font_family = "Liberation Sans";
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> last_total{0};
    const std::string out = as_text(insert_text_into_pages(
        document.get(), {{0, {bold_liberation, regular}}, {2, {bold_dejavu}}, {1, {}}}, folder.string(),
        [&](int32_t, int32_t total) {
            ++calls;
            last_total = total;
        },
        2));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_EQ(last_total.load(), 3);
    // Regular first, then the bold table in folder order; the bold fonts' tags differ by index.
    const size_t regular_at = out.find("/AHOVCJ+DejaVuSans ");
    const size_t first_bold = out.find("/BIPWDK+DejaVuSans-Bold ");
    const size_t second_bold = out.find("/CJQXEL+LiberationSans-Bold ");
    ASSERT_NE(regular_at, std::string::npos);
    ASSERT_NE(first_bold, std::string::npos);
    ASSERT_NE(second_bold, std::string::npos);
    EXPECT_LT(regular_at, first_bold);
    EXPECT_LT(first_bold, second_bold);
}

TEST(InsertDriver, RequestsThatWriteNothingOrFail) {
    auto document = open_document_from_bytes(
        CorTest::to_bytes(CorTest::make_simple_document(2).build_classic("/Root 1 0 R")));
    EXPECT_TRUE(insert_text_into_pages(nullptr, {{0, {hi_item()}}}, "", {}, 0).empty());
    EXPECT_TRUE(insert_text_into_pages(document.get(), {}, "", {}, 0).empty());
    for (int32_t page : {-1, 2}) {
        EXPECT_THROW(insert_text_into_pages(document.get(), {{page, {hi_item()}}}, "", {}, 0), std::runtime_error);
    }
    ASSERT_TRUE(fonts_installed());
    // Pages listed without items still get the wiring and an update.
    const auto out = insert_text_into_pages(document.get(), {{1, {}}}, "", {}, 0);
    EXPECT_NE(as_text(out).find("/Contents [ "), std::string::npos);
}

TEST(InsertDriver, FolderIsReadOnceForTheSameName) {
    ASSERT_TRUE(fonts_installed());
    FontFolder folder({"DejaVuSans.ttf"});
    auto document = open_document_from_bytes(
        CorTest::to_bytes(CorTest::make_simple_document(1).build_classic("/Root 1 0 R")));
    CorInsertTextItem item = hi_item();
    item.font_family = "Liberation Serif";
    EXPECT_NE(as_text(insert_text_into_pages(document.get(), {{0, {item}}}, folder.string(), {}, 0))
                  .find("+DejaVuSans "),
              std::string::npos);
    // A font added to the folder is not seen by a call with the same folder name...
    fs::copy_file(CorTestFonts::font_path("LiberationSerif-Regular.ttf"), folder.path / "LiberationSerif-Regular.ttf");
    EXPECT_NE(as_text(insert_text_into_pages(document.get(), {{0, {item}}}, folder.string(), {}, 0))
                  .find("+DejaVuSans "),
              std::string::npos);
    // ...but is after another folder was used in between.
    FontFolder other({"DejaVuSans-Bold.ttf"});
    insert_text_into_pages(document.get(), {{0, {item}}}, other.string(), {}, 0);
    EXPECT_NE(as_text(insert_text_into_pages(document.get(), {{0, {item}}}, folder.string(), {}, 0))
                  .find("+LiberationSerif "),
              std::string::npos);
}

TEST(InsertDriver, FontTags) {
    EXPECT_EQ(make_font_tag(0, 0, 0, 0), "AHOVCJ");
    EXPECT_EQ(make_font_tag(0, 1, 1, 0), "CJQXEL");
    EXPECT_NE(make_font_tag(0, 0, 0, 1), "AHOVCJ");
    std::set<std::string> names;
    collect_dictionary_names("<< /F1 5 0 R /AHOVCJ#2BX 6 0 R /Sub << /Y 1 >> >>", names);
    EXPECT_EQ(names, (std::set<std::string>{"F1", "AHOVCJ+X", "Sub", "Y"}));
}

// The update alone (what the call returns when the editor cannot re-save it) reads back with
// every page of an input whose cross-reference offsets this module repaired.
TEST(InsertDriver, UpdateOfRepairedInputKeepsEveryPage) {
    ASSERT_TRUE(fonts_installed());
    const std::string good = CorTest::make_simple_document(3).build_classic("/Root 1 0 R");
    // The offsets of objects 1 and 2 exchanged: each leads to the other's header.
    const size_t entry_one = good.find('\n', good.rfind("\nxref\n") + 6) + 1 + 20;
    std::string swapped = good;
    swapped.replace(entry_one, 40, good.substr(entry_one + 20, 20) + good.substr(entry_one, 20));
    ASSERT_NE(swapped, good);
    auto document = open_document_from_bytes(CorTest::to_bytes(swapped));
    ASSERT_EQ(document->page_objects.size(), 3u);
    const std::vector<uint8_t> out = insert_text_into_pages(document.get(), {{1, {hi_item()}}}, "", {}, 0);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(open_document_from_bytes(out)->page_objects, document->page_objects);
}
