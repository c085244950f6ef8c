/*
 * Exercises the PDF dictionary tokenizer: delimiter bytes, skipping white space and comments,
 * reading name and regular tokens, skipping whole values under a nesting bound, walking dictionary
 * entries, appending entries, splitting arrays and parsing names, references and numbers. Most
 * tests are tables that pass text, a start index and an end bound. They compare both the result
 * and where the index stops, so a failed read also pins how far it advanced. The walk tests also
 * check the state a walk ends in and whether every reader would walk the dictionary alike.
 */
#include "core/dictionary_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {
namespace {

using namespace std::string_view_literals;
using Entries = std::map<std::string, std::string>;
using Elements = std::vector<std::string>;

TEST(DictionaryTokenizer, Delimiters) {
    const std::string_view delimiters = "()<>[]{}/%";
    // All 256 byte values are checked, so exactly the ten characters in delimiters count and no
    // other byte does.
    for (int b = 0; b < 256; ++b) {
        const bool expected = delimiters.find(static_cast<char>(b)) != std::string_view::npos;
        EXPECT_EQ(is_pdf_delimiter(static_cast<uint8_t>(b)), expected) << b;
    }
}

TEST(DictionaryTokenizer, SkipSpaceAndComments) {
    struct Case {
        std::string_view text;
        size_t start, expected;
    };
    // In these cases white space is space, tab, form feed, CR, LF and NUL, but not vertical tab. A
    // comment runs to the line end or the text's end, and a start past the text comes back
    // unchanged (5 on a 3-byte text).
    const Case cases[] = {
        {" \t\f\r\nx", 0, 5},
        {" \vx", 0, 1},  // VT is not white space
        {"% c\n x", 0, 5},
        {"% c", 0, 3},
        {"\0 x"sv, 0, 2},  // NUL is
        {"  x", 5, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(skip_space_and_comments(c.text, c.start, c.text.size()), c.expected) << c.text;
    }
    // The end bound holds even inside a comment.
    EXPECT_EQ(skip_space_and_comments("% comment", 0, 4), 4u);
}

TEST(DictionaryTokenizer, ReadNameToken) {
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view name;
        size_t index_after;
    };
    // "/A#20B/C" gives A#20B with the escape left undecoded and stops at 6, before the next slash.
    // "/ A" fails but has already stepped past the slash (index 1), and a failed read of "  "
    // leaves the index after the spaces.
    const Case cases[] = {
        {"/A#20B/C", true, "A#20B", 6},
        {"/ A", false, "", 1},
        {"  % c\n/Name more", true, "Name", 11},
        {"/N{", true, "N", 2},
        {"x", false, "", 0},
        {"  ", false, "", 2},
    };
    for (const Case& c : cases) {
        size_t index = 0;
        std::string name;
        EXPECT_EQ(read_name_token(c.text, index, c.text.size(), name), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.text;
        }
        EXPECT_EQ(index, c.index_after) << c.text;
    }
}

TEST(DictionaryTokenizer, ReadRegularToken) {
    struct Case {
        std::string_view text;
        bool ok;
        std::string_view token;
        size_t index_after;
    };
    // A regular token ends at white space or a delimiter, so "-1.5e3/x" stops at 6. On failure the
    // index stays where skipping stopped: 2 before ')', 0 before '/'.
    const Case cases[] = {
        {" true]", true, "true", 5},
        {"-1.5e3/x", true, "-1.5e3", 6},
        {"  )", false, "", 2},
        {"/N", false, "", 0},
        {"", false, "", 0},
        {"a\0b"sv, true, "a", 1},  // NUL is white space: it ends the token
    };
    for (const Case& c : cases) {
        size_t index = 0;
        std::string token;
        EXPECT_EQ(read_regular_token(c.text, index, c.text.size(), token), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(token, c.token) << c.text;
        }
        EXPECT_EQ(index, c.index_after) << c.text;
    }
}

TEST(DictionaryTokenizer, SkipValue) {
    struct Case {
        std::string_view text;
        bool ok;
        size_t index_after;
    };
    // A reference counts only when two integers and a standalone R follow. "5 0 Rx" and "5 0" take
    // just the first integer, and "1.5 0 R" takes just the real, since a reference needs an
    // integer.
    const Case cases[] = {
        {"5 0 Rx", true, 1},  // "Rx" is not R: only the first integer is the value
        {"-5 +0 R", true, 7},
        {"5 0 R/X", true, 5},
        {"5 0", true, 1},
        {"1.5 0 R", true, 3},
        {"<AB", false, 3},
        {"<AB> x", true, 4},
        {"(a (b) \\) c) x", true, 12},
        {"(a", false, 2},
        {"(a\\", false, 3},
        {"<< /A [1 (]) <<>>] /B (>>) >> x", true, 29},
        {"<< /A 1", false, 7},
        {"<<", false, 2},
        {"<< /A 1 > >>", false, 8},
        {"[1 [2] <</A 1>> % ]\n]x", true, 21},
        {"[1 2", false, 4},
        {"/Name x", true, 5},
        {"/ x", true, 1},  // the empty name
        {")", false, 0},
        {"{1}", false, 0},
        {"   ", false, 3},
        {"null", true, 4},
    };
    for (const Case& c : cases) {
        size_t index = 0;
        // The index is checked on failure too. An unclosed string or dictionary fails at the end
        // bound ("(a" at 2), a lone '>' fails where it stands ("<< /A 1 > >>" at 8), and a stray
        // ')' or '{' fails at 0.
        EXPECT_EQ(skip_value(c.text, index, c.text.size()), c.ok) << c.text;
        EXPECT_EQ(index, c.index_after) << c.text;
    }
}

TEST(DictionaryTokenizer, DeepNestingIsBounded) {
    // Exactly kMaxSkipValueDepth nested arrays, opened and closed, are still skipped to the end.
    const std::string at_bound = std::string(kMaxSkipValueDepth, '[') + std::string(kMaxSkipValueDepth, ']');
    size_t index = 0;
    EXPECT_TRUE(skip_value(at_bound, index, at_bound.size()));
    EXPECT_EQ(index, at_bound.size());

    // A container opened past the bound is one value whose inside is not read: it ends at its
    // closer, and the dictionary around it keeps its other entries.
    const std::string beyond = std::string(kMaxSkipValueDepth + 1, '[') + std::string(kMaxSkipValueDepth + 1, ']');
    index = 0;
    EXPECT_TRUE(skip_value(beyond, index, beyond.size()));
    EXPECT_EQ(index, beyond.size());
    std::string deep_entry = std::string(kMaxSkipValueDepth + 10, '[') + "1";
    // The closers alternate " ]" and "]" after a "1", so the part past the bound holds more than
    // bare brackets and still has to end at its matching closer.
    for (int i = 0; i < kMaxSkipValueDepth + 10; ++i) deep_entry += i % 2 == 0 ? " ]" : "]";
    EXPECT_EQ(parse_dict_entries("<< /Deep " + deep_entry + " /Font << /F1 3 0 R >> /Mixed [<< /A " + beyond +
                                 " >>] >>"),
              (Entries{{"Deep", deep_entry}, {"Font", "<< /F1 3 0 R >>"}, {"Mixed", "[<< /A " + beyond + " >>]"}}));
    // One closer short of balance: the skip fails and the index reaches the end of the text.
    const std::string unclosed = std::string(kMaxSkipValueDepth + 1, '[') + std::string(kMaxSkipValueDepth, ']');
    index = 0;
    EXPECT_FALSE(skip_value(unclosed, index, unclosed.size()));
    EXPECT_EQ(index, unclosed.size());

    // 50000 repeats of "<< /A [" go far past the bound and never close; the skip is expected to
    // fail with the index at the end of the text.
    std::string hostile;
    for (int i = 0; i < 50000; ++i) hostile += "<< /A [";
    index = 0;
    EXPECT_FALSE(skip_value(hostile, index, hostile.size()));
    EXPECT_EQ(index, hostile.size());
    // The text ends inside the value: it runs to the end, as a dictionary cut short reads.
    const Entries cut = parse_dict_entries(hostile);
    ASSERT_EQ(cut.size(), 1u);
    // The only first-level key A starts its value right after "<< /A " (6 bytes), so the value is
    // everything after that: hostile.size() − 6.
    EXPECT_EQ(cut.at("A").size(), hostile.size() - 6);
    // 100000 unmatched '[' give neither array elements nor numbers.
    EXPECT_EQ(split_array_elements(std::string(100000, '[')), Elements{});
    EXPECT_TRUE(parse_number_array(std::string(100000, '[')).empty());
}

TEST(DictionaryTokenizer, ParseDictEntries) {
    struct Case {
        std::string_view text;
        Entries expected;
    };
    // Per these rows: a repeated key keeps its last value, a key with no value maps to "", a
    // trailing key with the text cut off is dropped, and stray tokens are stepped over. "3 0"
    // without R keeps only 3, text before "<<" is skipped, the empty name and its value are
    // dropped, and a value keeps its inner spacing ("7   0 R").
    const Case cases[] = {
        {"<< /Type /Font /Widths [1 2] /FD 5 0 R /Sub << /A 1 >> >>",
         {{"Type", "/Font"}, {"Widths", "[1 2]"}, {"FD", "5 0 R"}, {"Sub", "<< /A 1 >>"}}},
        {"<< /A 1 /A 2 >>", {{"A", "2"}}},
        {"<< /A 1 /A >>", {{"A", ""}}},
        {"<< /A 1 /B", {{"A", "1"}}},
        {"<< /A (x) y) /B 2 >>", {{"A", "(x)"}, {"B", "2"}}},  // stray "y" and ")" stepped over
        {"<< % c >>\n/A 1 >>", {{"A", "1"}}},
        {"<< /N 3 0 >>", {{"N", "3"}}},
        {"1 0 obj <</S(a b)/T<AB>/U true>> endobj", {{"S", "(a b)"}, {"T", "<AB>"}, {"U", "true"}}},
        {"<< / 5 /K 6 >>", {{"K", "6"}}},
        {"<< /K\n  7   0 R\n>>", {{"K", "7   0 R"}}},
        {"<", {}},
        {"no dictionary", {}},
        {"<<>>", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_dict_entries(c.text), c.expected) << c.text;
}

// The one walk behind every key lookup and entry listing: entries in order, as written, with the
// state it ends in, and whether every reader would walk the dictionary alike.
TEST(DictionaryTokenizer, WalksFirstLevelEntries) {
    struct Case {
        std::string_view text;
        std::vector<std::string> entries;  // "key=value" as written
        CorDictionaryWalkState state;
        bool clean;
    };
    using State = CorDictionaryWalkState;
    // Here clean turns false for a key with no value, an extra token or stray ')' between entries,
    // the empty name, or a first-level array left open until the dictionary's ">>". A ')' inside
    // an array stops the walk with no entries, in state cut.
    const Case cases[] = {
        {"<< /A 1 /B [2 /C 3] /D << /E 4 >> /F (x /G 5) /H 6 0 R >>",
         {"A=1", "B=[2 /C 3]", "D=<< /E 4 >>", "F=(x /G 5)", "H=6 0 R"}, State::closed, true},
        {"<< /A 1 /A 2 >>", {"A=1", "A=2"}, State::closed, true},
        {"<< /F#31 /Type#30 >>", {"F#31=/Type#30"}, State::closed, true},
        {"<< /A >>", {"A="}, State::closed, false},
        {"<< /A 1 2 /B 3 >>", {"A=1", "B=3"}, State::closed, false},
        {"<< /A ) /B 3 >>", {"B=3"}, State::closed, false},
        {"<< / 5 /K 6 >>", {"K=6"}, State::closed, false},
        {"<< /A [1 2", {"A=[1 2"}, State::cut, false},
        {"<< /A 1 /B", {"A=1"}, State::cut, false},
        {"<< /A [1 ) 2] /B 3 >>", {}, State::cut, false},
        {"<< /A [1 2 >> /B 3 >>", {"A=[1 2"}, State::closed, false},  // closed by the dictionary's end
        {"<< /A [1 << /C 2 >> >>", {"A=[1 << /C 2 >>"}, State::closed, false},
        {"<< /A << /B [1 2 >> /C 3 >>", {"A=<< /B [1 2 >>", "C=3"}, State::closed, true},
        {"x << /A 1 >>", {"A=1"}, State::closed, true},
        {"no dictionary", {}, State::cut, false},
    };
    for (const Case& c : cases) {
        CorDictionaryWalk walk = start_dictionary_walk(c.text);
        CorDictionaryEntry entry;
        std::vector<std::string> entries;
        // key_begin points at the key's slash, checked below. The value bounds slice c.text
        // itself, so the value is compared exactly as written.
        while (next_dictionary_entry(walk, entry)) {
            entries.push_back(std::string(entry.key) + "=" +
                              std::string(c.text.substr(entry.value_begin, entry.value_end - entry.value_begin)));
            EXPECT_EQ(c.text.substr(entry.key_begin, 1), "/") << c.text;
        }
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(walk.state, c.state) << c.text;
        EXPECT_EQ(walked_cleanly(walk), c.clean) << c.text;
    }
    // The strict start takes only a dictionary that starts the text.
    EXPECT_EQ(start_dictionary_walk_at_start("x << /A 1 >>").state, CorDictionaryWalkState::cut);
    // White space and comments may come before the "<<"; any other leading byte, as in "x << ...",
    // leaves the strict walk cut.
    EXPECT_EQ(start_dictionary_walk_at_start(" % c\n<< /A 1 >>").state, CorDictionaryWalkState::reading);
}

TEST(DictionaryTokenizer, KeyNamesCompareDecoded) {
    struct Case {
        std::string_view written, wanted;
        bool names;
    };
    // The written key is compared after decoding its #xx escapes, in either hex case. An
    // incomplete escape such as F#6 is compared as written, so it matches F#6 but not Font, and a
    // mere prefix such as Fon never matches.
    const Case cases[] = {
        {"Font", "Font", true},   {"F#6Fnt", "Font", true}, {"#46#6f#6e#74", "Font", true},
        {"FontName", "Font", false}, {"Fon", "Font", false}, {"F#6", "Font", false},
        {"F#6", "F#6", true},     {"A#20B", "A B", true},   {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(key_names(c.written, c.wanted), c.names) << c.written;
}

TEST(DictionaryTokenizer, AppendsEntriesLastKeepingPairs) {
    struct Case {
        std::string text;
        std::string expected;  // empty: the dictionary does not end, nothing is written
    };
    // The added text goes right before the closing ">>", keeping the space already there: "<< /A 1
    // >>" becomes "<< /A 1 " + " /New 2" + ">>". A ">>" inside a string does not count as the end.
    const Case cases[] = {
        {"<< /A 1 >>", "<< /A 1  /New 2>>"},
        {"1 0 obj << /A << /B 2 >> >>", "1 0 obj << /A << /B 2 >>  /New 2>>"},
        // A last key without a value gets null: the new key is not taken as its value.
        {"<< /Type /Page /TyR >>", "<< /Type /Page /TyR  null /New 2>>"},
        {"<< /TyR>>", "<< /TyR null /New 2>>"},
        {"<< /A (x>>) ", ""},
        {"no dictionary", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // A false result must leave text unchanged, so the check below compares it against the
        // original.
        const bool written = append_dictionary_entries(text, start_dictionary_walk(text), " /New 2");
        EXPECT_EQ(written, !c.expected.empty()) << c.text;
        EXPECT_EQ(text, c.expected.empty() ? c.text : c.expected) << c.text;
    }
}

TEST(DictionaryTokenizer, SplitArrayElements) {
    struct Case {
        std::string_view text;
        Elements expected;
    };
    // Elements keep their written text, with a reference kept whole as "7 0 R". Text before "["
    // gives nothing, an unclosed array yields what it holds, and a stray ')' ends the split after
    // the elements before it.
    const Case cases[] = {
        {"[ /DeviceN [/C /M] /DeviceCMYK 7 0 R ]", {"/DeviceN", "[/C /M]", "/DeviceCMYK", "7 0 R"}},
        {"x [1]", {}},
        {"[1 2", {"1", "2"}},
        {" % c\n[<< /A 1 >> (a b) <00>]", {"<< /A 1 >>", "(a b)", "<00>"}},
        {"[1 ) 2]", {"1"}},
        {"[]", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_array_elements(c.text), c.expected) << c.text;
}

TEST(DictionaryTokenizer, NamesAndRefs) {
    // Only text that starts with a name, after white space, yields one; a bare "/" gives "", the
    // same as text with no name.
    EXPECT_EQ(parse_name_text("/Name"), "Name");
    EXPECT_EQ(parse_name_text(" /Name more"), "Name");
    EXPECT_EQ(parse_name_text("5 0 R"), "");
    EXPECT_EQ(parse_name_text("/"), "");

    struct Case {
        std::string_view text;
        bool ok;
        int32_t number;
    };
    // Object number 0 is refused, as is anything after the R; a failed parse leaves number at its
    // earlier value, -5.
    const Case cases[] = {
        {"  12 0 R ", true, 12}, {"12 0 Rx", false, 0}, {"12 0", false, 0},
        {"", false, 0},          {"0 0 R", false, 0},   {" \t ", false, 0},
    };
    for (const Case& c : cases) {
        int32_t number = -5;
        EXPECT_EQ(parse_ref_text(c.text, number), c.ok) << c.text;
        EXPECT_EQ(number, c.ok ? c.number : -5) << c.text;
    }
}

TEST(DictionaryTokenizer, StrictNumber) {
    struct Case {
        std::string_view text;
        bool ok;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The text must be a single number apart from surrounding white space. 1e400 overflows to
    // infinity, while "1,5", "3x", names and references are refused and leave value at -77.
    const Case cases[] = {
        {"12", true, 12},       {" -3.5 ", true, -3.5f}, {"1e3", true, 1000}, {"inf", true, inf},
        {"0.5", true, 0.5f},    {"1e400", true, inf},    {"5\0x"sv, true, 5}, {"", false, 0},
        {"1 2", false, 0},      {"12 0 R", false, 0},    {"/N", false, 0},    {"3x", false, 0},
        {"1,5", false, 0},
    };
    for (const Case& c : cases) {
        float value = -77;
        EXPECT_EQ(parse_strict_number(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -77.0f) << c.text;
    }
}

TEST(DictionaryTokenizer, NumberAndIntArrays) {
    EXPECT_EQ(parse_number_array("[0.9505 1.0 1.089]"), (std::vector<float>{0.9505f, 1.0f, 1.089f}));
    // Names and nested arrays are skipped, so "[1 [2] 3]" gives {1, 3}; text that is not an array
    // gives nothing.
    EXPECT_EQ(parse_number_array("[0 /A 1]"), (std::vector<float>{0, 1}));
    EXPECT_EQ(parse_number_array(" [1 [2] 3] "), (std::vector<float>{1, 3}));
    EXPECT_TRUE(parse_number_array("5 0 R").empty());
    EXPECT_TRUE(parse_number_array("").empty());

    EXPECT_EQ(parse_int_array("[1 2 3]"), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(parse_int_array(" [ 8 ] "), (std::vector<int32_t>{8}));
    // The reference "4 0 R" is skipped whole, and 2.5 is not an integer, leaving {1, -3}.
    EXPECT_EQ(parse_int_array("[1 2.5 -3 4 0 R]"), (std::vector<int32_t>{1, -3}));
    // 4294967301 is 2^32 + 5, so it wraps to 5 in int32_t; the leading '+' is accepted.
    EXPECT_EQ(parse_int_array("[+7 4294967301 x]"), (std::vector<int32_t>{7, 5}));
    EXPECT_TRUE(parse_int_array("1 2").empty());
}

// The tokenisers see object text cut out of larger buffers: they must stop at the view's end.
TEST(DictionaryTokenizer, ReadsNoFurtherThanTheView) {
    const std::string buffer = "<< /A 1 /B 2 >> [1 2 34] (abc)";
    const std::string_view dict(buffer.data(), 9);  // "<< /A 1 /"
    EXPECT_EQ(parse_dict_entries(dict), (Entries{{"A", "1"}}));
    const std::string_view array(buffer.data() + 16, 4);  // "[1 2"
    EXPECT_EQ(split_array_elements(array), (Elements{"1", "2"}));
    const std::string_view cut_number(buffer.data() + 16, 6);  // "[1 2 3" of "[1 2 34]"
    // The digit 3 is the view's last byte, so the parse must stop there rather than read on to 34.
    EXPECT_EQ(parse_int_array(cut_number), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(parse_number_array(cut_number), (std::vector<float>{1, 2, 3}));
    size_t index = 0;
    const std::string_view string_part(buffer.data() + 25, 4);  // "(abc"
    EXPECT_FALSE(skip_value(string_part, index, string_part.size()));
    EXPECT_EQ(index, 4u);
    // An end bound past the text is held to the text.
    index = 0;
    EXPECT_FALSE(skip_value(string_part, index, 1000));
    EXPECT_EQ(index, 4u);
}

}  // namespace
}  // namespace CorExtract
