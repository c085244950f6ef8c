// Which member texts of an object stream a strict object parser reads: those that make other
// readers lose the whole stream must be told from every well-formed value.
#include "edit/write/unreadable_object_streams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace CorExtract;

TEST(ObjectValueParses, WellFormedValues) {
    for (const char* text : {"<< /Type /Catalog /Pages 2 0 R >>", "  42 ", "-.5", "[3 0 R]", "/NameR", "(8 0 R)",
                             "[1 0 R (a(b)c\\)) <ab> /N]",
                             "<< /A << /B [true false null] >> /C (x) % note\n /D <0 0\nAf> >>", "null", "(text) trailing",
                             "<< >>", "[]", "<</Kids[10 0 R 11 0 R]/Count 2>>"}) {
        EXPECT_TRUE(object_value_parses(text)) << text;
    }
}

TEST(ObjectValueParses, ValuesOtherReadersCannotRead) {
    for (const char* text : {"<< /Producer ]] >>", "<< 1 /A >>", "<< /A 1", "[1 2", "(open", "<ab", "", "   ", "R",
                             "<< /A stream >>", "]", ">>", "<< /A [1 >> ]", "endobj", "<ab/cd>", "8 0 R",
                             "<< /Names [<0a> <1/2>] >>"}) {
        EXPECT_FALSE(object_value_parses(text)) << text;
    }
}

TEST(ObjectValueParses, LengthOfTheValueAloneWithoutWhatFollowsIt) {
    // A member cut at a wrong offset of a damaged stream: a reader takes its first value only.
    EXPECT_EQ(parsed_value_length("3869 10459 3873 10581 <<"), 4u);
    EXPECT_EQ(parsed_value_length(" << /A [1 2] >> 99 0 R ]"), 15u);
    EXPECT_EQ(parsed_value_length("[3 0 R] 7"), 7u);
    EXPECT_EQ(parsed_value_length("(a) (b)"), 3u);
    EXPECT_EQ(parsed_value_length("<< /A 1"), 0u);
}

TEST(ObjectValueParses, NestingBeyondTheBoundDoesNotParse) {
    EXPECT_TRUE(object_value_parses(std::string(200, '[') + std::string(200, ']')));
    EXPECT_FALSE(object_value_parses(std::string(100000, '[') + std::string(100000, ']')));
}

}  // namespace
