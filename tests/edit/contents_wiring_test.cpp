// Wiring new text streams into each page's /Contents.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects.h"
#include "edit/insert_text/contents_wiring.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;

TEST(ContentsWiring, EachContentsShape) {
    // 10, 11 and 13 are streams, 12 an array of two of them, 14 a dictionary; 40 is missing.
    auto document = CorTest::open_objects({{10, "stream:|q Q"},
                                            {11, "stream:|q Q"},
                                            {12, "[10 0 R 11 0 R]"},
                                            {13, "stream:|q Q"},
                                            {14, "<< /Length 3 >>"},
                                            {15, "[10 0 R 14 0 R 40 0 R null 13 65536 R 11 0 R]"}});
    std::mutex document_mutex;
    const auto page = [](std::string_view dict) { return "5 0 obj\n" + std::string(dict) + "\nendobj\n"; };
    const struct {
        std::string dict;
        std::string wired;  // empty: the page is left as it is
    } cases[] = {
        {"<< /Contents 13 0 R >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents [12 0 R 13 0 R] >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ] >>"},
        // An array object goes inline into the page, so that other pages sharing it are untouched.
        {"<< /Contents 12 0 R >>", "<< /Contents [ 20 0 R 10 0 R 11 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Type /Page >>", "<< /Type /Page  /Contents 22 0 R >>"},
        // What names no stream draws nothing in any reader: the page draws the new stream alone.
        {"<< /Contents 13 65536 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents 14 0 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents 40 0 R >>", "<< /Contents 22 0 R >>"},
        {"<< /Contents null /Type /Page >>", "<< /Contents 22 0 R /Type /Page >>"},
        {"<< /Contents 13 /Annots 30 0 R >>", "<< /Contents 22 0 R /Annots 30 0 R >>"},
        {"<< /Contents 99999999999 0 R >>", "<< /Contents 22 0 R >>"},
        // Among good items, the bad ones are left out and the good ones kept in order, a stream
        // as often as it is named, a nested array's items not followed.
        {"<< /Contents [13 0 R 14 0 R 12 0 R 10 65536 R 40 0 R [10 0 R] 11 2 R 13 0 R] >>",
         "<< /Contents [ 20 0 R 13 0 R 11 2 R 13 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents 15 0 R >>", "<< /Contents [ 20 0 R 10 0 R 11 0 R 21 0 R 22 0 R ] >>"},
        {"<< /Contents 13\n0\nR/Type /Page >>", "<< /Contents [ 20 0 R 13 0 R 21 0 R 22 0 R ]/Type /Page >>"},
        {"<< /Contents[13 0 R]>>", "<< /Contents[ 20 0 R 13 0 R 21 0 R 22 0 R ]>>"},
        // Written twice: readers draw the last one, which becomes the only one.
        {"<< /Contents 13 0 R /Type /Page /Contents 10 0 R >>",
         "<<  /Type /Page   /Contents [ 20 0 R 10 0 R 21 0 R 22 0 R ] >>"},
        // A value that does not end cannot be replaced.
        {"<< /Contents [13 0 R >>", ""},
        {"<< /Contents   ", ""},
        {"<< /Contents /Type /Page", ""},
    };
    for (const auto& c : cases) {
        const std::string wired = c.wired.empty() ? page(c.dict) : page(c.wired);
        EXPECT_EQ(wire_page_contents(*document, document_mutex, page(c.dict), 20, 21, 22), wired) << c.dict;
    }
    for (const std::string cut : {"short", "5 0 obj\n<< /Contents   "}) {
        EXPECT_EQ(wire_page_contents(*document, document_mutex, cut, 20, 21, 22), cut);
    }
}

TEST(ContentsWiring, NumbersFollowPageOrder) {
    auto builder = CorTest::make_simple_document(6);
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    ASSERT_EQ(document->page_objects.size(), 6u);
    std::map<int32_t, std::vector<uint8_t>> contents = {{5, {'c'}}, {0, {'a'}}, {2, {'b'}}};
    CorInsertObjectTexts modified;
    for (int page : {0, 2, 5}) {
        const CorPdfObject object = load_object(*document, document->page_objects[static_cast<size_t>(page)]);
        modified[object.number] = std::to_string(object.number) + " 0 obj\n" + object.dict_text + "\nendobj\n";
    }
    CorInsertObjectTexts created;
    std::mutex document_mutex;
    std::mutex objects_mutex;
    CorNewObjectNumbers numbers = start_new_object_numbers(*document);
    const CorInsertDocument edited{*document, document_mutex, objects_mutex};
    EXPECT_EQ(wire_inserted_contents(edited, {contents, {}}, {modified, created, 100, numbers}), "");
    ASSERT_EQ(created.size(), 5u);
    EXPECT_EQ(created.at(100), "100 0 obj\n<< /Length 3 >>\nstream\n\nq\n\nendstream\nendobj\n");
    EXPECT_EQ(created.at(101), "101 0 obj\n<< /Length 3 >>\nstream\n\nQ\n\nendstream\nendobj\n");
    EXPECT_EQ(created.at(102), "102 0 obj\n<< /Filter /FlateDecode /Length 1 >>\nstream\na\nendstream\nendobj\n");
    EXPECT_EQ(created.at(104), "104 0 obj\n<< /Filter /FlateDecode /Length 1 >>\nstream\nc\nendstream\nendobj\n");
    const int32_t page5 = document->page_objects[5];
    EXPECT_NE(modified.at(page5).find(" 101 0 R 104 0 R ]"), std::string::npos) << modified.at(page5);
    // The wrappers are written even when no page has content.
    CorInsertObjectTexts none;
    wire_inserted_contents(edited, {{}, {}}, {modified, none, 7, numbers});
    EXPECT_EQ(none.size(), 2u);
}

TEST(ContentsWiring, WrappersMadeForHowOldContentEnds) {
    const auto end_state = [](size_t unmatched, size_t open, std::string closing, size_t marked = 0,
                              bool text = false) {
        CorContentEndState state;
        state.unmatched_restores = unmatched;
        state.open_saves = open;
        state.closing = std::move(closing);
        state.open_marked = marked;
        state.open_text = text;
        return state;
    };
    const struct {
        CorContentEndState state;
        std::string save;
        std::string restore;
    } cases[] = {
        {end_state(0, 0, ""), "\nq\n", "\nQ\n"},
        {end_state(2, 0, ""), "\nq\nq\nq\n", "\nQ\n"},
        {end_state(0, 1, ""), "\nq\n", "\nQ\nQ\n"},
        {end_state(1, 1, "\n) ]"), "\nq\nq\n", "\n) ]\nQ\nQ\n"},
        // Marked content left open ends after the value, before the Q.
        {end_state(0, 0, "", 2), "\nq\n", "\nEMC\nEMC\nQ\n"},
        {end_state(0, 1, "\n null >>", 1), "\nq\n", "\n null >>\nEMC\nQ\nQ\n"},
        // A text object left open ends after the value and before every EMC: MuPDF draws its
        // glyphs at the ET, in the optional content in force there.
        {end_state(0, 0, "\n)", 0, true), "\nq\n", "\n)\nET\nQ\n"},
        {end_state(0, 1, "", 2, true), "\nq\n", "\nET\nEMC\nEMC\nQ\nQ\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(save_stream_data(c.state), c.save);
        EXPECT_EQ(restore_stream_data(c.state), c.restore);
        EXPECT_EQ(end_state_refusal(c.state), "");
    }
    CorContentEndState image;
    image.unclosable = "its content ends inside an inline image";
    EXPECT_EQ(end_state_refusal(image), "its content ends inside an inline image");
    EXPECT_EQ(end_state_refusal(end_state(kMaxAbsorbedRestores, 0, "")), "");
    EXPECT_EQ(end_state_refusal(end_state(kMaxAbsorbedRestores + 1, 0, "")),
              "its content restores 4097 graphics states it never saved, more than 4096");
    EXPECT_EQ(end_state_refusal(end_state(0, 0, "", kMaxClosedMarkedContent)), "");
    EXPECT_EQ(end_state_refusal(end_state(0, 0, "", kMaxClosedMarkedContent + 1)),
              "its content leaves 65537 marked-content sequences open, more than 65536");
}

TEST(ContentsWiring, PagesWithAnEndStateGetWrappersOfTheirOwn) {
    auto builder = CorTest::make_simple_document(4);
    builder.add(40, "<< /Filler true >>");
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    std::map<int32_t, std::vector<uint8_t>> contents = {{0, {'a'}}, {1, {'b'}}, {2, {'c'}}, {3, {'d'}}};
    CorInsertObjectTexts modified;
    for (int page = 0; page < 4; ++page) {
        const CorPdfObject object = load_object(*document, document->page_objects[static_cast<size_t>(page)]);
        modified[object.number] = std::to_string(object.number) + " 0 obj\n" + object.dict_text + "\nendobj\n";
    }
    // Pages 1 and 3 end alike (one Q too many): they share one save stream and the plain restore.
    CorPageEndStates end_states;
    end_states[1].unmatched_restores = 1;
    end_states[2].closing = "\n)";
    end_states[3].unmatched_restores = 1;
    CorNewObjectNumbers numbers = start_new_object_numbers(*document);
    int32_t n = 0;
    ASSERT_TRUE(take_new_object_numbers(numbers, 2 + 4, n));
    ASSERT_EQ(n, 41);
    CorInsertObjectTexts created;
    std::mutex document_mutex;
    std::mutex objects_mutex;
    const CorInsertDocument edited{*document, document_mutex, objects_mutex};
    EXPECT_EQ(wire_inserted_contents(edited, {contents, end_states}, {modified, created, n, numbers}), "");
    EXPECT_EQ(created.at(47), "47 0 obj\n<< /Length 5 >>\nstream\n\nq\nq\n\nendstream\nendobj\n");
    EXPECT_EQ(created.at(48), "48 0 obj\n<< /Length 5 >>\nstream\n\n)\nQ\n\nendstream\nendobj\n");
    EXPECT_EQ(created.size(), 2u + 4u + 2u);
    const auto contents_of = [&](int page) {
        const std::string& text = modified.at(document->page_objects[static_cast<size_t>(page)]);
        return text.substr(text.find("/Contents"));
    };
    EXPECT_TRUE(contents_of(0).starts_with("/Contents [ 41 0 R 11 0 R 42 0 R 43 0 R ]")) << contents_of(0);
    EXPECT_TRUE(contents_of(1).starts_with("/Contents [ 47 0 R 13 0 R 42 0 R 44 0 R ]")) << contents_of(1);
    EXPECT_TRUE(contents_of(2).starts_with("/Contents [ 41 0 R 15 0 R 48 0 R 45 0 R ]")) << contents_of(2);
    EXPECT_TRUE(contents_of(3).starts_with("/Contents [ 47 0 R 17 0 R 42 0 R 46 0 R ]")) << contents_of(3);

    // No number left for a page's own wrappers: the call says so.
    CorNewObjectNumbers spent = numbers;
    spent.next = int64_t{kMaxNewObjectNumber} + 1;
    CorInsertObjectTexts again;
    EXPECT_EQ(wire_inserted_contents(edited, {contents, end_states}, {modified, again, n, spent}),
              "the document numbers objects up to 40, and new objects past 8388607 are not read by other readers");
}
