// Font choice for insertion items: coverage first, then family, then style.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/insert_text/insert_font_choice.h"

using namespace CorExtract;

namespace {

struct FakeFont {
    int bold;
    int italic;
    const char* family;
    std::vector<uint32_t> covered;
};

// Tables of records that carry only what font choice reads.
struct Tables {
    CorInsertFontGrid fonts;
    CorInsertCoverageGrid coverage;

    explicit Tables(const std::vector<FakeFont>& list) {
        for (const auto& fake : list) {
            CorInsertFont font;
            font.family = fake.family;
            font.normalized_family = normalize_font_name(fake.family);
            font.coverage = std::make_shared<const CorCodepointCoverage>(make_codepoint_coverage(fake.covered));
            coverage[fake.bold][fake.italic].push_back(font.coverage);
            fonts[fake.bold][fake.italic].push_back(std::move(font));
        }
    }

    std::string choose(const std::string& text, const std::string& family, bool bold = false, bool italic = false) {
        CorInsertTextItem item;
        item.text = text;
        item.font_family = family;
        item.bold = bold;
        item.italic = italic;
        const CorInsertFont* font = choose_insert_font(coverage, fonts, item, decode_insert_text_utf8(item));
        return font == nullptr ? "none" : font->family;
    }
};

const std::vector<uint32_t> kLatin = {'a', 'b', 'c', 'x', 'H', 'i', ' '};

}  // namespace

TEST(InsertFontChoice, FamilyThenStyleThenAnyTable) {
    {
        Tables tables({{0, 0, "Arial Black", kLatin}, {0, 0, "Arial", kLatin}});
        EXPECT_EQ(tables.choose("abc", "Arial"), "Arial Black");  // arialblack contains arial, comes first
    }
    {
        Tables tables({{0, 0, "Helvetica", kLatin}, {0, 0, "Abc", kLatin}});
        EXPECT_EQ(tables.choose("abc", "Helvetica Neue Light"), "Helvetica");
        EXPECT_EQ(tables.choose("abc", "Abcdef"), "Helvetica");  // a 3-byte key is not matched inside
    }
    {
        Tables tables({{0, 0, "Arial", kLatin}, {1, 0, "Times", kLatin}});
        EXPECT_EQ(tables.choose("abc", "Arial", true), "Arial");  // family before style
        EXPECT_EQ(tables.choose("abc", "", true), "Times");
        EXPECT_EQ(tables.choose("abc", "", false, true), "Arial");  // no italic: first other table
    }
    {
        Tables tables({{0, 0, "A", kLatin}, {1, 0, "B", {'a', 'b'}}});
        EXPECT_EQ(tables.choose("ab", "", true), "B");
        EXPECT_EQ(tables.choose("abc", "", true), "A");  // B lacks c
    }
}

TEST(InsertFontChoice, ItemsThatGetNoFont) {
    Tables tables({{0, 0, "Arial", kLatin}, {0, 1, "Other", {'a', '\n'}}});
    EXPECT_EQ(tables.choose("", "Arial"), "none");
    EXPECT_EQ(tables.choose("ab\xE4\xB8\xAD", "Arial"), "none");  // one character no font has
    // Line feeds and carriage returns are never drawn and need no glyph.
    EXPECT_EQ(tables.choose("ab\r\nc", ""), "Arial");
    EXPECT_EQ(tables.choose("\xF4\x90\x80\x80", ""), "none");  // above U+10FFFF
    Tables empty({});
    EXPECT_EQ(empty.choose("a", ""), "none");
}

// Items that no single font covers: the font of each code point ('-' for none).
TEST(InsertFontChoice, FontPerRunOfCharacters) {
    Tables tables({{0, 0, "L", {'a', 'b', ' ', '-', '1'}},
                   {0, 0, "G", {0x3B1, 0x3B2}},         // alpha, beta
                   {0, 0, "C", {0x4E2D, 0x6587, ' '}},  // two CJK ideographs and the space
                   {1, 0, "B", {'a', 'b', ' '}}});
    const auto letters = [&tables](const std::string& text, const std::string& family, bool bold = false) {
        CorInsertTextItem item;
        item.text = text;
        item.font_family = family;
        item.bold = bold;
        std::string out;
        for (const CorInsertFont* font : choose_insert_fonts_per_code_point(
                 tables.coverage, tables.fonts, item, decode_insert_text_utf8(item))) {
            out += font == nullptr ? "-" : font->family;
        }
        return out;
    };
    const struct {
        const char* text;
        const char* family;
        bool bold;
        const char* fonts;
    } cases[] = {
        {"\xE4\xB8\xAD\xE6\x96\x87 ab-1", "", false, "CCLLLLL"},  // L covers most: the space is its
        {"\xE4\xB8\xAD\xE6\x96\x87 ab", "", false, "CCLLL"},       // a tie: L comes first in the table
        {"ab \xCE\xB1\xCE\xB2", "", false, "LLLGG"},
        {"ab \xCE\xB1\xCE\xB2", "", true, "BBBGG"},                // the bold font first among equals
        {"ab \xCE\xB1\xCE\xB2\xE4\xB8\xAD", "", false, "LLLGGC"},  // no font has the whole run: split
        {"\xE4\xB8\xAD a\xF0\x93\x80\x80" "b", "C", false, "CCL-L"},  // the family's font first; U+13000: none
        {"ab\n\xE4\xB8\xAD\r", "", false, "LLLCL"},                 // line breaks go with the item's font
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters(c.text, c.family, c.bold), c.fonts) << c.text;
    }
    EXPECT_TRUE(letters("\xF0\x93\x80\x80", "", false).empty());  // nothing covered at all
}
