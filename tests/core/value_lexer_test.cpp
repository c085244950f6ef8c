/*
 * Checks the PDF value lexer on three things at once: the value it builds, whether it succeeds,
 * and where it leaves the cursor. It covers whitespace and comments, numbers, names, arrays,
 * dictionaries, literal and hex strings, and keyed string lookups. The lex helper runs parse_value
 * from a cursor and returns those three results together, so each case table asserts all of them.
 * Other tests tie functions to each other: skip_value must stop where parse_value stops, reading
 * into a reused value must equal a fresh read, nesting stays within kMaxValueNestingDepth, and no
 * reader passes the end of its span. Numbers must match parse_c_double bit for bit whatever the
 * LC_NUMERIC locale.
 */
#include "core/value_lexer.h"

#include "core/object_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {
namespace {

using namespace std::string_view_literals;

// Inputs built with the sv suffix keep embedded NUL bytes here, which expected byte vectors such
// as "\0" need.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// cursor is kept even when ok is false, because failed reads still move it past whitespace and
// comments.
struct Lexed {
    bool ok;
    CorPdfValue value;
    size_t cursor;
};

Lexed lex(std::string_view text, size_t cursor = 0) {
    // ok starts false and the cursor at the caller's start, so parse_value's own cursor movement
    // is what the tests see.
    Lexed result{false, {}, cursor};
    result.ok = parse_value(make_byte_span(text), result.cursor, result.value);
    return result;
}

// Depth of the first-item chain of nested arrays.
int array_depth(const CorPdfValue& value) {
    // Follows only the first item of each array: "[[7]]" gives 2, "[]" gives 1, and a number gives
    // 0.
    int depth = 0;
    const CorPdfValue* current = &value;
    while (current->kind == kValueArray) {
        ++depth;
        if (current->items.empty()) break;
        current = &current->items.front();
    }
    return depth;
}

TEST(ValueLexer, Whitespace) {
    for (int b = 0; b < 256; ++b) {
        // The whitespace set is exactly NUL, tab, LF, FF, CR and space; every other byte, 0x80 and
        // above included, must be rejected.
        const bool expected = b == 0 || b == 9 || b == 10 || b == 12 || b == 13 || b == 32;
        EXPECT_EQ(is_pdf_whitespace(static_cast<uint8_t>(b)), expected) << b;
    }
    // A NUL, two comments ended by CR and by LF, and a tab are all skipped, stopping on the final
    // x at size minus one.
    const std::string_view text = " \0%c1\r%c2\n\tx"sv;
    size_t cursor = 0;
    skip_pdf_whitespace(make_byte_span(text), cursor);
    EXPECT_EQ(cursor, text.size() - 1);
    // A comment with no line end runs to the end of the span, so the cursor lands on its size.
    const std::string_view open_comment = "  % to the end";
    cursor = 0;
    skip_pdf_whitespace(make_byte_span(open_comment), cursor);
    EXPECT_EQ(cursor, open_comment.size());
}

TEST(ValueLexer, Numbers) {
    struct Case {
        std::string_view text;
        double number;
        size_t cursor;
    };
    // "  % note\n 42 Tf": two spaces, the six-byte comment, the newline and a space bring the
    // cursor to 10, and "42" ends at 12. A lone "." or "-" reads as 0 after one byte. "1.2.3"
    // gives 1.2 yet takes all five bytes. "--5" stops after the first minus, and "3 0 R" reads
    // only the 3.
    const Case cases[] = {
        {"  % note\n 42 Tf", 42, 12},
        {"-.5", -0.5, 3},
        {".", 0, 1},
        {"-", 0, 1},
        {"+.5", 0.5, 3},
        {"1.2.3", 1.2, 5},
        {"--5", 0, 1},
        {"1e5", 1, 1},  // no exponent syntax in content streams
        {"007", 7, 3},
        {"12345678901234567890", 12345678901234567890.0, 20},
        {"3 0 R", 3, 1},
    };
    for (const Case& c : cases) {
        Lexed r = lex(c.text);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value.kind, kValueNumber) << c.text;
        EXPECT_EQ(r.value.number, c.number) << c.text;
        EXPECT_EQ(r.cursor, c.cursor) << c.text;
    }
}

// Content numbers take a short path of their own; every bit of the result must still be what
// the C library's conversion gives.
TEST(ValueLexer, NumbersAreCorrectlyRounded) {
    // The tokens include -0, integers past 2^53, long fractions, tiny values and a second decimal
    // point, all places where a short path could round differently.
    const std::string_view tokens[] = {
        "0.1", "0.3", "-2.675", "612", "-0", "-0.0", "1.0000000000000002", "0.30000000000000004",
        "9007199254740991", "9007199254740993", "123456789.123456789", "0.0000000000000000000001",
        "0.00000000000000000000001", "4.35", "1.5.5", "33.333333333333333", "72.00000000000000000001",
    };
    for (const std::string_view token : tokens) {
        Lexed r = lex(token);
        ASSERT_TRUE(r.ok) << token;
        double expected = 0;
        // The reference value comes from the C library conversion, which must report a nonzero
        // result for each token.
        ASSERT_NE(parse_c_double(token, expected), 0u) << token;
        // Bytes are compared rather than values, because EXPECT_EQ treats -0.0 and 0.0 as equal
        // and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&r.value.number, &expected, sizeof expected), 0) << token;
    }
}

TEST(ValueLexer, Names) {
    struct Case {
        std::string_view text, name;
        size_t cursor;
    };
    // #xx with two hex digits decodes to one byte, while "#2" or "#zz" stays literal. A name ends
    // at '{', '%', '/' or NUL, bytes 0x80 and above are kept as they are, and "/ 5" gives the
    // empty name with the cursor at 1.
    const Case cases[] = {
        {"/F1 12 Tf", "F1", 3},
        {"/ 5", "", 1},
        {"/A#20B", "A B", 6},
        {"/F#31", "F1", 5},
        {"/Fm#30#31", "Fm01", 9},
        {"/A#2", "A#2", 4},
        {"/A#zz1", "A#zz1", 6},
        {"/#41", "A", 4},
        {"/A{", "A", 2},
        {"/A%c", "A", 2},
        {"/A/B", "A", 2},
        {"/A\0B"sv, "A", 2},
        {"/\x80\xff", "\x80\xff", 3},
    };
    for (const Case& c : cases) {
        Lexed r = lex(c.text);
        ASSERT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value.kind, kValueName) << c.text;
        EXPECT_EQ(r.value.name, c.name) << c.text;
        EXPECT_EQ(r.cursor, c.cursor) << c.text;
    }
}

TEST(ValueLexer, NoValue) {
    struct Case {
        std::string_view text;
        size_t cursor;
    };
    // Keywords such as Tj and true fail and leave the cursor at 0. An input holding only a comment
    // fails with the cursor past it at 18, and " )" fails after the space at 1, so whitespace is
    // consumed even on failure.
    const Case cases[] = {
        {"Tj", 0}, {"true", 0}, {"", 0}, {"  % only a comment", 18}, {" )", 1},
        {"]", 0},  {">", 0},    {"{", 0}, {"}", 0},
    };
    for (const Case& c : cases) {
        Lexed r = lex(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.cursor, c.cursor) << c.text;
    }
    // An unclosed dictionary leaves the cursor at the end.
    Lexed r = lex("<< /A 1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cursor, 7u);
}

TEST(ValueLexer, Arrays) {
    // The cursor ends at 19, the full length, so the closing bracket is consumed.
    Lexed r = lex("[1 (a) /N [2] <41>]");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.value.kind, kValueArray);
    const std::vector<CorPdfValue>& items = r.value.items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].kind, kValueNumber);
    EXPECT_EQ(items[0].number, 1);
    EXPECT_EQ(items[1].kind, kValueString);
    EXPECT_EQ(items[1].string_bytes, bytes_of("a"));
    EXPECT_EQ(items[2].kind, kValueName);
    EXPECT_EQ(items[2].name, "N");
    ASSERT_EQ(items[3].kind, kValueArray);
    ASSERT_EQ(items[3].items.size(), 1u);
    EXPECT_EQ(items[3].items[0].number, 2);
    EXPECT_EQ(items[4].kind, kValueString);
    EXPECT_EQ(items[4].string_bytes, bytes_of("A"));
    EXPECT_EQ(r.cursor, 19u);

    // Keywords are dropped byte by byte; an unclosed array keeps what was read.
    struct Case {
        std::string_view text;
        std::vector<double> numbers;
    };
    // parse_array drops non-values such as R, true and null, and stray ')' or '}', while a ']'
    // inside a comment does not close the array. Every case, the unclosed "[1 2" included, ends
    // with the cursor at the end of the text.
    const Case cases[] = {
        {"[1 0 R]", {1, 0}},
        {"[true 2 null 3]", {2, 3}},
        {"[1 2", {1, 2}},
        {"[ % c ]\n 4 ]", {4}},
        {"[)5}6]", {5, 6}},
    };
    for (const Case& c : cases) {
        size_t cursor = 0;
        std::vector<CorPdfValue> values = parse_array(make_byte_span(c.text), cursor);
        std::vector<double> numbers;
        for (const CorPdfValue& v : values) {
            EXPECT_EQ(v.kind, kValueNumber) << c.text;
            numbers.push_back(v.number);
        }
        EXPECT_EQ(numbers, c.numbers) << c.text;
        EXPECT_EQ(cursor, c.text.size()) << c.text;
    }

    // parse_array must find '[' at the cursor: from 1 it reads one item, while from 0 it meets x,
    // returns nothing and leaves the cursor alone.
    size_t cursor = 1;
    EXPECT_EQ(parse_array(make_byte_span("x[1]"), cursor).size(), 1u);
    cursor = 0;
    EXPECT_TRUE(parse_array(make_byte_span("x[1]"), cursor).empty());
    EXPECT_EQ(cursor, 0u);
}

bool same_value(const CorPdfValue& a, const CorPdfValue& b) {
    // Every field is compared whatever the kind, so a name, string or item left over from an
    // earlier read shows up as a difference.
    if (a.kind != b.kind || a.number != b.number || a.name != b.name || a.string_bytes != b.string_bytes ||
        a.dict_text != b.dict_text || a.items.size() != b.items.size()) {
        return false;
    }
    for (size_t i = 0; i < a.items.size(); ++i) {
        if (!same_value(a.items[i], b.items[i])) return false;
    }
    return true;
}

// A value read into one that held another (as the content interpreter reuses its operands) is
// the value a fresh read gives: nothing of the earlier one is left, whatever either kind.
TEST(ValueLexer, ReadingIntoAnEarlierValueLeavesNothingOfIt) {
    // Every pair of texts is tried in both orders, each text against itself too, and the unclosed
    // array "[1 0 R (y) 2" is included.
    const std::string_view texts[] = {
        "[(abc) -250 <4142> /N [1 [2]] << /A 1 >> 7]", "[<41> 3 (x)]", "[]", "(longer string bytes)", "<414243>",
        "/Name", "-1.5", "<< /ActualText (t) >>", "[1 0 R (y) 2", "[/A (b) [(c) 4]]",
    };
    for (std::string_view earlier : texts) {
        for (std::string_view text : texts) {
            CorPdfValue reused;
            size_t cursor = 0;
            // The first read must succeed so that the reused value really holds data of another
            // kind or size.
            ASSERT_TRUE(parse_value(make_byte_span(earlier), cursor, reused));
            cursor = 0;
            const bool ok = parse_value(make_byte_span(text), cursor, reused);
            const Lexed fresh = lex(text);
            EXPECT_EQ(ok, fresh.ok) << earlier << " then " << text;
            EXPECT_EQ(cursor, fresh.cursor) << earlier << " then " << text;
            EXPECT_TRUE(same_value(reused, fresh.value)) << earlier << " then " << text;
        }
    }
}

TEST(ValueLexer, DeepNestingIsBounded) {
    // Exactly at the bound: the whole structure is read.
    const std::string at_bound = std::string(kMaxValueNestingDepth, '[') + "7" + std::string(kMaxValueNestingDepth, ']');
    Lexed r = lex(at_bound);
    ASSERT_TRUE(r.ok);
    // At the bound the whole nesting is built and the cursor reaches the last ']'.
    EXPECT_EQ(array_depth(r.value), kMaxValueNestingDepth);
    EXPECT_EQ(r.cursor, at_bound.size());

    // One deeper: the innermost array cannot be read; its bytes are dropped by the enclosing
    // array, which still holds the 7, and no more than the bound is ever built.
    const std::string beyond = std::string(kMaxValueNestingDepth + 1, '[') + "7" + std::string(kMaxValueNestingDepth + 1, ']');
    r = lex(beyond);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(array_depth(r.value), kMaxValueNestingDepth);

    // Hostile depth must neither exhaust the stack nor loop.
    const std::string hostile(100000, '[');
    r = lex(hostile);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(array_depth(r.value), kMaxValueNestingDepth);
    EXPECT_EQ(r.cursor, hostile.size());

    std::string mixed;
    // Alternating "[<<" mixes both openers 50000 times; only success and the final cursor are
    // checked.
    for (int i = 0; i < 50000; ++i) mixed += "[<<";
    r = lex(mixed);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cursor, mixed.size());

    const std::string dicts = std::string(100000, '<') + std::string(100000, '>');
    size_t cursor = 0;
    // read_dict_text returns all 200000 bytes, so finding the extent of dictionary text is not cut
    // at the value nesting bound.
    EXPECT_EQ(read_dict_text(make_byte_span(dicts), cursor), dicts);
}

// Stepping over a value ends where reading it ends, with the same result, whatever the value.
TEST(ValueLexer, SkippingEndsWhereReadingEnds) {
    // The cases include unclosed strings and dictionaries, the bad hex "<4G", nesting at and past
    // the bound, stray closers, and empty and blank input.
    const std::string cases[] = {
        "12.5 x", "-.5]", "/Name#20x y", "(a (b) \\) c) d", "(open", "<41 42> x", "<4G", "<< /A (>>) /B << >> >> x",
        "<< /A (x", "[1 [2 (3)] /N] x", "[1 R true ] x", "[(a", "[ << /A 1 >> <4F> ]", "]", ")", "{", "%c\n 5",
        std::string(kMaxValueNestingDepth, '[') + "7" + std::string(kMaxValueNestingDepth, ']') + " x",
        std::string(kMaxValueNestingDepth + 3, '[') + "7" + std::string(kMaxValueNestingDepth + 3, ']') + " x",
        std::string(2000, '['), "", "   ",
    };
    for (const std::string& text : cases) {
        const Lexed read = lex(text);
        size_t cursor = 0;
        // The success flag of skip_value must equal parse_value's, not just the cursor.
        EXPECT_EQ(skip_value(make_byte_span(text), cursor), read.ok) << text;
        EXPECT_EQ(cursor, read.cursor) << text;
    }
}

TEST(ValueLexer, Dictionaries) {
    struct Case {
        std::string_view text, dict;
        size_t cursor;
    };
    // ">>" inside a literal string does not close a dictionary. In "<< /ID <AB>>>" the first '>'
    // closes the hex string and the next two close the dictionary at 13. A comment hides ">>"
    // until its line ends, an escaped paren keeps the string open, and a lone '>' closes nothing.
    const Case cases[] = {
        {"<< /ActualText (x>>y) >>", "<< /ActualText (x>>y) >>", 24},
        {"<< /ID <AB>>>", "<< /ID <AB>>>", 13},
        {"<</A(>>)>>x", "<</A(>>)>>", 10},
        {"<< /A << /B 1 >> >> 2", "<< /A << /B 1 >> >>", 19},
        {"<< % >>\n/A 1 >>", "<< % >>\n/A 1 >>", 15},
        {"<< /A (\\)>>) >>", "<< /A (\\)>>) >>", 15},
        {"<< /A > 1 >>", "<< /A > 1 >>", 12},
    };
    for (const Case& c : cases) {
        size_t cursor = 0;
        EXPECT_EQ(read_dict_text(make_byte_span(c.text), cursor), c.dict) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
        Lexed r = lex(c.text);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.value.kind, kValueDictionary) << c.text;
        EXPECT_EQ(r.value.dict_text, c.dict) << c.text;
    }

    // Each of these fails with empty text but moves the cursor to the end; in "<< % >>" the
    // comment swallows the closer.
    const std::string_view unclosed[] = {"<< /A 1", "<< /A <", "<< /A (>>", "<< % >>"};
    for (std::string_view text : unclosed) {
        size_t cursor = 0;
        EXPECT_EQ(read_dict_text(make_byte_span(text), cursor), "") << text;
        EXPECT_EQ(cursor, text.size()) << text;
    }
    size_t cursor = 0;
    // "<A>" is a hex string, not a dictionary, so nothing is read and the cursor stays at 0.
    EXPECT_EQ(read_dict_text(make_byte_span("<A>"), cursor), "");
    EXPECT_EQ(cursor, 0u);
}

TEST(ValueLexer, LiteralStrings) {
    struct Case {
        std::string_view text;
        std::string_view bytes;
        size_t cursor;
    };
    // An octal escape takes up to three digits. "\777" is 511, whose low byte gives 0xFF, and
    // "\1234" gives 'S' from octal 123, then '4'. An unknown escape, \8 and \9 included, drops its
    // backslash. A backslash before LF, CRLF or CR joins the lines, while a bare CRLF is kept. An
    // unclosed string keeps its bytes, a trailing lone backslash included.
    const Case cases[] = {
        {"(a\\(b\\)c)", "a(b)c", 9},
        {"(a(b)c)x", "a(b)c", 7},
        {"(\\101\\0612)", "A12", 11},
        {"(\\777)", "\xff", 6},
        {"(\\0)", "\0"sv, 4},
        {"(\\1234)", "S4", 7},
        {"(a\\q)", "aq", 5},
        {"(\\8\\9)", "89", 6},
        {"(\\\n)", "", 4},
        {"(a\\\r\nb)", "ab", 7},
        {"(a\\\rb)", "ab", 6},
        {"(\\n\\r\\t\\b\\f\\\\)", "\n\r\t\b\f\\", 14},
        {"(a\r\nb)", "a\r\nb", 6},
        {"(abc", "abc", 4},
        {"(abc\\", "abc\\", 5},
        {"()", "", 2},
    };
    for (const Case& c : cases) {
        size_t cursor = 0;
        EXPECT_EQ(parse_literal_string(make_byte_span(c.text), cursor), bytes_of(c.bytes)) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
    }
    size_t cursor = 0;
    // The reader must start at '('; otherwise it returns nothing and leaves the cursor at 0.
    EXPECT_TRUE(parse_literal_string(make_byte_span("x(a)"), cursor).empty());
    EXPECT_EQ(cursor, 0u);
}

TEST(ValueLexer, HexStrings) {
    struct Case {
        std::string_view text;
        std::vector<uint8_t> bytes;
        size_t cursor;
    };
    // An odd final digit is padded with 0, so "<ABC>" gives AB C0. A non-hex digit is skipped, so
    // "<4G>" gives 0x40. Whitespace, NUL included, is skipped, and reading stops at the first '>',
    // so "<ab>cd>" ends at 4.
    const Case cases[] = {
        {"<48 65 6C 6C 6F>", bytes_of("Hello"), 16},
        {"<ABC>", {0xAB, 0xC0}, 5},
        {"<4G>", {0x40}, 4},
        {"<>", {}, 2},
        {"<41", {0x41}, 3},
        {"<", {}, 1},
        {"<6\n1\0 a>"sv, {0x61, 0xA0}, 8},
        {"<ab>cd>", {0xAB}, 4},
    };
    for (const Case& c : cases) {
        size_t cursor = 0;
        EXPECT_EQ(parse_hex_string(make_byte_span(c.text), cursor), c.bytes) << c.text;
        EXPECT_EQ(cursor, c.cursor) << c.text;
    }
    size_t cursor = 0;
    // "<<" opens a dictionary, so the hex reader refuses it and keeps the cursor at 0.
    EXPECT_TRUE(parse_hex_string(make_byte_span("<<41>>"), cursor).empty());
    EXPECT_EQ(cursor, 0u);
}

TEST(ValueLexer, GetStringValue) {
    struct Case {
        std::string_view text, key, expected;
    };
    // The key includes its slash, and the value may be a literal, hex or name. Unlike parse_value,
    // where '%' ends a name, "/Ado%be" keeps it here. References, dictionaries, missing values and
    // absent keys give empty text.
    const Case cases[] = {
        {"<< /Registry (Adobe) /Ordering <4A6170616E31> >>", "/Registry", "Adobe"},
        {"<< /Registry (Adobe) /Ordering <4A6170616E31> >>", "/Ordering", "Japan1"},
        {"<< /Registry /Adobe >>", "/Registry", "Adobe"},
        {"<< /Registry /Ado%be>>", "/Registry", "Ado%be"},
        {"<< /Registry 5 0 R >>", "/Registry", ""},
        {"<< /Registry << /A 1 >> >>", "/Registry", ""},
        {"<< /Registry", "/Registry", ""},
        {"<< /Registry <", "/Registry", ""},
        {"<< /Ordering (a\\)b", "/Ordering", "a)b"},
        {"<< /X 1 >>", "/Registry", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get_string_value(c.text, c.key), c.expected) << c.text;
}

// The lexer works over mapped bytes with no terminator: a span that ends in the middle of a
// token must stop there, whatever the following bytes in memory are.
TEST(ValueLexer, ReadsNoFurtherThanTheSpan) {
    // Offsets into the buffer: 2 is "123", 7 is "/Na", 12 is "(st", 17 is "<414", where the odd 4
    // pads to 0x40, 23 is "[1 2", and 28 with 7 bytes is "<</A 1>", still unclosed at its end.
    const std::string buffer = "xx123.5/Name(str)<4142>[1 2]<</A 1>>";
    auto sub = [&](size_t offset, size_t size) {
        auto* begin = reinterpret_cast<const uint8_t*>(buffer.data()) + offset;
        return CorByteSpan{begin, begin + size};
    };
    size_t cursor = 0;
    CorPdfValue number;
    ASSERT_TRUE(parse_value(sub(2, 3), cursor, number));  // "123" of "123.5"
    EXPECT_EQ(number.number, 123);
    EXPECT_EQ(cursor, 3u);

    cursor = 0;
    CorPdfValue name;
    ASSERT_TRUE(parse_value(sub(7, 3), cursor, name));  // "/Na"
    EXPECT_EQ(name.name, "Na");

    cursor = 0;
    EXPECT_EQ(parse_literal_string(sub(12, 3), cursor), bytes_of("st"));
    cursor = 0;
    EXPECT_EQ(parse_hex_string(sub(17, 4), cursor), (std::vector<uint8_t>{0x41, 0x40}));
    cursor = 0;
    EXPECT_EQ(parse_array(sub(23, 4), cursor).size(), 2u);
    cursor = 0;
    EXPECT_EQ(read_dict_text(sub(28, 7), cursor), "");
    EXPECT_EQ(cursor, 7u);
    cursor = 0;
    CorPdfValue lone_angle;
    ASSERT_TRUE(parse_value(sub(28, 1), cursor, lone_angle));  // a '<' at the very end
    EXPECT_EQ(lone_angle.kind, kValueString);

    CorPdfValue nothing;
    cursor = 0;
    EXPECT_FALSE(parse_value(CorByteSpan{}, cursor, nothing));
}

TEST(ValueLexer, NumbersIgnoreTheProcessLocale) {
    // The locale name is copied before switching, since the pointer setlocale returns may be
    // overwritten by the next call.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // Two common spellings of a German locale are tried, where the decimal separator is a comma;
    // without either the test is skipped.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr) {
        GTEST_SKIP() << "de_DE locale not installed";
    }
    Lexed r = lex("2.75 Tw");
    // The locale is restored before any assertion, so a failing ASSERT cannot leave the process in
    // the German locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value.number, 2.75);
}

}  // namespace
}  // namespace CorExtract
