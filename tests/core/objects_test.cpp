#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/objects.h"
#include "core/xref.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::open_text;

// A document whose bytes are `text`, with object `number` registered at `offset`.
std::shared_ptr<CorPdfDocument> document_with_object_at(const std::string& text, int32_t number, uint64_t offset) {
    auto document = open_text(text);
    document->xref.clear();
    document->object_cache.clear();
    document->xref.insert_or_assign(number, offset);
    return document;
}

TEST(ReadObjectAt, FindsTheHeaderNearTheOffset) {
    std::string text = "%PDF-1.4\n   \n7 0 obj\n<< /A 1 >>\nendobj\n";
    size_t header = text.find("7 0 obj");
    auto document = open_text(text);
    CorPdfObject from_whitespace = read_object_at(*document, 7, header - 4);
    EXPECT_EQ(from_whitespace.number, 7);
    EXPECT_EQ(from_whitespace.dict_text, "<< /A 1 >>");
    EXPECT_EQ(from_whitespace.value_text, "<< /A 1 >>\n");

    // Pointing into the header still reads the body, under the requested number.
    CorPdfObject mid_header = read_object_at(*document, 9, header + 2);
    EXPECT_EQ(mid_header.number, 9);
    EXPECT_EQ(mid_header.generation, 0);
    EXPECT_EQ(mid_header.dict_text, "<< /A 1 >>");

    std::string far = std::string(129, ' ') + "1 0 obj 5 endobj";
    EXPECT_TRUE(read_object_at(*open_text(far), 1, 0).value_text.empty());
}

TEST(ReadObjectAt, StreamDataBoundaries) {
    struct Case {
        const char* name;
        std::string object;
        std::string expected_data;
    };
    std::vector<Case> cases = {
        {"CR LF", "<< /Length 3 >>stream\r\nabc\r\nendstream", "abc"},
        {"LF", "<< /Length 3 >>stream\nabc\nendstream", "abc"},
        {"CR", "<< /Length 3 >>stream\rabc\rendstream", "abc"},
        {"no line break", "<< /Length 3 >>streamabc endstream", "abc"},
        // Spaces and tabs before the keyword's end of line are no data, as other readers read it.
        {"space before CR LF", "<< /Length 3 >> stream \r\nabc\r\nendstream", "abc"},
        {"spaces and a tab before LF", "<< /Length 3 >>\nstream  \t\nabc\nendstream", "abc"},
        {"space before CR", "<< /Length 3 >>\nstream \rabc\rendstream", "abc"},
        {"space before the data, no line break", "<< /Length 4 >>\nstream abc\nendstream", " abc"},
        {"space after the line break is data", "<< /Length 4 >>\nstream\n abc\nendstream", " abc"},
        {"missing Length, space before CR LF", "<< >>\nstream \r\nabc\r\nendstream", "abc"},
        {"Length1 before Length", "<< /Length1 12 /Length 5 >>\nstream\nabcde\nendstream", "abcde"},
        {"Length 0 runs to endstream", "<< /Length 0 >>\nstream\nab\ncd\nendstream", "ab\ncd\n"},
        {"missing Length ends at endstream", "<< >>\nstream\nabcdef\r\nendstream", "abcdef"},
        {"too long Length ends at endstream", "<< /Length 500 >>\nstream\nabc\nendstream", "abc"},
        {"too short Length ends at endstream", "<< /Length 2 >>\nstream\nabcdef\nendstream", "abcdef"},
        {"negative Length ends at endstream", "<< /Length -4 >>\nstream\nxyz\nendstream", "xyz"},
        {"data holding the keyword with a right Length", "<< /Length 13 >>\nstream\nx endstream y\nendstream",
         "x endstream y"},
        // No "endstream", but the object closes where its Length ends: the next object's
        // "endstream" is not this stream's.
        {"right Length ended by endobj",
         "<< /Length 5 >>\nstream\nBT ET\nendobj\n2 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream", "BT ET"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string text = "%PDF-1.4\n1 0 obj\n" + test.object + "\nendobj\ntrailer\n";
        auto document = document_with_object_at(text, 1, 9);
        CorPdfObject object = load_object(*document, 1);
        EXPECT_TRUE(object.has_stream);
        EXPECT_EQ(std::string(object.stream.begin(), object.stream.end()), test.expected_data);
        EXPECT_EQ(object.value_text.substr(0, 2), "<<");
        EXPECT_EQ(object.value_text.find("endobj"), std::string::npos);
    }
}

TEST(ReadObjectAt, StreamKeywordFollowsTheDictionary) {
    // The word "stream" in a string, a name or a comment of an object is no stream keyword:
    // such an object holds no stream, and its extent ends at its own "endobj", not at the
    // "endstream" of the content that follows it.
    struct Case {
        const char* name;
        std::string body;
        bool has_stream;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"string", "<< /Title (Mainstream report) >>", false, ""},
        {"name", "<< /Producer /Upstream >>", false, ""},
        {"comment", "<< /A 1 % a stream of thought\n>>", false, ""},
        {"string object", "(Mainstream report)", false, ""},
        {"string before a stream", "<< /Title (Mainstream) /Length 3 >>\nstream\nabc\nendstream", true, "abc"},
        {"comment before the keyword", "<< /Length 3 >> % note\nstream\nabc\nendstream", true, "abc"},
        {"stream without a dictionary", "stream\nabc\nendstream", true, "abc"},
        // A dictionary that cannot be read to its end: the first keyword, as lenient readers take it.
        {"string left open", "<< /Title (open /Length 3 >>\nstream\nabc\nendstream", true, "abc"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string text = "%PDF-1.4\n1 0 obj\n" + test.body + "\nendobj\n2 0 obj\n<< /Length 4 >>\nstream\n" +
                                 "TEXT\nendstream\nendobj\n";
        auto document = open_text(text);
        const CorPdfObject object = read_object_at(*document, 1, 9);
        EXPECT_EQ(object.has_stream, test.has_stream);
        EXPECT_EQ(std::string(object.stream.begin(), object.stream.end()), test.data);
        const CorObjectExtent extent = locate_object_at(*document, 1, 9);
        EXPECT_EQ(extent.body_end, text.find("endobj", 9));
        EXPECT_EQ(object_dictionary_part(text, extent).find("TEXT"), std::string_view::npos);
    }
}

TEST(ReadObjectAt, EndsAtTheEndobjTokenAfterItsValue) {
    // "endobj" in a string, a comment or a name of the value ends nothing; the token after the
    // value does. A value that cannot be read (a string or dictionary left open) ends at the
    // first "endobj" of the bytes, as lenient readers take a damaged object, and a dictionary
    // left open ends there too. Only a value that is a dictionary gives the object one.
    struct Case {
        const char* name;
        std::string body;
        std::string value;  // the value text, white space trimmed
        std::string dict;
    };
    const std::vector<Case> cases = {
        {"string", "<< /T (a endobj b) /Contents 4 0 R >>", "<< /T (a endobj b) /Contents 4 0 R >>",
         "<< /T (a endobj b) /Contents 4 0 R >>"},
        {"comment", "<< /Type /Page % endobj\n/Contents 4 0 R >>", "<< /Type /Page % endobj\n/Contents 4 0 R >>",
         "<< /Type /Page % endobj\n/Contents 4 0 R >>"},
        {"string holding endobj and >>", "<< /A (endobj >> endobj) /B 2 >>", "<< /A (endobj >> endobj) /B 2 >>",
         "<< /A (endobj >> endobj) /B 2 >>"},
        {"array object", "[(endobj) 4 0 R]", "[(endobj) 4 0 R]", ""},
        {"string object", "(x endobj y)", "(x endobj y)", ""},
        {"comment after the value", "<< /A 1 >> % endobj\n", "<< /A 1 >> % endobj", "<< /A 1 >>"},
        {"stream dictionary", "<< /Note (endobj) /Length 3 >>\nstream\nabc\nendstream",
         "<< /Note (endobj) /Length 3 >>\nstream\nabc\nendstream", "<< /Note (endobj) /Length 3 >>"},
        {"string holding a dictionary", "(<< /Type /Page >>)", "(<< /Type /Page >>)", ""},
        {"array holding a dictionary", "[<< /Type /Page >>]", "[<< /Type /Page >>]", ""},
        {"a token before a dictionary", "x << /Type /Page >>", "x << /Type /Page >>", ""},
        {"comment before the dictionary", "% note\n<< /A 1 >>", "% note\n<< /A 1 >>", "<< /A 1 >>"},
        // Damaged: the first "endobj" ends the object, and the dictionary left open with it.
        {"string left open", "<< /T (open endobj", "<< /T (open", "<< /T (open"},
        {"dictionary left open", "<< /T 1 endobj", "<< /T 1", "<< /T 1"},
        {"nested dictionary left open", "<< /Type /Page /Resources << /F 1 >> /Contents 4 0 R endobj",
         "<< /Type /Page /Resources << /F 1 >> /Contents 4 0 R", "<< /Type /Page /Resources << /F 1 >> /Contents 4 0 R"},
        // One the walk cannot read ends at the ">>" that balances its "<<".
        {"string left open before >>", "<< /T (open >> endobj", "<< /T (open >>", "<< /T (open >>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string text = "%PDF-1.4\n1 0 obj\n" + test.body + "\nendobj\n2 0 obj\n(TEXT)\nendobj\n";
        auto document = open_text(text);
        const CorPdfObject object = read_object_at(*document, 1, 9);
        EXPECT_EQ(trim_whitespace(object.value_text), test.value);
        EXPECT_EQ(object.dict_text, test.dict);
        EXPECT_EQ(read_object_at(*document, 2, text.find("2 0 obj")).value_text, "(TEXT)\n");
    }
}

TEST(ReadObjectAt, IndirectLengthAndLengthChains) {
    std::string text =
        "%PDF-1.4\n"
        "1 0 obj\n<< /Length 2 0 R >>\nstream\nhello\nendstream\nendobj\n"
        "2 0 obj\n5\nendobj\n"
        "3 0 obj\n<< /Length 3 0 R >>\nstream\nab\nendstream\nendobj\n"
        "4 0 obj\n<< /Length 5 0 R >>\nstream\nxyz\nendstream\nendobj\n"
        "5 0 obj\n<< /Length 4 0 R >>\nstream\n7\nendstream\nendobj\n";
    auto document = open_text(text);
    auto data = [&](int32_t number) {
        CorPdfObject object = load_object(*document, number);
        return std::string(object.stream.begin(), object.stream.end());
    };
    EXPECT_EQ(data(1), "hello");
    // A length naming the object itself gives none: the data ends at its keyword.
    EXPECT_EQ(data(3), "ab");
    // Two lengths referring to each other: the inner one is cut off and ends at its keyword.
    EXPECT_EQ(data(4), "xyz");
}

TEST(ReadObjectAt, ReferenceNamingNoLengthIsNoNumber) {
    // The data holds "endstream" after 3 bytes and again after 12: a reference read as its
    // first number (12) would run the data past the first keyword.
    struct Case {
        const char* name;
        const char* length;
    };
    const std::vector<Case> cases = {
        {"generation out of range", "12 70000 R"},
        {"missing object", "12 0 R"},
        {"object number 0", "0 0 R"},
        {"the stream itself", "1 0 R"},
        {"an object that is no integer", "2 0 R"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string text = std::string("%PDF-1.4\n1 0 obj\n<< /Length ") + test.length +
                                 " >>\nstream\nab endstream\nendstream\nendobj\n2 0 obj\n(x)\nendobj\n";
        const CorPdfObject object = load_object(*open_text(text), 1);
        EXPECT_EQ(std::string(object.stream.begin(), object.stream.end()), "ab ");
    }
}

TEST(LoadObject, PlainObjectsAndMisses) {
    auto document = open_text("%PDF-1.4\n1 0 obj\n42\nendobj\n2 0 obj\n<< /K [1 2] >>\nendobj\n");
    CorPdfObject number = load_object(*document, 1);
    EXPECT_EQ(number.value_text, "42\n");
    EXPECT_TRUE(number.dict_text.empty());
    EXPECT_TRUE(document->object_cache.contains(1));
    EXPECT_EQ(load_object(*document, 2).dict_text, "<< /K [1 2] >>");

    CorPdfObject missing = load_object(*document, 99);
    EXPECT_EQ(missing.number, 99);
    EXPECT_FALSE(object_has_content(missing));
    EXPECT_FALSE(document->object_cache.contains(99));
}

TEST(LoadObject, HeaderOfAnotherObjectAtTheOffsetIsNotTakenForIt) {
    std::string text = "%PDF-1.4\n1 0 obj\n(one)\nendobj\n2 0 obj\n(two)\nendobj\n";
    auto document = document_with_object_at(text, 2, text.find("1 0 obj"));
    CorPdfObject object = load_object(*document, 2);
    EXPECT_EQ(object.number, 2);
    EXPECT_EQ(object.value_text, "(two)\n");

    auto absent = document_with_object_at(text, 3, text.find("1 0 obj"));
    EXPECT_FALSE(object_has_content(load_object(*absent, 3)));
}

std::string object_stream(const std::string& header, const std::string& body, int count) {
    std::string data = header + body;
    return "<< /Type /ObjStm /N " + std::to_string(count) + " /First " + std::to_string(header.size()) +
           " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(ObjectStreams, MembersAreSlicedAndIndexesCorrected) {
    std::string text = "%PDF-1.5\n10 0 obj\n" +
                       object_stream("4 0 5 -3 6 12 7 20 8 33 ", "<< /A 4 >>  (six)  \n(<< /A 7 >>) << /Type /Page", 5) +
                       "\nendobj\n";
    auto document = open_text(text);
    document->xref = {{10, 9}};
    // Index 1 is stale (the pair with a negative offset is not kept): the search corrects it.
    document->compressed_objects = {{4, {10, 0}}, {6, {10, 1}}, {7, {10, 2}}, {8, {10, 3}}};
    EXPECT_EQ(load_object(*document, 4).dict_text, "<< /A 4 >>");
    EXPECT_EQ(load_object(*document, 6).value_text, "(six)");
    // A string holding a dictionary has none; a dictionary left open ends with the member.
    EXPECT_EQ(load_object(*document, 7).dict_text, "");
    EXPECT_EQ(load_object(*document, 8).dict_text, "<< /Type /Page");
    const CorObjectStream& stream = document->object_streams.at(10);
    EXPECT_EQ(stream.entries, (std::vector<std::pair<int32_t, int32_t>>{{4, 0}, {6, 12}, {7, 20}, {8, 33}}));
    EXPECT_FALSE(object_has_content(load_object(*document, 5)));
}

TEST(ObjectStreams, ReadAsTheObjectTheirNumberReadsAs) {
    // The object stream's header lies two bytes past its offset, behind another token; a later
    // object carries the same number. The members are read from object 10 as load_object reads it
    // (the later one when the offset names no header of 10), never from a stream found near the
    // offset: writers index object 10 where load_object finds it.
    const std::string text = "%PDF-1.5\n9 0 obj\n(x)\nendobj\n10 0 obj\n" + object_stream("4 0 ", "(four)", 1) +
                             "\nendobj\n10 0 obj\n<< /Later true >>\nendobj\n";
    const size_t header = text.find("10 0 obj");
    struct Case {
        const char* name;
        size_t offset;
        const char* member;
    };
    const std::vector<Case> cases = {
        {"offset at the header", header, "(four)"},
        {"offset behind another token", header - 2, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = open_text(text);
        document->xref = {{10, test.offset}};
        document->compressed_objects = {{4, {10, 0}}};
        document->object_cache.clear();
        EXPECT_EQ(load_object(*document, 4).value_text, test.member);
    }
}

TEST(ObjectStreams, OffsetsBeyondTheDataAreClamped) {
    std::string text = "%PDF-1.5\n10 0 obj\n" + object_stream("4 0 6 2147483000 ", "(four)", 2) + "\nendobj\n";
    auto document = open_text(text);
    document->xref = {{10, 9}};
    document->compressed_objects = {{4, {10, 0}}, {6, {10, 1}}};
    EXPECT_EQ(load_object(*document, 4).value_text, "(four)");
    EXPECT_FALSE(object_has_content(load_object(*document, 6)));
}

TEST(ObjectStreams, StreamsLeadingBackIntoThemselvesEnd) {
    // The object stream's /Length and /DecodeParms name its own members.
    std::string text =
        "%PDF-1.5\n10 0 obj\n<< /Type /ObjStm /N 2 /First 8 /DecodeParms 5 0 R /Length 4 0 R >>\nstream\n"
        "4 0 5 3 99 (five)\nendstream\nendobj\n"
        "11 0 obj\n<< /Length 4 0 R >>\nstream\nabc\nendstream\nendobj\n";
    auto document = open_text(text);
    document->object_cache.clear();
    document->object_streams.clear();
    document->xref = {{10, 9}, {11, text.find("11 0 obj")}};
    document->compressed_objects = {{4, {10, 0}}, {5, {10, 1}}};
    EXPECT_EQ(load_object(*document, 5).value_text, "(five)");
    EXPECT_EQ(load_object(*document, 4).value_text, "99");
    CorPdfObject outer = load_object(*document, 11);
    EXPECT_EQ(std::string(outer.stream.begin(), outer.stream.end()), "abc");
}

TEST(LoadObject, ConcurrentLoadsAgree) {
    CorTest::PdfBuilder builder = CorTest::make_simple_document(40);
    builder.object_stream_number = 200;
    for (int i = 0; i < 50; ++i) builder.add_compressed(300 + i, "(member " + std::to_string(i) + ")");
    auto document = open_text(builder.build_with_xref_stream("/Root 1 0 R", 201));
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                int number = 300 + (i + t * 7) % 50;
                if (load_object(*document, number).value_text != "(member " + std::to_string(number - 300) + ")") {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace

TEST(InlineObjects, ResourceEntriesByReferenceOrInline) {
    auto document = CorTest::open_objects({{5, "<< /Type /Font /BaseFont /Courier >>"}});
    const std::string inline_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [1 2] >>";
    const CorResourceRefs entries =
        parse_resource_entries(*document, "<< /F1 5 0 R /F#32 " + inline_font + " /N 12 /Bad /Name >>");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("F1"), 5);
    const int32_t number = entries.at("F2");
    EXPECT_LT(number, -1);
    EXPECT_EQ(load_object_shared(*document, number)->dict_text, inline_font);
    // The same text keeps its number; -1 (no reference) and unknown numbers stay empty.
    EXPECT_EQ(register_inline_object(*document, inline_font), number);
    EXPECT_TRUE(load_object_shared(*document, -1)->dict_text.empty());
    EXPECT_TRUE(load_object_shared(*document, number - 1)->dict_text.empty());
}
