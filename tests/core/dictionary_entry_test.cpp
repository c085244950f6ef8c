// One entry of a dictionary: the writers' strict reading (found, repeated, absent, or not one
// that every reader walks alike) and the key lookups' value (the last of a repeated key).
#include "core/dictionary_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace CorExtract {
namespace {

TEST(DictionaryEntry, WritersFindOneEntryOrRefuse) {
    using Kind = CorContentsEntryKind;
    struct Case {
        std::string_view text;
        Kind kind;
        std::string_view value;  // of the first entry, when found or repeated
    };
    const Case cases[] = {
        {"<< /Type /Page /Contents 5 0 R >>", Kind::found, "5 0 R"},
        {"<< /Cont#65nts [5 0 R] >>", Kind::found, "[5 0 R]"},
        {"<< /PieceInfo << /Contents 6 0 R >> /T (/Contents 7 0 R) >>", Kind::absent, ""},
        {"<< /ContentsX 5 0 R >>", Kind::absent, ""},
        {"<< /Contents 5 0 R /Contents 6 0 R >>", Kind::repeated, "5 0 R"},
        {"<< /Contents 5 0 R", Kind::undelimited, ""},
        {"<< /Contents 5 0 R /Other >>", Kind::undelimited, ""},
        {"<< /Contents(x)1>>", Kind::undelimited, ""},
        {"<< /Contents [5 0 R >>", Kind::undelimited, ""},
        {"x << /Contents 5 0 R >>", Kind::undelimited, ""},
    };
    for (const Case& c : cases) {
        const CorContentsEntry entry = find_contents_entry(c.text);
        EXPECT_EQ(entry.kind, c.kind) << c.text;
        if (c.kind == Kind::found || c.kind == Kind::repeated) {
            EXPECT_EQ(c.text.substr(entry.value_begin, entry.value_end - entry.value_begin), c.value) << c.text;
        }
    }
}

TEST(DictionaryEntry, LookupGivesTheLastValueOfAKey) {
    struct Case {
        std::string_view text, key;
        std::optional<std::string_view> value;
    };
    const Case cases[] = {
        {"<< /A 1 /A 2 >>", "/A", "2"},
        {"<< /A 1 /B << /A 3 >> >>", "/A", "1"},
        {"<< /A >>", "/A", ""},
        {"<< /B 1 >>", "/A", std::nullopt},
        {"<< /#41 [1 2] >>", "/A", "[1 2]"},
        {"<< /A 1 >>", "A", std::nullopt},  // the key is written with its slash
    };
    for (const Case& c : cases) EXPECT_EQ(dictionary_value(c.text, c.key), c.value) << c.text;
    EXPECT_TRUE(dictionary_has_key("<< /Encrypt 5 0 R >>", "/Encrypt"));
    EXPECT_FALSE(dictionary_has_key("<< /Info << /Encrypt 1 >> >>", "/Encrypt"));
}

}  // namespace
}  // namespace CorExtract
