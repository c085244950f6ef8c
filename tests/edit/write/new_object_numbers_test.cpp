// The one numbering of the objects an update adds: above every number the file uses, never past
// the highest number other readers hold (the refusal's text is checked where a caller gives it).
#include "edit/write/new_object_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;

// A one-page document whose object 40 refers to `referenced` (a reference to an object the file
// lost counts as a number in use).
std::shared_ptr<CorPdfDocument> document_referring_to(int64_t referenced) {
    CorTest::PdfBuilder builder = CorTest::make_simple_document(1);
    builder.add(40, "<< /Lost " + std::to_string(referenced) + " 0 R >>");
    return CorTest::open_text(builder.build_classic("/Root 1 0 R"));
}

TEST(NewObjectNumbers, NumbersFollowTheFileUpToTheBound) {
    struct Case {
        int64_t referenced;
        int64_t count;
        bool taken;
        int32_t first;
    };
    const Case cases[] = {
        {12, 3, true, 41},  // the file's own objects go up to 40
        {8388600, 7, true, 8388601},
        {8388600, 8, false, 0},
        {8388606, 1, true, 8388607},
        {8388607, 1, false, 0},
        {8388607, 0, true, 8388608},  // nothing asked, nothing refused
    };
    for (const Case& c : cases) {
        auto document = document_referring_to(c.referenced);
        CorNewObjectNumbers numbers = start_new_object_numbers(*document);
        int32_t first = 0;
        EXPECT_EQ(take_new_object_numbers(numbers, c.count, first), c.taken) << c.referenced << " " << c.count;
        EXPECT_EQ(first, c.first) << c.referenced << " " << c.count;
        // A refusal takes nothing: what fits is still there.
        if (!c.taken) {
            EXPECT_TRUE(take_new_object_numbers(numbers, kMaxNewObjectNumber - numbers.highest_in_use, first));
        }
    }
}

TEST(NewObjectNumbers, NumbersTheTrailerNamesAreInUse) {
    // The trailer names objects the file lacks (its /Size counts up to 40): new numbers start past
    // them, or /Info would name the update's first new object. Numbers past what a trailer may
    // count are damage, as in the objects.
    struct Case {
        std::string trailer;
        int32_t first;
    };
    const Case cases[] = {
        {"/Root 1 0 R", 41},
        {"/Root 1 0 R /Info 41 0 R", 42},
        {"/Root 1 0 R /ID 57 0 R /Info 44 0 R", 58},
        {"/Root 1 0 R /Encrypt 60 0 R", 61},
        {"/Root 1 0 R /Info 8388608 0 R", 41},
        {"/Root 1 0 R /Title (70 0 R)", 41},  // text in a string refers to nothing
    };
    for (const Case& c : cases) {
        CorTest::PdfBuilder builder = CorTest::make_simple_document(1);
        builder.add(40, "<< >>");
        auto document = CorTest::open_text(builder.build_classic(c.trailer));
        CorNewObjectNumbers numbers = start_new_object_numbers(*document);
        int32_t first = 0;
        ASSERT_TRUE(take_new_object_numbers(numbers, 1, first)) << c.trailer;
        EXPECT_EQ(first, c.first) << c.trailer;
    }
}

TEST(NewObjectNumbers, ClaimsOfNumbersChosenEarlier) {
    auto document = document_referring_to(100);
    CorNewObjectNumbers numbers = start_new_object_numbers(*document);
    EXPECT_FALSE(claim_new_object_number(numbers, 100));  // one of the file's
    EXPECT_TRUE(claim_new_object_number(numbers, 103));
    EXPECT_FALSE(claim_new_object_number(numbers, 102));  // below one claimed already
    EXPECT_FALSE(claim_new_object_number(numbers, int64_t{kMaxNewObjectNumber} + 1));
    int32_t first = 0;
    ASSERT_TRUE(take_new_object_numbers(numbers, 2, first));
    EXPECT_EQ(first, 104);
}

}  // namespace
