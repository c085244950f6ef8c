/*
 * Checks the text-string helpers: decode_text_string for UTF-16 with a byte-order mark or
 * single-byte strings, utf8_to_codepoints for lenient UTF-8, and the ActualText lookups over
 * property dictionary text and over marked-content operands. Cases are tables of input and
 * expected code points, and each failure is labelled by its case name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "content/text_strings.h"

namespace {

using namespace CorExtract;
using Codepoints = std::vector<int32_t>;

TEST(DecodeTextString, Utf16AndSingleBytes) {
    // A leading FE FF selects big-endian UTF-16 and FF FE little-endian. An odd final byte is
    // ignored, zero units are dropped and unpaired surrogates become U+FFFD. Without a mark, bytes
    // go through a single-byte table where 0x92 gives U+2019, 0xA0 a space, 0xAD a hyphen and 0x81
    // U+2022.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Codepoints expected;
    } cases[] = {
        {"big-endian with a pair", {0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, {0x41, 0x1F600}},
        {"little-endian", {0xFF, 0xFE, 0x41, 0x00}, {0x41}},
        {"little-endian pair", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}, {0x1F600}},
        {"mark alone", {0xFE, 0xFF}, {}},
        {"mark and one byte", {0xFE, 0xFF, 0x00}, {}},
        {"odd final byte", {0xFE, 0xFF, 0x00, 0x41, 0x00}, {0x41}},
        {"zero unit dropped", {0xFE, 0xFF, 0x00, 0x00}, {}},
        {"lone low surrogate", {0xFE, 0xFF, 0xDC, 0x00}, {0xFFFD}},
        {"lone high surrogate at the end", {0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D}, {0x41, 0xFFFD}},
        {"high surrogate before a letter", {0xFE, 0xFF, 0xD8, 0x3D, 0x00, 0x42}, {0xFFFD, 0x42}},
        {"two high surrogates", {0xFE, 0xFF, 0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00}, {0xFFFD, 0x1F600}},
        {"single bytes", {0x41, 0x92, 0xA0}, {0x41, 0x2019, 0x20}},
        {"euro, soft hyphen, unassigned", {0x80, 0xAD, 0x81, 0xE9}, {0x20AC, 0x2D, 0x2022, 0xE9}},
        {"zero byte dropped", {0x00, 0x41}, {0x41}},
        {"one FE byte", {0xFE}, {0xFE}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_text_string(c.bytes), c.expected) << c.name;
}

TEST(Utf8ToCodepoints, SkipsIllFormedSequences) {
    const struct {
        const char* name;
        std::string text;
        Codepoints expected;
    } cases[] = {
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"lead without continuation", "\xC3" "A", {0x41}},
        {"truncated at the end", "A\xE2\x82", {0x41}},
        {"overlong accepted", "\xC1\x81", {0x41}},
        {"overlong zero dropped", "\xC0\x80" "B", {0x42}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"encoded surrogate", "\xED\xA0\x80" "C", {0x43}},
        {"above the Unicode range", "\xF4\x90\x80\x80" "D", {0x44}},
        {"stray continuation and F8", "\x80\xF8" "E", {0x45}},
        {"zero byte kept", std::string("\0F", 2), {0x00, 0x46}},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_to_codepoints(c.text), c.expected) << c.name;
}

TEST(ActualText, FromPropertyDictionaries) {
    const struct {
        const char* name;
        std::string dict;
        bool found;
        std::string utf8;
    } cases[] = {
        {"literal string", "<< /ActualText (fi) >>", true, "fi"},
        {"UTF-16 hex string", "<</ActualText <FEFF00660069>>>", true, "fi"},
        {"line separator", "<< /ActualText <FEFF2028> >>", true, "\n"},
        {"paragraph separator", "<< /ActualText <FEFF00412029> >>", true, "A\n"},
        {"unpaired surrogate", "<< /ActualText <FEFFD800> >>", true, "\xEF\xBF\xBD"},
        {"empty string", "<< /ActualText () >>", false, ""},
        {"only MCID", "<< /MCID 3 >>", false, ""},
        {"after other entries", "% note\n<< /MCID 3 /Lang (en) /ActualText (x) >>", true, "x"},
        {"key inside a nested value", "<< /A << /ActualText (no) >> /B [/ActualText (no)] >>", false, ""},
        {"by reference", "<< /ActualText 5 0 R >>", false, ""},
        {"keyword value", "<< /Flag true /ActualText (y) >>", true, "y"},
        {"not a dictionary", "/ActualText (x)", false, ""},
        {"unterminated", "<< /ActualText", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that the output is overwritten, ending empty, when no text is
        // found.
        std::string out = "stale";
        EXPECT_EQ(actual_text_from_properties(c.dict, out), c.found) << c.name;
        EXPECT_EQ(out, c.utf8) << c.name;
    }
}

TEST(ActualText, TopmostDictionaryOperandWins) {
    auto dict = [](const char* text) {
        CorPdfValue v;
        v.kind = kValueDictionary;
        v.dict_text = text;
        return v;
    };
    using Operands = std::vector<CorPdfValue>;
    CorPdfValue tag;
    tag.kind = kValueName;
    tag.name = "Span";

    // The tag name is skipped. Of the dictionaries, the last one that has an ActualText entry
    // supplies the text, and an earlier one is used when the later one has none.
    EXPECT_EQ(actual_text_from_operands(Operands{tag, dict("<< /ActualText (ab) >>")}), (Codepoints{'a', 'b'}));
    EXPECT_EQ(actual_text_from_operands(Operands{dict("<< /ActualText (low) >>"), tag, dict("<< /ActualText (up) >>")}),
              (Codepoints{'u', 'p'}));
    EXPECT_EQ(actual_text_from_operands(Operands{dict("<< /ActualText (low) >>"), dict("<< /MCID 1 >>")}),
              (Codepoints{'l', 'o', 'w'}));
    EXPECT_EQ(actual_text_from_operands(Operands{tag, dict("<< /ActualText <FEFFDC00D83DDE00> >>")}),
              (Codepoints{0xFFFD, 0x1F600}));
    EXPECT_TRUE(actual_text_from_operands(Operands{tag}).empty());
    EXPECT_TRUE(actual_text_from_operands(Operands{}).empty());
}

}  // namespace
