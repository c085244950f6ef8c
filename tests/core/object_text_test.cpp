/*
 * Checks the helpers that read PDF object text held in string views: lookups of a key's value as a
 * reference, name, integer, number, integer array or nested dictionary, extraction of bracketed
 * dictionaries and reference arrays, and scalar parsers for integers, references, object headers,
 * xref entries, C-style doubles, matrices and boxes. Most tests run a table of cases through one
 * function and stream the input text into each failure message so the failing case is named.
 * Several tests preset outputs to sentinel values such as "unchanged", -5, 77 or 99 to prove that
 * a failed parse writes nothing. Lookups see only first-level keys of the dictionary the text
 * opens with, and every parser must stop at the end of its view.
 */
#include "core/object_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {
namespace {

using namespace std::string_view_literals;

// ---- key lookups ----

TEST(ObjectTextKeyLookup, RefValue) {
    struct Case {
        std::string_view text, key;
        int32_t expected;
    };
    // -1 stands for "no reference": a missing key, null, a number pair with no R, a text cut
    // before the value, and object number 0 all give it.
    const Case cases[] = {
        {"<< /Parent 3 0 R >>", "/Parent", 3},
        {"<< /Parent 0 0 R >>", "/Parent", -1},
        {"<< /Parent null >>", "/Parent", -1},
        {"<< /Parent 3 0 >>", "/Parent", -1},
        {"<< /Parent", "/Parent", -1},
        {"<< /Kids [] >>", "/Parent", -1},
        // A name used as a value is no key: the key is found where it is one.
        {"<< /Type /Font /Font 5 0 R >>", "/Font", 5},
        {"<</Parent\n\t12 0 R>>", "/Parent", 12},
        {"trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref", "/Root", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(get_ref_value(c.text, c.key), c.expected) << c.text;
}

TEST(ObjectTextKeyLookup, NameValue) {
    struct Case {
        std::string_view text, key, expected;
    };
    // The expected value is the decoded name without its slash, and "" when the value is not a
    // name or is the empty name "/". "#20" decodes to a space, so "Arial#20Bold" reads as "Arial
    // Bold".
    const Case cases[] = {
        {"<< /Type/Page >>", "/Type", "Page"},
        // Names are read as readers read them: escapes decoded, every delimiter ends them.
        {"<< /BaseFont /Arial#20Bold >>", "/BaseFont", "Arial Bold"},
        {"<< /S /A%B >>", "/S", "A"},
        {"<< /S /A{B} >>", "/S", "A"},
        {"<< /Type 5 0 R >>", "/Type", ""},
        {"<< /Type / >>", "/Type", ""},
        {"<< /Type /Page", "/Type", "Page"},
        {"<< /Type /Page(x) >>", "/Type", "Page"},
        // A text without a dictionary has no keys.
        {"/Type /Page", "/Type", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get_name_value(c.text, c.key), c.expected) << c.text;
}

// A key is a whole name at the first level of the dictionary: look-alike keys, keys inside
// strings, comments, names used as values, nested dictionaries and arrays are not it, and the
// last of a repeated key wins (as qpdf, mutool and pdftotext read it).
TEST(ObjectTextKeyLookup, KeyIsAWholeNameAtTheFirstLevel) {
    struct Case {
        std::string_view text;
        // -1 is the default passed to the lookup, so it marks every case where no first-level /W
        // is found.
        int32_t expected;  // get_int_value(text, "/W", -1)
    };
    // "/W2", "/WinCharSet" and "/DW" only share a prefix with /W and never match, while "/#57"
    // decodes to W and does. "/W#20" decodes to a different key, so the trailing "/W 7" still
    // wins. In the cut-short cases, an open string or array swallows the rest of the text, so the
    // /W after it is never reached.
    const Case cases[] = {
        {"<< /BaseFont /WEFPVN+LMMono10-Regular /W 7 >>", 7},
        {"<< /BaseFont /WEFPVN+LMMono10-Regular >>", -1},
        {"<< /W2 [1 2 3] /W 7 >>", 7},
        {"<< /WinCharSet 2 /W 7 >>", 7},
        {"<< /WMode 1 >>", -1},
        {"<< /DW2 [880 -1000] /DW 500 /W 7 >>", 7},
        {"<< /Title (/W 3) /W 7 >>", 7},
        {"<< /Title (a \\) /W 3 (b) ) /W 7 >>", 7},
        {"<< /Title <2F57> /W 7 >>", 7},
        {"<< % /W 3\n /W 7 >>", 7},
        {"<< /Sub << /W 3 >> /W 7 >>", 7},
        {"<< /Sub << /W 3 >> >>", -1},
        {"<< /Arr [/W 3 << /W 4 >>] /W 7 >>", 7},
        {"<< /Ref 5 0 R /W 7 >>", 7},
        {"<< /W 3 /W 7 >>", 7},
        {"<< /W 3 /Other 1 /W#20 9 /W 7 >>", 7},
        {"<< /#57 7 >>", 7},
        {"<< /W#2 7 >>", -1},
        {"<</W 7/X 1>>", 7},
        {"<</W(x)/W 7>>", 7},
        // A dictionary cut short gives what its entries up to there say.
        {"<< /A 1 /W 7", 7},
        {"<< /A (unterminated /W 7", -1},
        {"<< /A [1 2 /W 7", -1},
        // A byte that starts no value is stepped over, as lenient readers do.
        {"<< /A ) /W 7 >>", 7},
        {"<< ) /W 7 >>", 7},
        // Only the dictionary the text opens with counts, whatever stands before it.
        {"1 0 obj << /W 7 >> endobj << /W 8 >>", 7},
        {"/W 7", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(get_int_value(c.text, "/W", -1), c.expected) << c.text;
}

TEST(ObjectTextKeyLookup, IntValue) {
    struct Case {
        std::string_view text, key;
        int32_t expected;
    };
    // 2147483648 is 2^31 and does not fit in int32, so the read wraps to INT32_MIN. "12.7" keeps
    // only its integer part. A missing or non-numeric value gives the default -99.
    const Case cases[] = {
        {"<< /Length1 500 /Length 20 >>", "/Length", 20},
        {"<< /Length 20 /Length1 500 >>", "/Length", 20},
        {"<< /Size 2147483648 >>", "/Size", std::numeric_limits<int32_t>::min()},
        {"<< /Size >>", "/Size", -99},
        {"<< /Size", "/Size", -99},
        {"<< /W 12.7 >>", "/W", 12},
        {"<< /W -3 >>", "/W", -3},
        // A reference is no number: the document-aware lookups follow it.
        {"<< /W 5 0 R >>", "/W", -99},
        {"<< /W /X >>", "/W", -99},
    };
    for (const Case& c : cases) EXPECT_EQ(get_int_value(c.text, c.key, -99), c.expected) << c.text;
}

TEST(ObjectTextKeyLookup, NumberValue) {
    struct Case {
        std::string_view text;
        double expected;
    };
    // Exponents, a leading dot and a plus sign are accepted. "-12.25>>" stops at '>'. A reference
    // or a name gives the default -7.
    const Case cases[] = {
        {"<< /Ascent 1e3 >>", 1000},   {"<< /Ascent .5 >>", 0.5},   {"<< /Ascent /X >>", -7},
        {"<< /Ascent -12.25>>", -12.25}, {"<< /Ascent", -7},         {"<< /Ascent +4 >>", 4},
        {"<< /Ascent 7 0 R >>", -7},   {"<< /AscentX 1 /Ascent 9 >>", 9},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(get_number_value(c.text, "/Ascent", -7), c.expected) << c.text;
}

TEST(ObjectTextKeyLookup, IntArrayValue) {
    struct Case {
        std::string_view text, key;
        std::vector<int32_t> expected;
    };
    // Numbers are split at any non-digit: "1.5" gives 1 and 5, and the R of a reference is
    // dropped, leaving 5 and 0. A nested array's items are read, but the 4 after it is not. A lone
    // '-' is stepped over. A value that is not an array gives an empty vector.
    const Case cases[] = {
        {"<< /W [1 2 1] >>", "/W", {1, 2, 1}},
        {"<< /WMode 1 /W [1 2 1] >>", "/W", {1, 2, 1}},
        {"<< /W [1.5 2] >>", "/W", {1, 5, 2}},
        {"<< /W [5 0 R] >>", "/W", {5, 0}},
        {"<< /W [1 [2 3] 4] >>", "/W", {1, 2, 3}},
        {"<< /W [-1 +2 - 3] >>", "/W", {-1, 2, 3}},
        {"<< /W [1 2", "/W", {1, 2}},
        {"<< /W 5 >>", "/W", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(get_int_array_value(c.text, c.key), c.expected) << c.text;
}

TEST(ObjectTextKeyLookup, DictValue) {
    // The sentinel shows whether a call wrote its output. Successful calls overwrite it, and
    // failed ones below must leave it as it is.
    std::string out = "unchanged";
    EXPECT_TRUE(get_dict_value("<< /Font << /F1 5 0 R >> >>", "/Font", out));
    EXPECT_EQ(out, "<< /F1 5 0 R >>");
    // The /Font inside /ExtGState is nested one level down and is skipped, so the first-level
    // /Font supplies the value.
    EXPECT_TRUE(get_dict_value("<< /ExtGState << /G << /Font [5 0 R 20] >> >> /Font << /F1 6 0 R >> >>", "/Font", out));
    EXPECT_EQ(out, "<< /F1 6 0 R >>");
    // ">>" inside a string closes nothing, so the copied dictionary keeps the string whole.
    EXPECT_TRUE(get_dict_value("<< /Font << /T (>>) >> >>", "/Font", out));
    EXPECT_EQ(out, "<< /T (>>) >>");

    out = "unchanged";
    // Each of these fails: a reference value, a bare '<', an unclosed nested dictionary, and a
    // /Font that sits only inside the value of the look-alike key /FontName.
    EXPECT_FALSE(get_dict_value("<< /Font 9 0 R >>", "/Font", out));
    EXPECT_FALSE(get_dict_value("<< /Font <", "/Font", out));
    EXPECT_FALSE(get_dict_value("<< /Font << /F1 5 0 R", "/Font", out));
    EXPECT_FALSE(get_dict_value("<< /FontName /F << /Font 1 >> >>", "/Font", out));
    EXPECT_EQ(out, "unchanged");
}

TEST(ObjectTextKeyLookup, FindKeyValueStart) {
    // The result is the index of the first byte after the key and its white space. In "<< /A \t 1
    // >>" the key ends at 4, bytes 5 to 7 are white space, and '1' is at 8.
    EXPECT_EQ(find_key_value_start("<< /A \t 1 >>", "/A"), 8u);
    EXPECT_EQ(find_key_value_start("<< /A >>", "/A"), 6u);  // a key with no value: the ">>"
    EXPECT_EQ(find_key_value_start("<< /A", "/A"), std::string_view::npos);
    EXPECT_EQ(find_key_value_start("<< /B 1 >>", "/A"), std::string_view::npos);
    // A repeated key resolves to its last occurrence: the second /A ends at 9, and its value '2'
    // is at 11.
    EXPECT_EQ(find_key_value_start("<< /A 1 /A 2 >>", "/A"), 11u);
}

// ---- bracketed texts ----

TEST(ObjectTextExtract, DictionaryEnd) {
    // Where a dictionary ends is where the dictionary walk closes it: "<<" and ">>" inside
    // strings, hexadecimal strings, comments and names open and close nothing. A dictionary the
    // walk cannot close (a string left open) ends at the ">>" that balances the pairs counted.
    constexpr size_t kNone = std::string_view::npos;
    const struct {
        std::string_view text;
        // end is one past the closing ">>", so for a whole-text dictionary it equals the text
        // length, e.g. "x << >> y" closes at bytes 5 to 6 and gives 7.
        size_t open, end;
    } cases[] = {
        {"<< /A << /B 1 >> >>", 0, 19},
        {"x << >> y", 2, 7},
        {"<< /A (>>) >>", 0, 13},
        {"<< /Note (step << 2) /Filter /FlateDecode >>", 0, 44},
        {"<< /A (a\\) >>) >>", 0, 17},
        {"<< /A (a (b) >>) >>", 0, 19},
        {"<< /ID [<AB>] >>", 0, 16},
        {"<< /A <41>>>", 0, 12},
        {"<< % c >>\n >>", 0, 13},
        {"<< /Annots [<< /Contents (a >> b) >>] /Contents 4 0 R >>", 0, 56},
        {"<< /A#3E#3E 1 >>", 0, 16},
        // Damaged: the walk cannot reach a ">>", the counted pairs can.
        {"<< (unclosed >>", 0, 15},
        {"<< /A << >>", 0, kNone},
        {"<< /A 1", 0, kNone},
        // No dictionary opens at the position.
        {"<", 0, kNone},
        {"x << >>", 0, kNone},
        {"<< >>", 9, kNone},
    };
    // An open index past the text, or one not at "<<", gives npos rather than a search forward.
    for (const auto& c : cases) EXPECT_EQ(dictionary_end_at(c.text, c.open), c.end) << c.text;
}

TEST(ObjectTextExtract, FirstDict) {
    struct Case {
        std::string_view text, expected;
    };
    // Anything before the first "<<" is skipped, including a "<<" inside a comment. A text with no
    // complete dictionary gives "". Extraction stops at the first balanced ">>", so the stray '>'
    // in "<< /A >>> >>" is left out, and "<AB>>>" reads as a hex string followed by ">>".
    const Case cases[] = {
        {"1 0 obj << /A << /B 1 >> >> endobj", "<< /A << /B 1 >> >>"},
        {"<< /A 1", ""},
        {"<< /ID <AB>>>", "<< /ID <AB>>>"},
        {"trailer\n<< /ID [(a>>b) (c)] /Info 5 0 R >> startxref", "<< /ID [(a>>b) (c)] /Info 5 0 R >>"},
        {"<", ""},
        {"no dictionary", ""},
        {"<<>>", "<<>>"},
        {"<< /A >>> >>", "<< /A >>"},
        {"% <<\n<< /A 1 >>", "<< /A 1 >>"},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_first_dict(c.text), c.expected) << c.text;
}

TEST(ObjectTextExtract, DictAt) {
    std::string out = "unchanged";
    size_t end = 99;
    // The open index must point at "<<": index 2 gives the dictionary and sets end to 12, one past
    // its ">>".
    EXPECT_TRUE(extract_dict_at("x << /A 1 >> y", 2, out, &end));
    EXPECT_EQ(out, "<< /A 1 >>");
    EXPECT_EQ(end, 12u);

    out = "unchanged";
    end = 99;
    // Each failure leaves both out and end untouched: index 0 is not "<<", index 100 is past the
    // text, a lone '<' opens nothing, and "<< /A << >>" never closes.
    EXPECT_FALSE(extract_dict_at("x << /A 1 >> y", 0, out, &end));
    EXPECT_FALSE(extract_dict_at("x << /A 1 >> y", 100, out, &end));
    EXPECT_FALSE(extract_dict_at("x <", 2, out, &end));
    EXPECT_FALSE(extract_dict_at("<< /A << >>", 0, out, &end));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(end, 99u);
}

TEST(ObjectTextExtract, RefArray) {
    struct Case {
        std::string_view text;
        std::vector<int32_t> expected;
    };
    // The array's own items that are references to objects, whatever stands between them.
    const Case cases[] = {
        {"[5 0 R 6 0 R]", {5, 6}},
        {"[]", {}},
        {"[5 0 R", {5}},
        {"[0 0 R 7 0 R]", {7}},
        {"[1 2 3 5 0 R]", {5}},
        {"[/A 5 0 R null (x]) 6 0 R]", {5, 6}},
        {"[[5 0 R] 6 0 R]", {6}},
        {"[ 3 0 R\n4 0 R ] /Count 2", {3, 4}},
        {"[5 0 R 6 0 R 7]", {5, 6}},
        {"[+5 0 R 6 +0 R 007 0 R]", {5, 6, 7}},
        {"[5 0R 6 0 Rx 7 65536 R 8 65535 R]", {8}},
        {"[5 0 R\0 6 0 R]"sv, {5, 6}},  // NUL is white space
        {"[3 0 R >> 4 0 R]", {3}},       // an array that the end of its dictionary closed
        {"/Kids [3 0 R]", {}},           // the text must start with the array
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_ref_array(c.text), c.expected) << c.text;
        // Starting from {42} shows that append_ref_array keeps existing items and adds exactly
        // what parse_ref_array returns.
        std::vector<int32_t> appended = {42};
        append_ref_array(c.text, appended);
        std::vector<int32_t> expected = {42};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(appended, expected) << c.text;
    }
}

TEST(ObjectTextExtract, ResourceRefs) {
    struct Case {
        std::string_view text;
        CorResourceRefs expected;
    };
    // First-level entries only: names in strings, comments and nested dictionaries name nothing,
    // and a name given twice stands for its last value.
    const Case cases[] = {
        {"<< /F1 5 0 R /F2 << /Sub 6 0 R >> /F1 8 0 R /F3 /Helv >>", {{"F1", 8}}},
        {"<< /X0 9 0 R % was: /X0 7 0 R\n>>", {{"X0", 9}}},
        {"<< /X0 9 0 R /Note (/X0 7 0 R) >>", {{"X0", 9}}},
        {"<< /X0 7 0 R /X0 << /Subtype /Form >> >>", {}},
        {"<< /F#31 +4 0 R /Z 0 0 R /G 5 70000 R /H 00000000020 0 R >>", {{"F1", 4}, {"H", 20}}},
        // Two spellings of one name: the one written last wins, in either order.
        {"<< /F1 5 0 R /F#31 4 0 R >>", {{"F1", 4}}},
        {"<< /F#31 4 0 R /F1 5 0 R >>", {{"F1", 5}}},
        {"<< /F#31 4 0 R /F1 /Helv >>", {}},
        {"/Im1/Im2 7 0 R", {}},  // no dictionary
    };
    for (const Case& c : cases) EXPECT_EQ(parse_resource_refs(c.text), c.expected) << c.text;
}

TEST(ObjectTextExtract, ResourceDictionaryNamesAreDecodedAndTheLastWrittenWins) {
    using Entries = std::map<std::string, std::string_view>;
    // Keys are decoded names without the slash, and values are the raw text of each first-level
    // value. "/F#31" and "/F1" are one key, so the later "/DeviceRGB" replaces the dictionary.
    EXPECT_EQ(parse_resource_dictionary("<< /F#31 << /Type /Font >> /F1 /DeviceRGB /G#20x [1 2] >>"),
              (Entries{{"F1", "/DeviceRGB"}, {"G x", "[1 2]"}}));
    // The comment after /DeviceGray names nothing, and "/CS#30" decodes to CS0, so it replaces the
    // earlier value.
    EXPECT_EQ(parse_resource_dictionary("<< /CS0 /DeviceRGB /CS#30 /DeviceGray % /CS0 x\n>>"),
              (Entries{{"CS0", "/DeviceGray"}}));
}

TEST(ObjectTextExtract, TrimAndLower) {
    // Trimming removes PDF white space (space, tab, CR, LF, FF and NUL) from both ends but keeps
    // VT. Lowering changes only ASCII letters and leaves the UTF-8 bytes of É as they are.
    EXPECT_EQ(trim_whitespace("\t a b \v"), "a b \v");  // VT is not PDF white space
    EXPECT_EQ(trim_whitespace(" \r\n\f "), "");
    EXPECT_EQ(trim_whitespace(std::string_view("\0a\0", 3)), "a");  // NUL is
    EXPECT_EQ(to_lower_ascii("AbC-Z\xC3\x89"), "abc-z\xC3\x89");
}

TEST(ObjectTextExtract, NameEndBytes) {
    // The six white-space bytes, including NUL, end a name.
    for (uint8_t b : std::string_view("\0\t\n\f\r ")) EXPECT_TRUE(is_name_end_byte(b));
    for (uint8_t b : std::string_view("/<>[]()")) EXPECT_TRUE(is_name_end_byte(b));
    // For this function '%', '{', '}' and '#' do not end a name.
    for (uint8_t b : std::string_view("%{}#a")) EXPECT_FALSE(is_name_end_byte(b));
}

// ---- scalar parsers ----

TEST(ObjectTextScalars, ParseInt) {
    struct Case {
        std::string_view text;
        int32_t value;
        size_t end;
    };
    // end is the index after the last digit, and 0 when no digits were read. A sign must be
    // followed directly by a digit. Overflow wraps modulo 2^32: 4294967301 is 2^32 + 5 and gives
    // 5.
    const Case cases[] = {
        {"  -17x", -17, 5},
        {"- 5", 0, 0},
        {"+", 0, 0},
        {"", 0, 0},
        {"4294967301", 5, 10},
        {"2147483648", std::numeric_limits<int32_t>::min(), 10},
        {"-2147483648", std::numeric_limits<int32_t>::min(), 11},
        {"99999999999999999999", static_cast<int32_t>(1661992959u), 20},
        {"+08", 8, 3},
        {"\f\r12", 12, 4},
        {"\v12", 0, 0},  // VT is not white space
        {"\x00" "12"sv, 0, 0},  // a NUL ends the input
    };
    for (const Case& c : cases) {
        size_t end = 77;
        EXPECT_EQ(parse_int(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
    // Called without the end pointer, parse_int still returns the value.
    EXPECT_EQ(parse_int("123"), 123);  // the end output may be omitted
}

TEST(ObjectTextScalars, ParseRefAndObjHeader) {
    struct Case {
        std::string_view text;
        bool ok;
        int32_t number, generation;
    };
    // Comments and NUL count as white space between the parts. The number must be positive and end
    // at white space, the generation must lie in 0..65535, and R must be followed by a delimiter
    // or the end of the text. 4294967316 is 2^32 + 20, which is rejected here rather than wrapped.
    const Case refs[] = {
        {"12 0 R", true, 12, 0},    {"+12 -0 R", true, 12, 0},    {" 7 3 R/X", true, 7, 3},
        {"00000000020 0 R", true, 20, 0}, {"20 +0 R", true, 20, 0}, {"% c\n20 %d\n0 R", true, 20, 0},
        {"12 0 \0R"sv, true, 12, 0}, {"5 65535 R", true, 5, 65535},
        {"12  0R", false, 0, 0},    {"5+0 R", false, 0, 0},       {"5 0 Rx", false, 0, 0},
        {"0 0 R", false, 0, 0},     {"12 -1 R", false, 0, 0},     {"12 R", false, 0, 0},
        {"120 R", false, 0, 0},     {"12 0 obj", false, 0, 0},    {"12 0", false, 0, 0},
        {"-3 0 R", false, 0, 0},    {"4 65536 R", false, 0, 0},   {"4294967316 0 R", false, 0, 0},
        {"1.0 0 R", false, 0, 0},
    };
    for (const Case& c : refs) {
        // Presetting -5 checks that a failed parse leaves both outputs as they were.
        int32_t n = -5, g = -5;
        EXPECT_EQ(parse_ref(c.text, n, g), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.number : -5) << c.text;
        EXPECT_EQ(g, c.ok ? c.generation : -5) << c.text;
    }
    // A header needs the "obj" keyword after the number pair: "ob" cut short and "R" both fail.
    const Case headers[] = {
        {"7 0 obj<<", true, 7, 0},
        {"12 0 object", true, 12, 0},
        {"7 0 ob", false, 0, 0},
        {"7 0 R", false, 0, 0},
    };
    for (const Case& c : headers) {
        int32_t n = -5, g = -5;
        EXPECT_EQ(parse_obj_header(c.text, n, g), c.ok) << c.text;
        EXPECT_EQ(n, c.ok ? c.number : -5) << c.text;
        EXPECT_EQ(g, c.ok ? c.generation : -5) << c.text;
    }
}

TEST(ObjectTextScalars, ParseXrefEntry) {
    struct Case {
        std::string_view text;
        bool ok;
        int32_t offset, generation;
        char type;
    };
    // An entry is an offset, a generation and the type byte 'n' or 'f'. Any other type, a negative
    // field or a missing type fails, and 3000000000 fails because it does not fit in an int32
    // offset.
    const Case cases[] = {
        {"0000000017 00000 n \r\n", true, 17, 0, 'n'},
        {"0000000000 65535 f", true, 0, 65535, 'f'},
        {"0000000017 00000 x", false, 0, 0, 0},
        {"-1 0 n", false, 0, 0, 0},
        {"5 -1 n", false, 0, 0, 0},
        {"5 0", false, 0, 0, 0},
        {"3000000000 0 n", false, 0, 0, 0},  // wraps to a negative int32
    };
    for (const Case& c : cases) {
        int32_t offset = -5, generation = -5;
        char type = '?';
        EXPECT_EQ(parse_xref_entry(c.text, offset, generation, type), c.ok) << c.text;
        EXPECT_EQ(offset, c.ok ? c.offset : -5) << c.text;
        EXPECT_EQ(generation, c.ok ? c.generation : -5) << c.text;
        EXPECT_EQ(type, c.ok ? c.type : '?') << c.text;
    }
}

TEST(ObjectTextScalars, ParseSignedIntAt) {
    struct Case {
        std::string_view text;
        size_t start;
        bool ok;
        int32_t value;
        size_t index_after;
    };
    // Reading starts exactly at index, with no white space skipped. On success index moves past
    // the digits. Out-of-range values saturate: 99999999999 gives INT32_MAX rather than wrapping
    // as parse_int does. On failure index stays at start, even when start is past the text.
    const Case cases[] = {
        {"+12/", 0, true, 12, 3},
        {"-/", 0, false, 0, 0},
        {"x-42 ", 1, true, -42, 4},
        {" 5", 0, false, 0, 0},  // no whitespace is skipped
        {"99999999999", 0, true, std::numeric_limits<int32_t>::max(), 11},
        {"-99999999999", 0, true, std::numeric_limits<int32_t>::min(), 12},
        {"-2147483648", 0, true, std::numeric_limits<int32_t>::min(), 11},
        {"2147483647", 0, true, std::numeric_limits<int32_t>::max(), 10},
        {"12", 5, false, 0, 5},
    };
    for (const Case& c : cases) {
        size_t index = c.start;
        int32_t value = -5;
        EXPECT_EQ(parse_signed_int_at(c.text, index, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -5) << c.text;
        EXPECT_EQ(index, c.ok ? c.index_after : c.start) << c.text;
    }
}

TEST(ObjectTextScalars, ParseCDouble) {
    struct Case {
        std::string_view text;
        double value;
        size_t used;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // used counts every byte consumed, including leading white space: " \t-12.5e-1x" uses 2 + 8 =
    // 10. An exponent with no digits is left unread, so "1e" uses 1. Hex floats scale by powers of
    // two: 0x1p4 = 16 and -0X.8P1 = -0.5 × 2 = -1. A bare "0x" uses only the "0". Overflow gives
    // ±infinity and underflow gives 0, with all bytes used, while 4e-320 survives as a subnormal.
    const Case cases[] = {
        {"1e3", 1000, 3},
        {" \t-12.5e-1x", -1.25, 10},
        {"+.5", 0.5, 3},
        {"5.", 5, 2},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1.2.3", 1.2, 3},
        {"0x1p4", 16, 5},
        {"-0X.8P1", -1, 7},
        {"0x", 0, 1},
        {"0xg", 0, 1},
        {"0x-1", 0, 1},
        {"INF", inf, 3},
        {"-Infinity", -inf, 9},
        {"infinit", inf, 3},
        {"1e400", inf, 5},
        {"-1e400", -inf, 6},
        {"1e-400", 0, 6},
        {"0.0000000001e-400", 0, 17},
        {"1000000000000000000000000000000000000000e300", inf, 44},
        {"0x1p99999", inf, 9},
        {"4e-320", 4e-320, 6},
        {"", 0, 0},
        {".", 0, 0},
        {"-", 0, 0},
        {"--5", 0, 0},
        {"+-5", 0, 0},
        {"e5", 0, 0},
        {"\x00" "5"sv, 0, 0},
        {"1\x00" "5"sv, 1, 1},
    };
    for (const Case& c : cases) {
        double value = -77;
        EXPECT_EQ(parse_c_double(c.text, value), c.used) << c.text;
        // A zero count means nothing was read, so value must keep its -77.
        if (c.used != 0) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -77) << c.text;
        }
    }

    double value = 0;
    EXPECT_EQ(parse_c_double("nan", value), 3u);
    EXPECT_TRUE(std::isnan(value));
    // A NaN may carry a parenthesised payload and a sign, and std::signbit shows that the minus is
    // kept.
    EXPECT_EQ(parse_c_double("-NaN(0x1f)z", value), 10u);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(std::signbit(value));
    EXPECT_EQ(parse_c_double("nan(12", value), 3u);  // unclosed: only "nan" is taken
    // "-0" keeps its negative sign even though it compares equal to 0.
    EXPECT_EQ(parse_c_double("-0", value), 2u);
    EXPECT_TRUE(std::signbit(value));
}

// Mapped file bytes carry no terminator: a view into the middle of a buffer must be read only
// up to its own end, even where the bytes beyond it would continue a number.
TEST(ObjectTextScalars, ReadsNoFurtherThanTheView) {
    // Byte 2 of the buffer starts "12345", byte 12 starts "99 0 obj", and byte 21 starts "7.25e3",
    // so each view below cuts a token that continues in memory.
    const std::string buffer = "xx12345 0 R 99 0 obj 7.25e3 ]]";
    const std::string_view digits(buffer.data() + 2, 3);  // "123", followed by "45" in memory
    size_t end = 0;
    EXPECT_EQ(parse_int(digits, &end), 123);
    EXPECT_EQ(end, 3u);

    double value = 0;
    EXPECT_EQ(parse_c_double(std::string_view(buffer.data() + 21, 4), value), 4u);  // "7.25"
    EXPECT_EQ(value, 7.25);
    // In the 5-byte view the exponent digit '3' lies outside, so the 'e' is not consumed.
    EXPECT_EQ(parse_c_double(std::string_view(buffer.data() + 21, 5), value), 4u);  // "7.25e" stops before 'e'

    int32_t n = 0, g = 0;
    // Eight bytes end just before the R, so no reference is read. Nine bytes include it.
    EXPECT_FALSE(parse_ref(std::string_view(buffer.data() + 2, 8), n, g));       // "12345 0 " : R outside
    EXPECT_TRUE(parse_ref(std::string_view(buffer.data() + 2, 9), n, g));        // "12345 0 R"
    EXPECT_FALSE(parse_obj_header(std::string_view(buffer.data() + 12, 7), n, g));  // "99 0 ob"

    size_t index = 0;
    int32_t signed_value = 0;
    EXPECT_TRUE(parse_signed_int_at(digits, index, signed_value));
    EXPECT_EQ(signed_value, 123);

    // Bracketed texts and key lookups cut short of their closing bytes.
    const std::string_view unclosed_dict("<< /A 1 >>", 9);
    // Nine bytes drop the final '>', so the dictionary never closes and the result is "".
    EXPECT_EQ(extract_first_dict(unclosed_dict), "");
    // The 9-byte view is "<< /W [1 ", so only 1 is read.
    EXPECT_EQ(get_int_array_value(std::string_view("<< /W [1 2]", 9), "/W"), std::vector<int32_t>{1});
    EXPECT_EQ(get_name_value(std::string_view("<< /T /Pagexx", 11), "/T"), "Page");
    CorRect rect;
    // Without its ']' the box array is rejected.
    EXPECT_FALSE(parse_rect_array(std::string_view("[1 2 3 4]", 8), rect));
}

TEST(ObjectTextScalars, NumbersIgnoreTheProcessLocale) {
    // The locale name is copied into a std::string because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // Each candidate uses ',' as its decimal separator. When none is installed the test is skipped
    // rather than failed.
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    bool switched = false;
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a ',' decimal separator is installed";

    double value = 0;
    const size_t used = parse_c_double("1.5", value);
    const double comma_value = [&] {
        double v = -1;
        parse_c_double("1,5", v);
        return v;
    }();
    CorMatrix matrix;
    const bool matrix_ok = parse_matrix_array("[0.5 0 0 0.5 1.25 2]", matrix);
    // The locale is restored before any assertion, because a failing ASSERT_TRUE returns from the
    // test and would otherwise leave the process in the changed locale.
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(used, 3u);
    EXPECT_EQ(value, 1.5);
    // The comma is no decimal point for the parser, so "1,5" reads only as 1.
    EXPECT_EQ(comma_value, 1.0);
    ASSERT_TRUE(matrix_ok);
    EXPECT_EQ(matrix.a, 0.5f);
    EXPECT_EQ(matrix.e, 1.25f);
}

TEST(ObjectTextScalars, FixedNumberArrays) {
    CorMatrix matrix;
    ASSERT_TRUE(parse_matrix_array("[0.001 0 0 0.001 0 0]", matrix));
    EXPECT_FLOAT_EQ(matrix.a, 0.001f);
    EXPECT_FLOAT_EQ(matrix.d, 0.001f);
    EXPECT_EQ(matrix.b, 0.0f);

    // Items beyond the sixth are ignored and the parse still succeeds.
    ASSERT_TRUE(parse_matrix_array("[1 0 0 1 0 0 9]", matrix));
    EXPECT_EQ(matrix.a, 1.0f);

    // Each bad matrix must fail and leave all of the 9s in place: five numbers, a reference,
    // reversed brackets, an unclosed array and a non-number.
    CorMatrix untouched{9, 9, 9, 9, 9, 9};
    const std::string_view bad_matrices[] = {"[1 0 0 1 0]", "5 0 R", "]1 2 3 4 5 6[", "[1 0 0 1 0 0", "[1 0 0 1 0 x]"};
    for (std::string_view text : bad_matrices) {
        EXPECT_FALSE(parse_matrix_array(text, untouched)) << text;
        EXPECT_EQ(untouched.a, 9.0f) << text;
        EXPECT_EQ(untouched.f, 9.0f) << text;
    }

    struct RectCase {
        std::string_view text;
        bool ok;
        CorRect expected;
    };
    // A box needs four numbers inside '[' and ']', and text after the array is ignored. Commas
    // between items make the parse fail.
    const RectCase rects[] = {
        {"[0 0 612 792]", true, {0, 0, 612, 792}},
        {"[0 0 612 792] [1 2 3 4]", true, {0, 0, 612, 792}},
        {"[ 612 792 -0.5 +1e1 ]", true, {612, 792, -0.5f, 10}},
        {"[0 0 612]", false, {}},
        {"[0, 0, 612, 792]", false, {}},
        {"5 0 R", false, {}},
    };
    for (const RectCase& c : rects) {
        CorRect rect{-1, -1, -1, -1};
        float box[4] = {-1, -1, -1, -1};
        EXPECT_EQ(parse_rect_array(c.text, rect), c.ok) << c.text;
        // parse_page_box_array must agree with parse_rect_array, storing x0, y0, x1, y1 in that
        // order. On failure both outputs keep their -1s.
        EXPECT_EQ(parse_page_box_array(c.text, box), c.ok) << c.text;
        const CorRect want = c.ok ? c.expected : CorRect{-1, -1, -1, -1};
        EXPECT_EQ(rect.x0, want.x0) << c.text;
        EXPECT_EQ(rect.y0, want.y0) << c.text;
        EXPECT_EQ(rect.x1, want.x1) << c.text;
        EXPECT_EQ(rect.y1, want.y1) << c.text;
        EXPECT_EQ(box[0], want.x0) << c.text;
        EXPECT_EQ(box[3], want.y1) << c.text;
    }
}

TEST(ObjectTextScalars, MultiplyMatrix) {
    const CorMatrix translate{1, 0, 0, 1, 10, 20};
    const CorMatrix scale{2, 0, 0, 2, 0, 0};
    CorMatrix out;
    // The translation is applied before the scaling, so its offset is scaled too: e = 10 × 2 = 20
    // and f = 20 × 2 = 40.
    multiply_matrix(translate, scale, out);
    EXPECT_EQ(out.a, 2.0f);
    EXPECT_EQ(out.b, 0.0f);
    EXPECT_EQ(out.c, 0.0f);
    EXPECT_EQ(out.d, 2.0f);
    EXPECT_EQ(out.e, 20.0f);
    EXPECT_EQ(out.f, 40.0f);

    // A is applied first: a 90-degree rotation then a translation moves (1, 0) to (0, 1) + t.
    const CorMatrix rotate{0, 1, -1, 0, 0, 0};
    const CorMatrix shift{1, 0, 0, 1, 5, 7};
    multiply_matrix(rotate, shift, out);
    const float x = 1, y = 0;
    // The rotation maps (1, 0) to (0, 1), and the shift then moves it to (5, 8).
    EXPECT_EQ(out.a * x + out.c * y + out.e, 5.0f);
    EXPECT_EQ(out.b * x + out.d * y + out.f, 8.0f);
}

}  // namespace
}  // namespace CorExtract
