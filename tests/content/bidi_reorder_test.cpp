#include "content/bidi_reorder.h"

#include <gtest/gtest.h>

#include <mupdf/ucdn.h>

namespace CorExtract {
namespace {

// The class table of the first code points and the general lookup must agree everywhere,
// including at the table's edge and for values that are no scalar values (read as U+FFFD).
TEST(BidiClass, AgreesWithTheUnicodeDataForEveryValue) {
    const int32_t replacement = ucdn_get_bidi_class(0xFFFD);
    for (int32_t value : {-1, -0x7FFFFFFF, 0xD800, 0xDFFF, 0x110000}) {
        EXPECT_EQ(bidi_class_of(value), replacement) << value;
    }
    for (int32_t codepoint = 0; codepoint <= 0x10FFFF; ++codepoint) {
        if (codepoint >= 0xD800 && codepoint <= 0xDFFF) continue;
        ASSERT_EQ(bidi_class_of(codepoint), ucdn_get_bidi_class(static_cast<uint32_t>(codepoint))) << codepoint;
    }
    EXPECT_FALSE(is_right_to_left(0x058F));
    EXPECT_TRUE(is_right_to_left(0x05D0));
}

}  // namespace
}  // namespace CorExtract
