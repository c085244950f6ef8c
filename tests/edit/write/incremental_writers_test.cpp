// The incremental writers: the update's layout (objects, cross-reference subsections, trailer),
// the /Contents rewrite of pages, replaced Form streams, failures, and the file writer.
#include "edit/write/incremental_writers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/page_resources.h"
#include "core/document_open.h"
#include "core/xref.h"
#include "edit/write/contents_entry.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// Copies each byte into one char unchanged, so binary output can be searched and compared as text.
std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Builds a byte vector from the characters of the text. An empty view gives an empty vector, which
// the writers store as a zero-length stream.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// What follows the last "xref" of an update: the section and the trailer.
std::string update_tail(const std::string& file) { return file.substr(file.rfind("\nxref\n") + 1); }

// Builds a file with one classic cross-reference table and opens it. The trailer text is spliced
// in as given, so each test chooses which entries the writers must carry forward; the default
// names only object 1 as the catalog.
std::shared_ptr<CorPdfDocument> open_builder(const PdfBuilder& builder, std::string_view trailer = "/Root 1 0 R") {
    return CorTest::open_text(builder.build_classic(trailer));
}

// Catalog 1, pages 2, font 3, pages 10, 12, ... with contents 11, 13, ..., and an object 40 so
// the highest object number is 40.
PdfBuilder three_page_builder() {
    // The highest number is 40, so the writers number new objects from 41. The expected objects 41
    // and 42 and the trailer's /Size 43 all follow from that.
    PdfBuilder builder = CorTest::make_simple_document(3);
    builder.add(40, "<< /Filler true >>");
    return builder;
}

// New content for pages 0 and 2 gets new stream objects, the page dictionaries are rewritten to
// point at them, and page 1 is left alone.
TEST(IncrementalWriters, PageContentsGetNewStreamsAndPagesPointAtThem) {
    // The trailer holds /ID and /Info so the test can check that the update's trailer carries
    // both.
    auto document = open_builder(three_page_builder(), "/Root 1 0 R /ID [<01><02>] /Info 40 0 R");
    const std::string input(document_bytes(*document));
    // Keys are zero-based page indexes. Page 1 has no entry and keeps its stream, and page 2 gets
    // empty content.
    PageContentMap pages{{0, bytes_of("BT ET\n")}, {2, bytes_of("")}};
    std::vector<uint8_t> out;
    // The empty last argument is the map of replaced Form streams, so only page contents change
    // here.
    save_multiple_pages_content_incremental_to_bytes(*document, out, pages, {});
    const std::string file = as_text(out);
    ASSERT_FALSE(file.empty());
    // The input comes first, unchanged but for the superseded content streams of pages 0 and 2,
    // whose data is blanked at its length; page 1's stays.
    std::string blanked = input;
    // Each superseded stream is overwritten in place with spaces of its own length. The byte count
    // stays the same, so every offset in the input's table still holds.
    for (const char* old_text : {"BT /F1 12 Tf 72 720 Td (Page 1) Tj ET", "BT /F1 12 Tf 72 720 Td (Page 3) Tj ET"}) {
        const size_t at = blanked.find(old_text);
        ASSERT_NE(at, std::string::npos);
        blanked.replace(at, std::strlen(old_text), std::strlen(old_text), ' ');
    }
    // The update is appended, never spliced in: apart from the blanking, the first input.size()
    // bytes are the input itself.
    EXPECT_EQ(file.substr(0, input.size()), blanked);
    // The new streams take 41 and 42 in page order. "BT ET\n" is 6 bytes, and the /Length counts
    // the data exactly, without the line feed before "endstream".
    EXPECT_NE(file.find("41 0 obj\n<< /Length 6 >>\nstream\nBT ET\nendstream\nendobj\n"), std::string::npos);
    // Empty content: one line feed between "stream" and "endstream".
    EXPECT_NE(file.find("42 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos);
    // Page 0 is object 10. Its dictionary is kept word for word except the /Contents value, which
    // now names the new stream 41.
    EXPECT_NE(file.find("10 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents 41 0 R >>"),
              std::string::npos);
    EXPECT_NE(file.find("/Contents 42 0 R >>"), std::string::npos);

    // update_tail cuts at the last table, which belongs to the update, so the search below cannot
    // match the input's older trailer.
    const std::string tail = update_tail(file);
    // The +1 skips the line feed in front of "xref", so previous is the offset of the keyword
    // itself. That is the value /Prev must hold.
    const size_t previous = input.rfind("\nxref\n") + 1;
    // The new trailer has /Size 43 (highest number 42 plus one), then /Root, then /Prev, then the
    // carried /ID and /Info. startxref gives the offset of the update's own "xref".
    EXPECT_NE(tail.find("trailer\n<< /Size 43 /Root 1 0 R /Prev " + std::to_string(previous) +
                        " /ID [<01><02>] /Info 40 0 R >>\nstartxref\n" + std::to_string(file.rfind("\nxref\n") + 1) +
                        "\n%%EOF\n"),
              std::string::npos)
        << tail;

    // The result opens, and its pages read the new content.
    auto reopened = CorTest::open_text(file);
    // Reopening the output shows the new table, /Prev chain and rewritten page are all readable by
    // the library's own reader.
    std::vector<uint8_t> content;
    load_page_contents(*reopened, content, 0);
    // The stored data is "BT ET\n", yet one more line feed comes back. The reader ends each stream
    // with one, as page 1's unchanged content below also shows.
    EXPECT_EQ(as_text(content), "BT ET\n\n");
    load_page_contents(*reopened, content, 1);
    EXPECT_EQ(as_text(content), "BT /F1 12 Tf 72 720 Td (Page 2) Tj ET\n");
}

// Exercises how changed and added objects are laid out in the cross-reference section: grouping
// into runs of numbers, 20-byte entries, generations taken from each object's header, and a line
// feed added where an object's text lacks one.
TEST(IncrementalWriters, SubsectionsEntriesAndGenerations) {
    auto document = open_builder(three_page_builder());
    // Object 5 has no final line feed, object 7 is on one line, and object 12 declares generation
    // 2 in its header.
    const ObjectTextMap modified{{5, "5 0 obj\n<< /A 1 >>\nendobj"},
                                 {6, "6 0 obj\n<< /A 2 >>\nendobj\n"},
                                 {7, "7 0 obj 7 endobj"},
                                 {12, "12 2 obj\n(x)\nendobj\n"}};
    // 41 and 45 are not consecutive, so each gets a subsection of its own. 5, 6 and 7 share one.
    const ObjectTextMap added{{41, "41 0 obj\n1\nendobj\n"}, {45, "45 0 obj\n2\nendobj\n"}};
    const std::string file = as_text(save_objects_incremental_to_bytes(*document, modified, added));
    ASSERT_FALSE(file.empty());
    const std::string tail = update_tail(file);
    // Runs of consecutive numbers, in order, each entry exactly 20 bytes.
    const size_t first = tail.find("xref\n5 3\n");
    ASSERT_EQ(first, 0u) << tail;
    const size_t second = tail.find("12 1\n");
    // 9 header bytes plus 3 entries of 20 bytes is 69, where the run for object 12 must begin.
    EXPECT_EQ(second, 9 + 3 * 20);
    // 5 bytes skip "12 1\n" and 10 more skip the offset digits. The rest of the entry carries
    // generation 2, taken from "12 2 obj".
    EXPECT_EQ(tail.substr(second + 5 + 10, 10), " 00002 n \n");
    // Bytes 19 to 28 are the tail of object 5's entry, the first in the section. Its generation is
    // 0.
    EXPECT_EQ(tail.substr(9 + 10, 10), " 00000 n \n");
    // Each single-entry run takes its 5-byte header plus one 20-byte entry, so 41's run starts
    // right after 12's.
    EXPECT_EQ(tail.find("41 1\n"), second + 5 + 20);
    EXPECT_EQ(tail.find("45 1\n"), second + 5 + 20 + 5 + 20);
    // /Size is one past the highest number written, here 45 + 1.
    EXPECT_NE(tail.find("trailer\n<< /Size 46 "), std::string::npos);
    // Each entry's offset is where the object's text starts; a text without a final line feed
    // gets one.
    const size_t offset5 = std::stoul(tail.substr(9, 10));
    EXPECT_EQ(file.substr(offset5, 21), "5 0 obj\n<< /A 1 >>\nen");
    // Object 5 was given without a final line feed. The writer adds one, so object 6's header
    // starts on a line of its own.
    EXPECT_NE(file.find("<< /A 1 >>\nendobj\n6 0 obj"), std::string::npos);
}

// Checks the bytes between the input's last "%%EOF" and the first object of the update, for three
// different endings of the input.
TEST(IncrementalWriters, LineFeedBeforeTheUpdate) {
    struct Case {
        const char* ending;
        const char* expected_join;
    };
    // With no line ending, the writer inserts a line feed. An existing "\r" or "\n" is used as it
    // is, so no blank line is added.
    for (const Case& test : {Case{"", "%%EOF\n41 0 obj"}, Case{"\r", "%%EOF\r41 0 obj"}, Case{"\n", "%%EOF\n41 0 obj"}}) {
        std::string text = three_page_builder().build_classic("/Root 1 0 R");
        text.pop_back();  // the builder ends with a line feed
        text += test.ending;
        // Each case reopens its own text, since the writers measure the ending from the document's
        // bytes.
        auto document = CorTest::open_text(text);
        const std::string file =
            as_text(save_objects_incremental_to_bytes(*document, {}, {{41, "41 0 obj\n1\nendobj\n"}}));
        EXPECT_NE(file.find(test.expected_join), std::string::npos) << test.ending;
    }
}

// replace_contents_value rewrites only the page dictionary's own /Contents value, or appends one,
// and refuses text where the entry cannot be found exactly once.
TEST(ReplaceContentsValue, Cases) {
    struct Case {
        const char* dict;
        const char* expected;  // "" = the page cannot be rewritten
    };
    // A missing entry is appended before the closing ">>" after a space, which gives the doubled
    // space of the third case. An escaped name such as "Cont#65nts" counts as the same key, so it
    // is matched alone but clashes when another /Contents is present.
    const Case cases[] = {
        {"<< /Type /Page /Contents 12 0 R >>", "<< /Type /Page /Contents 41 0 R >>"},
        {"<< /Contents [ 12 0 R 13 0 R ] /Type /Page >>", "<< /Contents 41 0 R /Type /Page >>"},
        {"<< /Type /Page >>", "<< /Type /Page  /Contents 41 0 R >>"},
        {"<< /Type /Page /ContentsX 5 /Contents 12 0 R >>", "<< /Type /Page /ContentsX 5 /Contents 41 0 R >>"},
        // A /Contents inside a nested dictionary or a string is not the page's own entry.
        {"<< /PieceInfo << /Contents 99 0 R >> /T (/Contents 1 0 R) /Contents 12 0 R >>",
         "<< /PieceInfo << /Contents 99 0 R >> /T (/Contents 1 0 R) /Contents 41 0 R >>"},
        {"<< /Cont#65nts 12 0 R >>", "<< /Cont#65nts 41 0 R >>"},
        {"<< /Contents null >>", "<< /Contents 41 0 R >>"},
        // Compact spacing: the new value never runs into the key or the next token.
        {"<</Type/Page/Contents[8 0 R]/Parent 2 0 R>>", "<</Type/Page/Contents 41 0 R/Parent 2 0 R>>"},
        {"<</Contents[8 0 R 9 0 R]>>", "<</Contents 41 0 R>>"},
        {"<</Contents(x)1>>", ""},
        {"<</Contents 8 0 R%c\n/Rotate 0>>", "<</Contents 41 0 R%c\n/Rotate 0>>"},
        {"<</Contents<</A 1>>>>", "<</Contents 41 0 R>>"},
        // Values that cannot be delimited, and repeated entries, are not written around.
        {"<< /Contents [ 12 0 R 13 0 R >>", ""},
        {"<< /Type /Page /Contents >>", ""},
        {"<< /Contents 12 0 R /Contents 13 0 R >>", ""},
        {"<< /Contents 12 0 R /Cont#65nts 13 0 R >>", ""},
        {"<< /Type /Page /Junk ) /Contents 12 0 R >>", ""},
    };
    // The dictionary text is streamed on failure, so a failing case names itself.
    for (const Case& test : cases) {
        EXPECT_EQ(replace_contents_value(test.dict, "41 0 R"), test.expected) << test.dict;
    }
    // The entry goes before the last ">>", so a nested dictionary keeps its own end. Text with no
    // ">>" comes back unchanged.
    EXPECT_EQ(append_contents_entry("<< /A << /B 1 >> >>", "7 0 R"), "<< /A << /B 1 >>  /Contents 7 0 R >>");
    EXPECT_EQ(append_contents_entry("x", "7 0 R"), "x");
}

// splice_delimited replaces the byte range [begin, end) and adds a space only where the
// replacement would otherwise merge with its neighbours. remove_dictionary_entries drops the named
// keys together with their complete values.
TEST(DictionarySplices, ValuesAndRemovalsStayDelimited) {
    struct Splice {
        const char* text;
        size_t begin, end;
        const char* replacement;
        const char* expected;
    };
    // A '/' or a bracket already delimits a token, so "/B 2" needs no space. "/A[1]2" needs spaces
    // on both sides of "7", and "/A1" with "1" removed needs none. A range past the end of "x"
    // appends after one space.
    const Splice splices[] = {
        {"/Contents[8 0 R]", 9, 16, "41 0 R", "/Contents 41 0 R"},
        {"/A 1/B 2", 3, 4, "41 0 R", "/A 41 0 R/B 2"},
        {"/A[1]2", 2, 5, "7", "/A 7 2"},
        {"/A/B", 2, 2, "", "/A/B"},
        {"/A 1 2", 3, 4, "", "/A  2"},
        {"/A1", 2, 3, "", "/A"},
        {"x", 5, 9, "y", "x y"},
    };
    for (const Splice& test : splices) {
        EXPECT_EQ(splice_delimited(test.text, test.begin, test.end, test.replacement), test.expected) << test.text;
    }
    struct Removal {
        const char* dict;
        const char* expected;  // "" = the dictionary does not parse
    };
    // Indirect values ("5 0 R"), arrays and nested dictionaries go with their keys. /Length1 is a
    // different key and stays. "Len#67th" is matched as /Length. The /Length inside /DecodeParms
    // goes with its parent. Surrounding spaces are kept. A key with no value, or text that is not
    // a dictionary, gives "".
    const Removal removals[] = {
        {"<</Subtype/Form/Filter/FlateDecode/Length 5/BBox[0 0 1 1]>>", "<</Subtype/Form/BBox[0 0 1 1]>>"},
        {"<</A 1/Length 5 0 R/B 2>>", "<</A 1/B 2>>"},
        {"<</Length1 3/Length 5/N 1>>", "<</Length1 3/N 1>>"},
        {"<</DecodeParms<</Length 2>>/Len#67th 4/Filter[/AHx/Fl]>>", "<<>>"},
        {"<< /Length 5 >>", "<<  >>"},
        {"<< /Length >>", ""},
        {"no dictionary", ""},
    };
    for (const Removal& test : removals) {
        EXPECT_EQ(remove_dictionary_entries(test.dict, {"Length", "Filter", "DecodeParms"}), test.expected) << test.dict;
    }
}

// A Form stream whose data is replaced is written uncompressed, so its old /Length and /Filter
// cannot stay.
TEST(IncrementalWriters, ReplacedStreamsLoseLengthAndFilter) {
    PdfBuilder builder = CorTest::make_simple_document(1);
    // /Length here is indirect: object 21 holds the value 2. The check below shows the reference
    // itself does not reach the update.
    builder.add(20, "<< /Subtype /Form /Filter /FlateDecode /Length 21 0 R /BBox [0 0 10 10] >>\nstream\nxx\nendstream");
    builder.add(21, "2");
    builder.add(22, "<< /Subtype /Form /Filter [/AHx /FlateDecode] /Length 120 /BBox [0 0 1 1] >>\nstream\nxx\nendstream");
    auto document = open_builder(builder);
    std::vector<uint8_t> out;
    // Streams 20 and 22 are replaced by number, beside a content change for page 0. Stream 22
    // becomes empty.
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, bytes_of("q Q")}},
                                                     {{20, bytes_of("BT ET")}, {22, bytes_of("")}});
    const std::string file = as_text(out);
    // data_size is the length of the input, so this slices off the appended update alone.
    const std::string update = file.substr(document->data_size);
    // The old /Length and /Filter go, each with its whole value; the new length goes last.
    EXPECT_NE(update.find("20 0 obj\n<< /Subtype /Form"), std::string::npos) << update;
    // After the removals, the new /Length is appended with the same doubled space as any appended
    // entry. "BT ET" is 5 bytes.
    EXPECT_NE(update.find("/BBox [0 0 10 10]  /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n"), std::string::npos)
        << update;
    EXPECT_NE(update.find("/BBox [0 0 1 1]  /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos) << update;
    // No filter name and no reference to object 21 remain anywhere in the update, even inside the
    // array form of /Filter.
    EXPECT_EQ(update.find("/AHx"), std::string::npos);
    EXPECT_EQ(update.find("FlateDecode"), std::string::npos);
    EXPECT_EQ(update.find("21 0 R"), std::string::npos);
}

// An object that is both modified and has new data (page 10, stream 20) appears once in the
// update, built from the dictionary the caller listed.
TEST(IncrementalWriters, ModifiedPagesAndStreamsAreWrittenOnceWithTheirListedDictionaries) {
    PdfBuilder builder = CorTest::make_simple_document(1);
    builder.add(20, "<< /Subtype /Form /T (old form) /Length 2 >>\nstream\nxx\nendstream");
    builder.add(30, "<< /T (old list) >>");
    auto document = open_builder(builder);
    // Object 10 is page 0. Its listed text still names stream 11, and the writer must swap that
    // for the new stream.
    const ObjectTextMap modified{{10, "10 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 11 0 R /T (new page) >>\nendobj\n"},
                                {20, "20 0 obj\n<< /Subtype /Form /T (new form) >>\nendobj\n"},
                                {30, "30 0 obj\n<< /T (new list) >>\nendobj\n"}};
    std::vector<uint8_t> out;
    // The arguments are pages, replaced streams, the failure pointer (unused here), then the map
    // of modified objects.
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, bytes_of("q Q")}}, {{20, bytes_of("BT ET")}},
                                                     nullptr, &modified);
    const std::string file = as_text(out);
    const std::string update = file.substr(document->data_size);
    // The highest existing number is 30, so page 0's new stream is 31.
    EXPECT_NE(update.find("10 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 31 0 R /T (new page) >>"), std::string::npos)
        << update;
    // The caller's dictionary for 20 is used, not the one on file, with the new /Length appended.
    EXPECT_NE(update.find("20 0 obj\n<< /Subtype /Form /T (new form)  /Length 5 >>\nstream\nBT ET\n"), std::string::npos)
        << update;
    EXPECT_NE(update.find("30 0 obj\n<< /T (new list) >>"), std::string::npos) << update;
    // The second search starts one byte past the first match, so any duplicate header would be
    // found.
    for (const char* header : {"\n10 0 obj", "\n20 0 obj", "\n30 0 obj"}) {
        EXPECT_EQ(update.find(header, update.find(header) + 1), std::string::npos) << header;
    }
    // The strings of the versions they replace, stream dictionaries included, are blanked.
    for (const char* old_text : {"old form", "old list"}) EXPECT_EQ(file.find(old_text), std::string::npos) << old_text;
    EXPECT_NE(CorTest::open_text(file)->page_objects.size(), 0u);
}

// Covers the cases where the writers produce no bytes and the message each case puts in the
// failure string.
TEST(IncrementalWriters, Failures) {
    auto document = open_builder(three_page_builder());
    std::vector<uint8_t> out;
    std::string failure;
    // Only pages outside the document: nothing to write.
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{3, {}}, {-1, {}}}, {}, &failure);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(failure.empty());
    save_multiple_pages_content_incremental_to_bytes(*document, out, {}, {}, &failure);
    EXPECT_TRUE(out.empty());
    // A page outside the document beside a valid one is skipped.
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, {}}, {99, {}}}, {});
    EXPECT_FALSE(out.empty());

    // No catalog (no trailer names one, and no object says /Type /Catalog): nothing to link a
    // page to.
    PdfBuilder untyped_root = three_page_builder();
    // Object 1 is rewritten without /Type /Catalog, and the trailer below has no /Root.
    untyped_root.add(1, "<< /Pages 2 0 R >>");
    auto no_root = CorTest::open_text(untyped_root.build_classic("/Info 40 0 R"));
    save_multiple_pages_content_incremental_to_bytes(*no_root, out, {{0, {}}}, {});
    EXPECT_TRUE(out.empty());
    // The object writer refuses the same document, returning an empty vector.
    EXPECT_TRUE(save_objects_incremental_to_bytes(*no_root, {}, {{41, "41 0 obj 1 endobj"}}).empty());

    // A page whose /Contents cannot be replaced fails the whole update, naming the page.
    PdfBuilder ambiguous = three_page_builder();
    // Object 12 is the second page, so the message names page 1 by its zero-based index. Page 0 is
    // valid, yet the whole update is dropped.
    ambiguous.add(12, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R /Contents 11 0 R >>");
    auto ambiguous_document = open_builder(ambiguous);
    save_multiple_pages_content_incremental_to_bytes(*ambiguous_document, out, {{0, {}}, {1, {}}}, {}, &failure);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(failure, "page 1: its /Contents entry cannot be replaced unambiguously");

    // An added stream (a Form's copy) whose dictionary does not read cleanly would be written
    // with no dictionary at all.
    const NewStreamMap damaged_copy{{41, {"<< stray /Subtype /Form >>", bytes_of("BT ET")}}};
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, {}}}, {}, &failure, nullptr, &damaged_copy);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(failure, "the dictionary of new stream 41 cannot be written");

    // An encrypted document is never updated.
    auto encrypted = open_builder(three_page_builder(), "/Root 1 0 R /Encrypt 40 0 R");
    ASSERT_TRUE(encrypted->encrypted);
    save_multiple_pages_content_incremental_to_bytes(*encrypted, out, {{0, {}}}, {}, &failure);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(failure, "the document is encrypted");
}

// Before writing, the writers check what each named object really is. Each case must leave the
// output empty and produce its exact message.
TEST(IncrementalWriters, ObjectsThatAreNotWhatThePageTakesThemForAreRefused) {
    // Catalog, page tree, font and page 10 live in object stream 90; the page's content and any
    // other object named below are plain objects. Overwriting what a page names must never
    // destroy what that object really is: the update is refused and nothing is written.
    auto packed = [](std::string_view page_entries, CorTest::ObjectBodies plain = {}) {
        PdfBuilder builder;
        builder.object_stream_number = 90;
        builder.add_compressed(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add_compressed(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
        builder.add_compressed(10, "<< /Type /Page /Parent 2 0 R " + std::string(page_entries) + " >>");
        // Object 11 is a plain content stream and object 12 an image, used for the legitimate and
        // the mistaken targets below.
        builder.add_stream(11, "", "(Page) Tj");
        builder.add_stream(12, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "x");
        for (const auto& [number, body] : plain) builder.add(number, body);
        return CorTest::open_text(builder.build_with_xref_stream("/Root 1 0 R", 91));
    };
    struct Case {
        const char* name;
        std::shared_ptr<CorPdfDocument> document;
        ReplacedStreamMap replaced;
        ObjectTextMap modified;
        std::string failure;
    };
    std::vector<Case> cases;
    cases.push_back({"contents naming the object stream", packed("/Contents 90 0 R"), {}, {},
                     "page 0: its /Contents names object 90, which is an object stream, not a content stream"});
    cases.push_back({"one stream of an array naming it", packed("/Contents [11 0 R 90 0 R]"), {}, {},
                     "page 0: its /Contents names object 90, which is an object stream, not a content stream"});
    cases.push_back({"contents naming an image", packed("/Contents 12 0 R"), {}, {},
                     "page 0: its /Contents names object 12, which is an image, not a content stream"});
    // Data for stream 12 arrives through the replaced-stream map, which would overwrite the
    // image's data.
    cases.push_back({"a Form that is an image", packed("/Contents 11 0 R"), {{12, {'q'}}}, {},
                     "stream 12 is an image, whose data the update would replace"});
    cases.push_back({"an object stream given other data", packed("/Contents 11 0 R"), {{90, {'q'}}}, {},
                     "stream 90 is an object stream, whose data the update would replace"});
    // The modified map gives stream 12 a dictionary with no stream data.
    cases.push_back({"a stream written back as a dictionary", packed("/Contents 11 0 R"), {},
                     {{12, "12 0 obj\n<< /Subtype /Image >>\nendobj\n"}},
                     "object 12 is a stream, which the update would write as a dictionary without its data"});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_EQ(test.document->page_objects.size(), 1u);
        std::vector<uint8_t> out;
        std::string failure;
        // The modified map is passed by address, so each case's objects reach the writer.
        save_multiple_pages_content_incremental_to_bytes(*test.document, out, {{0, bytes_of("q Q")}}, test.replaced,
                                                         &failure, &test.modified);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(failure, test.failure);
    }
    // The same check in the writer of composed objects.
    auto document = packed("/Contents 11 0 R");
    std::string failure;
    // Writing object stream 90 back as a plain dictionary is refused by the object writer as well.
    EXPECT_TRUE(save_objects_incremental_to_bytes(*document, {{90, "90 0 obj\n<< /Font << >> >>\nendobj\n"}}, {}, &failure)
                    .empty());
    EXPECT_EQ(failure, "object 90 is a stream, which the update would write as a dictionary without its data");
    // Rewriting image 12 with complete stream text is accepted. The failure string, set by the
    // call above, comes back empty, so the writer clears it on success.
    EXPECT_FALSE(save_objects_incremental_to_bytes(
                     *document, {{12, "12 0 obj\n<< /Length 1 >>\nstream\ny\nendstream\nendobj\n"}}, {}, &failure)
                     .empty());
    EXPECT_TRUE(failure.empty());
}

// Covers how the newest section is found and which trailer entries the update repeats.
TEST(IncrementalWriters, PreviousSectionAndCarriedEntries) {
    EXPECT_EQ(find_last_startxref("short"), -1);
    // The last "startxref" has no number after it, so the value of the earlier one, 120, is
    // returned.
    EXPECT_EQ(find_last_startxref("startxref\n120\n%%EOF\nstartxref\nxyz\n%%EOF"), 120);
    EXPECT_EQ(find_last_startxref("startxref\n-5\n%%EOF\n"), -1);
    EXPECT_EQ(find_last_startxref("no such keyword here"), -1);

    const std::string classic = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Info 2 0 R /ID [<AA> <BB>] "
                                "/Root 1 0 R >>\nstartxref\n0\n%%EOF\n";
    // Only /ID and /Info are carried, /ID first, whatever their order in the trailer. /Size and
    // /Root are written anew.
    EXPECT_EQ(carry_trailer_entries(*CorTest::open_text(classic)), " /ID [<AA> <BB>] /Info 2 0 R");
    // Compact trailers, and look-alike keys and nested entries, which are not the trailer's own.
    EXPECT_EQ(carried_trailer_entries("<</Size 3/Info 2 0 R/ID[<AA><BB>]/Root 1 0 R>>"), " /ID [<AA><BB>] /Info 2 0 R");
    // /IDx is another key, the /Info inside /X is nested, and an /Info whose value is a dictionary
    // rather than a reference is not carried.
    EXPECT_EQ(carried_trailer_entries("<</IDx[1]/X<</Info 4 0 R>>/Info<</Title(t)>>>>"), "");
    // An /ID held by an object of its own is carried as that reference.
    EXPECT_EQ(carried_trailer_entries("<</Size 9/ID 8 0 R/Info 2 0 R>>"), " /ID 8 0 R /Info 2 0 R");
    EXPECT_EQ(carried_trailer_entries("<</ID 8 3 R>>"), " /ID 8 3 R");
    // An /ID given as a name is not carried, and neither is an /Info that refers to object 0.
    EXPECT_EQ(carried_trailer_entries("<</ID /Name /Info 0 0 R>>"), "");
    // No "startxref" gave the newest section: nothing to link to, nothing carried.
    EXPECT_EQ(carry_trailer_entries(*CorTest::open_text("trailer\n<< /Info 2 0 R >>\nstartxref\nxyz\n")), "");

    // A document with a cross-reference stream: the new trailer links back to it.
    PdfBuilder builder = CorTest::make_simple_document(1);
    // The section here is a cross-reference stream in object 30, not a classic table.
    auto document = CorTest::open_text(builder.build_with_xref_stream("/Root 1 0 R /ID [<0A><0B>]", 30));
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, bytes_of("q Q\n")}}, {});
    const std::string tail = update_tail(as_text(out));
    const std::string previous = std::to_string(find_last_startxref(document_bytes(*document)));
    // Besides /ID, a /XRefStm is carried whose value equals the previous section's offset, so
    // readers of classic tables also reach the stream section.
    EXPECT_EQ(carry_trailer_entries(*document), " /ID [<0A><0B>] /XRefStm " + previous);
    // In the written trailer, /Prev and /XRefStm both hold that same offset.
    EXPECT_NE(tail.find("/Prev " + previous + " /ID [<0A><0B>] /XRefStm " + previous + " >>"), std::string::npos) << tail;
}

// Cross-reference data that the reader had to repair: the update indexes every object where it
// is, with no link into the broken data, and reads back complete.
TEST(IncrementalWriters, RepairedCrossReferenceDataGetsACompleteSection) {
    // Each case below damages this file differently. Every one must still open with three pages,
    // and the writers must index all objects themselves.
    const std::string good = three_page_builder().build_classic("/Root 1 0 R /Info 40 0 R");
    const size_t xref = good.rfind("\nxref\n") + 1;
    // An update (object 40 again) whose /Prev is given by the case.
    auto with_update = [&](const std::string& prev) {
        std::string text = good + "40 0 obj\n<< /Filler false >>\nendobj\n";
        const size_t update = text.size();
        char line[32];
        // The object starts at good.size(), written as the 10-digit offset of a 20-byte entry.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", good.size());
        text += std::string("xref\n40 1\n") + line + "trailer\n<< /Size 41 /Root 1 0 R /Prev " + prev +
                " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n";
        return text;
    };
    std::string shifted = good;  // every offset of the table 3 bytes late
    // Each in-use entry's 10-digit offset sits just before " 00000 n". Adding 3 to each makes the
    // table point 3 bytes past every object.
    for (size_t at = shifted.find(" 00000 n", xref); at != std::string::npos; at = shifted.find(" 00000 n", at + 1)) {
        char late[16];
        std::snprintf(late, sizeof late, "%010lu", std::stoul(shifted.substr(at - 10, 10)) + 3);
        shifted.replace(at - 10, 10, late);
    }
    // Objects 2, 10, 12 and 14 (the tree and the three pages) move into object stream 30.
    PdfBuilder packed = CorTest::make_simple_document(3);
    packed.object_stream_number = 30;
    for (int number : {2, 10, 12, 14}) {
        packed.add_compressed(number, packed.objects[number]);
        packed.objects.erase(number);
    }
    std::string packed_text = packed.build_with_xref_stream("/Root 1 0 R", 31);
    // The last startxref value becomes 7, so the section is not where the file says.
    packed_text.replace(packed_text.rfind("startxref\n") + 10, std::string::npos, "7\n%%EOF\n");
    // A member whose number a flipped byte took past what readers accept.
    PdfBuilder flipped = packed;
    flipped.add_compressed(435375798, "(flipped number)");
    std::string flipped_text = flipped.build_with_xref_stream("/Root 1 0 R", 31);
    flipped_text.replace(flipped_text.rfind("startxref\n") + 10, std::string::npos, "7\n%%EOF\n");
    // The entry of object 2 (the Pages node) marked free: the page tree is found by its header.
    std::string no_tree = good;
    // The first free entry found is object 0's. Two entries of 20 bytes further on is object 2's,
    // which is overwritten as free.
    no_tree.replace(good.find("0000000000 65535 f \n", xref) + 2 * 20, 20, "0000000000 65535 f \n");
    const std::string updated = with_update(std::to_string(xref));
    const size_t last_startxref = updated.rfind("startxref");
    struct Case {
        const char* name;
        std::string text;
    };
    // "/Prev into an object" points 20 bytes before the table. In "/Prev loop", the appended
    // object is 36 bytes long, so good.size() + 36 is the update's own "xref" and /Prev names its
    // own section.
    const Case cases[] = {
        {"no startxref", std::string(good).replace(good.rfind("startxref"), 9, "startxrex")},
        {"garbage after the last startxref", updated.substr(0, last_startxref) + "startxref\noops\n%%EOF\n"},
        {"last trailer missing", updated.substr(0, updated.rfind("trailer")) + updated.substr(last_startxref)},
        {"startxref past the end", good.substr(0, good.rfind("startxref")) + "startxref\n99999\n%%EOF\n"},
        {"no cross-reference data", good.substr(0, xref) + "trailer\n<< /Root 1 0 R >>\n%%EOF\n"},
        {"/Prev into an object", with_update(std::to_string(xref - 20))},
        {"/Prev loop", with_update(std::to_string(good.size() + 36))},
        {"offsets off by three", shifted},
        {"objects in an object stream", packed_text},
        {"a member numbered out of damage", flipped_text},
        {"page tree node missing from the table", no_tree},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(test.text);
        // The reader repaired each case to the same three pages before the writer runs.
        ASSERT_EQ(document->page_objects.size(), 3u);
        std::vector<uint8_t> out;
        save_multiple_pages_content_incremental_to_bytes(*document, out, {{1, bytes_of("BT ET\n")}}, {});
        const std::string file = as_text(out);
        ASSERT_FALSE(file.empty());
        const std::string update = file.substr(document->data_size);
        // Neither /Prev nor /XRefStm appears, so no reader is led back into the damaged sections.
        EXPECT_EQ(update.find("/Prev"), std::string::npos) << update;
        EXPECT_EQ(update.find("/XRefStm"), std::string::npos) << update;
        auto reopened = CorTest::open_text(file);
        // The written section is complete on its own, so reopening needs no repair.
        EXPECT_FALSE(reopened->xref_repaired);
        ASSERT_EQ(reopened->page_objects, document->page_objects);
        // A stream section lists no number past its /Size: other readers refuse it whole.
        const std::vector<int32_t> index = get_int_array_value(reopened->trailer_text, "/Index");
        const int32_t size = get_int_value(reopened->trailer_text, "/Size", 0);
        for (size_t pair = 0; pair + 1 < index.size(); pair += 2) {
            // Widened to 64 bits so a large first number plus its count cannot overflow.
            EXPECT_LE(int64_t{index[pair]} + index[pair + 1], size) << index[pair];
        }
        std::vector<uint8_t> content;
        // Pages 0 and 2 were untouched and must read their original streams, wherever the repaired
        // reader found them.
        for (int32_t page : {0, 2}) {
            load_page_contents(*reopened, content, page);
            EXPECT_EQ(as_text(content), "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(page + 1) + ") Tj ET\n");
        }
        load_page_contents(*reopened, content, 1);
        EXPECT_EQ(as_text(content), "BT ET\n\n");
        // Every entry of a classic table leads to its object's header.
        const size_t table = file.rfind("\nxref\n");
        if (table != std::string::npos && table > document->data_size) {
            // 6 bytes skip "\nxref\n". The section ends at the trailer's keyword.
            const std::string section = file.substr(table + 6, file.rfind("trailer") - table - 6);
            EXPECT_EQ(section.substr(0, 24), "0 1\n0000000000 65535 f \n");
            for (const auto& [number, offset] : reopened->xref) {
                // Every offset the reopened reader holds must land on "N 0 obj", even in the case
                // whose input offsets were 3 bytes late.
                EXPECT_EQ(file.compare(offset, std::to_string(number).size() + 6, std::to_string(number) + " 0 obj"), 0)
                    << number;
            }
        }
        // The writer of further objects links the same way.
        const std::string more = as_text(save_objects_incremental_to_bytes(*document, {}, {{41, "41 0 obj\n7\nendobj\n"}}));
        EXPECT_EQ(more.substr(document->data_size).find("/Prev"), std::string::npos);
        EXPECT_EQ(CorTest::open_text(more)->page_objects, document->page_objects);
    }
}

// An update whose own section cannot be read still left its trailer: the complete section
// carries that trailer's /ID and /Info, or those of the newest trailer that is still there.
TEST(IncrementalWriters, DamagedNewestSectionCarriesTheNewestTrailer) {
    // Both cases add an update with a new /ID and /Info, then damage its end. The reader must
    // repair, and the writer's trailer must take its entries from the newest trailer still
    // present.
    const std::string good = three_page_builder().build_classic("/Root 1 0 R /ID [<01><02>] /Info 40 0 R");
    const size_t xref = good.rfind("\nxref\n") + 1;
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", good.size());
    // Object 41 and its one-entry table are appended. The trailer is added, or left out, by each
    // case.
    const std::string update = good + "41 0 obj\n<< /Title (new) >>\nendobj\nxref\n41 1\n" + line;
    const std::string trailer = "trailer\n<< /Size 42 /Root 1 0 R /ID [<01><03>] /Info 41 0 R /Prev " +
                                std::to_string(xref) + " >>\n";
    struct Case {
        const char* name;
        std::string text;
        const char* carried;
    };
    // In the first case, the update's trailer exists but startxref is unreadable, so the new /ID
    // and /Info 41 are carried. In the second, that trailer is gone, so the original's /ID and
    // /Info 40 are carried.
    const Case cases[] = {
        {"garbage after the last startxref", update + trailer + "startxref\noops\n%%EOF\n",
         " /ID [<01><03>] /Info 41 0 R"},
        {"last trailer missing", update + "startxref\n" + std::to_string(update.rfind("xref\n41")) + "\n%%EOF\n",
         " /ID [<01><02>] /Info 40 0 R"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(test.text);
        ASSERT_TRUE(document->xref_repaired);
        std::vector<uint8_t> out;
        save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, bytes_of("BT ET\n")}}, {});
        const std::string tail = update_tail(as_text(out));
        // The carried entries come right after /Root and end the trailer.
        EXPECT_NE(tail.find(" /Root 1 0 R" + std::string(test.carried) + " >>\nstartxref\n"), std::string::npos)
            << tail;
    }
}

// The entries (number, offset) of the last classic table of a file, and its "startxref" value.
std::vector<std::pair<int32_t, uint64_t>> last_table_entries(const std::string& file, uint64_t& startxref) {
    // The number starts 10 characters after "startxref", just past its line feed.
    startxref = std::stoull(file.substr(file.rfind("startxref") + 10));
    std::vector<std::pair<int32_t, uint64_t>> entries;
    // 6 skips "\nxref\n" and lands on the first subsection header.
    size_t at = file.rfind("\nxref\n") + 6;
    const size_t end = file.find("trailer", at);
    while (at < end) {
        const size_t line_end = file.find('\n', at);
        const std::string line = file.substr(at, line_end - at);
        at = line_end + 1;
        const size_t space = line.find(' ');
        // An entry is 19 characters plus its line feed, so any other length marks a header. The
        // inner loop then steps over that header's entries.
        if (line.size() != 19) {
            const int32_t first = std::stoi(line.substr(0, space));
            const int32_t count = std::stoi(line.substr(space + 1));
            for (int32_t k = 0; k < count; ++k, at += 20) {
                // Byte 17 of an entry holds its type, "n" for in use or "f" for free.
                if (file.compare(at + 17, 1, "n") == 0) entries.emplace_back(first + k, std::stoull(file.substr(at, 10)));
            }
        }
    }
    return entries;
}

// A file with bytes before its header: readers count its offsets from the header, and so do its
// own sections as such files are written; an update counts its own as the section it extends.
TEST(IncrementalWriters, OffsetsCountedAsTheFileCountsThem) {
    // 128 bytes come before the header: 17 given bytes, the first a NUL, then 111 spaces.
    const std::string prefix = std::string("\0MacBinary header", 17) + std::string(111, ' ');
    ASSERT_EQ(prefix.size(), 128u);
    // The builder's offsets count from its own first byte, which is now the header 128 bytes in.
    const std::string from_header = prefix + three_page_builder().build_classic("/Root 1 0 R");
    std::string from_start = from_header;  // every offset counted from the file's first byte
    const size_t xref = from_start.rfind("\nxref\n") + 1;
    // Adds 128 to each in-use offset, so this copy counts from the file's first byte.
    for (size_t at = from_start.find(" 00000 n", xref); at != std::string::npos; at = from_start.find(" 00000 n", at + 1)) {
        char moved[16];
        std::snprintf(moved, sizeof moved, "%010lu", std::stoul(from_start.substr(at - 10, 10)) + 128);
        from_start.replace(at - 10, 10, moved);
    }
    // startxref is set to the table's position from the file's first byte, to match.
    from_start.replace(from_start.rfind("startxref\n") + 10, std::string::npos, std::to_string(xref) + "\n%%EOF\n");
    struct Case {
        const char* name;
        const std::string& text;
        uint64_t base;
    };
    // base is what must be added to an offset in the file to reach the byte it names: 128 when
    // offsets count from the header, 0 when they count from the start.
    for (const Case& test : {Case{"counted from the header", from_header, 128}, Case{"counted from the start", from_start, 0}}) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(test.text);
        ASSERT_EQ(document->page_objects.size(), 3u);
        std::vector<uint8_t> pages;
        save_multiple_pages_content_incremental_to_bytes(*document, pages, {{1, bytes_of("BT ET\n")}}, {});
        // Both writers must count their new offsets the way the input counts its own.
        const std::vector<uint8_t> objects = save_objects_incremental_to_bytes(*document, {}, {{41, "41 0 obj\n7\nendobj\n"}});
        for (const std::string& file : {as_text(pages), as_text(objects)}) {
            ASSERT_FALSE(file.empty());
            uint64_t startxref = 0;
            const auto entries = last_table_entries(file, startxref);
            // The new startxref plus base must land on the update's own "xref".
            EXPECT_EQ(file.compare(test.base + startxref, 5, "xref\n"), 0) << startxref;
            ASSERT_FALSE(entries.empty());
            for (const auto& [number, offset] : entries) {
                const std::string header = std::to_string(number) + " 0 obj";
                EXPECT_EQ(file.compare(test.base + offset, header.size(), header), 0) << number << " at " << offset;
            }
            EXPECT_EQ(CorTest::open_text(file)->page_objects, document->page_objects);
        }
    }
}

// The trailer names the catalog as generation 3. The writer must keep that generation, not assume
// 0.
TEST(IncrementalWriters, CatalogWithGenerationKeepsIt) {
    PdfBuilder builder = CorTest::make_simple_document(1);
    std::string text = builder.build_classic("/Root 1 3 R");
    // Give object 1 generation 3, as the trailer names it.
    text.replace(text.find("1 0 obj"), 7, "1 3 obj");
    auto document = CorTest::open_text(text);
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(*document, out, {{0, {}}}, {});
    // The update's trailer repeats the reference with its generation.
    EXPECT_NE(update_tail(as_text(out)).find("/Root 1 3 R"), std::string::npos);
}

TEST(DeflateBytes, RoundTripsThroughZlib) {
    // Empty input gives empty output.
    EXPECT_TRUE(deflate_bytes(std::vector<uint8_t>{}).empty());
    std::vector<uint8_t> input;
    // The literal is 25 characters, so i % 25 never reaches its terminating NUL. The repetition
    // lets deflate shrink the data well below its size.
    for (int i = 0; i < 100000; ++i) input.push_back(static_cast<uint8_t>("BT /F1 12 Tf (abc) Tj ET\n"[i % 25]));
    const std::vector<uint8_t> packed = deflate_bytes(input);
    ASSERT_LT(packed.size(), input.size());
    std::vector<uint8_t> unpacked(input.size());
    // zlib reads size as the buffer's capacity and writes back the number of bytes produced.
    uLongf size = unpacked.size();
    ASSERT_EQ(uncompress(unpacked.data(), &size, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(size, input.size());
    EXPECT_EQ(unpacked, input);
}

// Each test gets a folder in the temporary directory, named after the process id and removed in
// TearDown.
class FileWriter : public ::testing::Test {
protected:
    std::filesystem::path folder;
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("corvane_writer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        // Lists what is in the folder, so the tests can show that no side files are left after a
        // write.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        return names;
    }
};

// The target already exists, is longer than the update, and has mode 0640.
TEST_F(FileWriter, ReplacesTheTargetAndMatchesTheBytes) {
    const std::string path = (folder / "out.pdf").string();
    {
        FILE* old = std::fopen(path.c_str(), "wb");
        std::fputs("an older and longer file than the update could ever be, really", old);
        std::fclose(old);
        ::chmod(path.c_str(), 0640);
    }
    auto document = open_builder(three_page_builder());
    std::vector<uint8_t> expected;
    save_multiple_pages_content_incremental_to_bytes(*document, expected, {{1, bytes_of("q Q\n")}}, {});
    ASSERT_TRUE(write_output_file(path, expected));
    // The file holds exactly the update, so none of the longer old content remains past its end.
    EXPECT_EQ(CorTest::read_file(path.c_str()), as_text(expected));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The permission bits of the replaced file are kept.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Only the target remains; any temporary file used while writing is gone.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"out.pdf"});
}

// Writes the update over the same path the document was opened from.
TEST_F(FileWriter, WritingOverTheOpenedFileIsSafe) {
    const std::string path = (folder / "in.pdf").string();
    {
        const std::string text = three_page_builder().build_classic("/Root 1 0 R");
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    auto document = open_document_from_path(path);
    ASSERT_TRUE(document && !document->page_objects.empty());
    const std::string before(document_bytes(*document));
    std::vector<uint8_t> update;
    save_multiple_pages_content_incremental_to_bytes(*document, update, {{0, bytes_of("q Q\n")}}, {});
    ASSERT_TRUE(write_output_file(path, update));
    // The opened document still reads its own bytes; the file holds the update.
    EXPECT_EQ(std::string(document_bytes(*document)), before);
    const std::string after = CorTest::read_file(path.c_str());
    EXPECT_GT(after.size(), before.size());
    // "(Page 1)" is page 0's stream, which is blanked in the update. Page 1's "(Page 2)" stays.
    EXPECT_EQ(after.find("(Page 1)"), std::string::npos);
    EXPECT_NE(after.find("(Page 2)"), std::string::npos);
}

// Each failed write returns false, sets failure to the operating system's description of the
// error, and leaves the folder empty.
TEST_F(FileWriter, FailuresLeaveNothingBehind) {
    auto document = open_builder(three_page_builder());
    std::vector<uint8_t> update;
    save_multiple_pages_content_incremental_to_bytes(*document, update, {{0, {}}}, {});
    ASSERT_FALSE(update.empty());
    std::string failure;
    // A failure of the file system is described by the system's reason.
    EXPECT_FALSE(write_output_file("", update, &failure));
    EXPECT_EQ(failure, "No such file or directory");
    EXPECT_FALSE(write_output_file((folder / "no/such/dir.pdf").string(), update, &failure));
    EXPECT_EQ(failure, "No such file or directory");
    // The folder itself as target fails with "Is a directory".
    EXPECT_FALSE(write_output_file(folder.string(), update, &failure));
    EXPECT_EQ(failure, "Is a directory");
    // No partly written or temporary file is left after any of the three failures.
    EXPECT_TRUE(folder_entries().empty());
}

}  // namespace
