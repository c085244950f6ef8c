// Blanking superseded streams: which versions go and which stay, the filler, and data that only
// looks like an object header.
#include "edit/write/superseded_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "core/object_text.h"
#include "core/objects.h"
#include "edit/write/incremental_writers.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// An incremental update of `base` that replaces or adds `objects` (bodies as in PdfBuilder).
std::string append_update(const std::string& base, const std::map<int, std::string>& objects) {
    std::string out = base;
    std::string entries = "xref\n0 1\n0000000000 65535 f \n";
    int size = 0;
    for (const auto& [number, body] : objects) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        entries += std::to_string(number) + " 1\n" + line;
        out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        size = std::max(size, number + 1);
    }
    // The newest section of the base, a table or a cross-reference stream.
    const size_t previous = static_cast<size_t>(std::stoll(base.substr(base.rfind("startxref") + 9)));
    const size_t xref = out.size();
    out += entries + "trailer\n<< /Size " + std::to_string(std::max(size, 60)) + " /Root 1 0 R /Prev " +
           std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string stream_body(std::string_view data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

size_t count(const std::string& text, std::string_view needle) {
    size_t found = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

// Rewrites the given pages (with empty content), replaces the given Forms and objects; the update.
std::string rewrite(const std::string& input, std::vector<int32_t> pages, std::vector<int32_t> forms = {},
                    const ObjectTextMap& modified = {}) {
    auto document = CorTest::open_text(input);
    PageContentMap contents;
    for (int32_t page : pages) contents[page] = {};
    ReplacedStreamMap replaced;
    for (int32_t form : forms) replaced[form] = {'q', ' ', 'Q'};
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(*document, out, contents, replaced, nullptr, &modified);
    return as_text(out);
}

// Catalog 1, pages 2, pages 10 and 12 with contents 11 and 13.
PdfBuilder two_pages(std::string_view first, std::string_view second) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    builder.add(12, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>");
    builder.add(11, stream_body(first));
    builder.add(13, stream_body(second));
    return builder;
}

TEST(FillStreamData, FillerIsBlankContentUnderItsFilter) {
    struct Case {
        size_t length;
        const char* dict;
        bool zlib;
    };
    const Case cases[] = {
        {40, "<< /Length 40 >>", false},
        {40, "<< /Filter /FlateDecode /Length 40 >>", true},
        {11, "<< /Filter /Fl /Length 11 >>", true},
        {10, "<< /Filter /FlateDecode /Length 10 >>", false},  // too short for a zlib frame
        {200000, "<< /Filter [/FlateDecode] >>", true},        // several stored blocks
        {65546, "<< /Filter /FlateDecode >>", true},           // exactly one full block
        {300, "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", false},
        {300, "<< /Filter [/ASCII85Decode /FlateDecode] >>", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dict + std::string(" ") + std::to_string(test.length));
        std::vector<uint8_t> data(test.length, 'S');
        fill_stream_data(data, test.dict);
        if (!test.zlib) {
            EXPECT_EQ(data, std::vector<uint8_t>(test.length, ' '));
            continue;
        }
        std::vector<uint8_t> inflated(test.length);
        uLongf size = inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &size, data.data(), data.size()), Z_OK);
        inflated.resize(size);
        EXPECT_EQ(inflated, std::vector<uint8_t>(size, ' '));
        EXPECT_GE(size + 11 + 5 * (test.length / 65535), test.length);
    }
}

TEST(WriteZlibAtLength, InflatesToTheDataThenSpaces) {
    std::string data;
    for (int i = 0; i < 2000; ++i) data += "12 0 obj << /ActualText (  ) >> ";
    const std::vector<uint8_t> input(data.begin(), data.end());
    for (const size_t length : {size_t{300}, size_t{5000}, size_t{70000}, size_t{200000}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> out(length, 'x');
        ASSERT_TRUE(write_zlib_at_length(out, input));
        EXPECT_EQ(out.size(), length);
        std::vector<uint8_t> inflated(length + data.size() + 70000);
        uLongf size = inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &size, out.data(), out.size()), Z_OK);
        inflated.resize(size);
        ASSERT_GE(size, data.size());
        EXPECT_EQ(std::string(inflated.begin(), inflated.begin() + static_cast<std::ptrdiff_t>(data.size())), data);
        EXPECT_EQ(std::string(inflated.begin() + static_cast<std::ptrdiff_t>(data.size()), inflated.end()),
                  std::string(size - data.size(), ' '));
    }
    // Too short for the data: nothing is written.
    std::vector<uint8_t> small(40, 'x');
    EXPECT_FALSE(write_zlib_at_length(small, input));
    EXPECT_EQ(small, std::vector<uint8_t>(40, 'x'));
}

TEST(BlankSupersededStreams, WhichVersionsGo) {
    // The content of page 0 is rewritten in every case; "Gone" must disappear, "Kept" stay.
    struct Case {
        const char* name;
        std::string input;
        std::vector<int32_t> forms;
        size_t kept;  // occurrences of "Kept" left in the input part of the result
        ObjectTextMap modified = {};
    };
    std::vector<Case> cases;
    cases.push_back({"plain", two_pages("(Gone) Tj", "(Kept) Tj").build_classic("/Root 1 0 R"), {}, 1});

    PdfBuilder shared = two_pages("(Gone) Tj", "(Kept) Tj");
    shared.add(10, "<< /Type /Page /Parent 2 0 R /Contents [11 0 R 13 0 R] >>");
    cases.push_back({"stream shared with a page that stays", shared.build_classic("/Root 1 0 R"), {}, 1});

    // Earlier revisions: the page once used stream 20, and stream 11 had an older version.
    PdfBuilder history = two_pages("(Gone) Tj", "(Kept) Tj");
    history.add(10, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    history.add(20, stream_body("(Gone) Tj"));
    std::string revised = append_update(history.build_classic("/Root 1 0 R"),
                                        {{10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"},
                                         {11, stream_body("(Gone again) Tj")}});
    cases.push_back({"earlier revisions", revised, {}, 1});

    // Number reuse: the page's earlier version named 20, which is now a Form of page 1.
    PdfBuilder reuse = two_pages("(Gone) Tj", "(Kept) Tj /X Do");
    reuse.add(12, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 20 0 R >> >> /Contents 13 0 R >>");
    reuse.add(10, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    reuse.add(20, stream_body("(Gone) Tj"));
    std::string reused = append_update(
        reuse.build_classic("/Root 1 0 R"),
        {{10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"},
         {20, "<< /Subtype /Form /BBox [0 0 1 1] /Length 9 >>\nstream\n(Kept) Tj\nendstream"}});
    cases.push_back({"number given to another object", reused, {}, 2});

    // A replaced Form goes in all its versions, even while other pages draw it.
    PdfBuilder form = two_pages("/X Do", "/X Do (Kept) Tj");
    form.add(30, "<< /Subtype /Form /BBox [0 0 1 1] /Length 9 >>\nstream\n(Gone) Tj\nendstream");
    cases.push_back({"replaced Form", append_update(form.build_classic("/Root 1 0 R"),
                                                    {{30, "<< /Subtype /Form /BBox [0 0 1 1] /Length 11 >>\nstream\n"
                                                          "(Gone 2) Tj\nendstream"}}),
                     {30}, 1});

    // Whether a stream stays depends on what refers to it, never on the keys of its dictionary.
    const std::string form_dict = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 9 >>\nstream\n";
    PdfBuilder keyed = two_pages("(Gone) Tj", "(Kept) Tj");
    keyed.add(11, form_dict + "(Gone) Tj\nendstream");
    cases.push_back({"Form keys, named by the page alone", keyed.build_classic("/Root 1 0 R"), {}, 1});
    PdfBuilder typed = two_pages("(Gone) Tj", "(Kept) Tj");
    typed.add(11, "<< /Typeface 1 /Length 9 >>\nstream\n(Gone) Tj\nendstream");
    cases.push_back({"look-alike key", typed.build_classic("/Root 1 0 R"), {}, 1});
    PdfBuilder drawn = keyed;
    drawn.add(12, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /X 11 0 R >> >> /Contents 13 0 R >>");
    drawn.add(11, form_dict + "(Kept) Tj\nendstream");
    cases.push_back({"drawn as a Form by a page that stays", drawn.build_classic("/Root 1 0 R"), {}, 2});
    PdfBuilder appearance = two_pages("(Kept) Tj", "(Kept) Tj");
    appearance.add(10, "<< /Type /Page /Parent 2 0 R /Annots [50 0 R] /Contents 11 0 R >>");
    appearance.add(50, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 1 1] /AP << /N 11 0 R >> >>");
    cases.push_back({"an appearance of the page's own annotation", appearance.build_classic("/Root 1 0 R"), {}, 2});
    // An update that gives page 0 its content 11 again.
    auto with_page_naming_11 = [](const std::string& file) {
        return append_update(file, {{10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"}});
    };
    PdfBuilder extra_key = two_pages("(Gone) Tj", "(Kept) Tj");
    extra_key.add(10, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    extra_key.add(20, "<< /Metadata 1 /Length 9 >>\nstream\n(Gone) Tj\nendstream");
    cases.push_back({"earlier revision with an extra key", with_page_naming_11(extra_key.build_classic("/Root 1 0 R")), {}, 1});
    PdfBuilder through_array = two_pages("(Gone) Tj", "(Kept) Tj");
    through_array.add(10, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R >>");
    through_array.add(30, "[11 0 R]");
    cases.push_back({"through an array object", through_array.build_classic("/Root 1 0 R"), {}, 1});
    PdfBuilder shared_array = two_pages("(Kept) Tj", "(Kept) Tj");
    shared_array.add(10, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R >>");
    shared_array.add(12, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R >>");
    shared_array.add(30, "[11 0 R 13 0 R]");
    cases.push_back({"through an array object a page that stays shares", shared_array.build_classic("/Root 1 0 R"), {}, 2});

    // Object streams. Their data is plain here, so the text of every member can be read in it:
    // what a member names counts only when the member itself is reached. The page's current
    // version in an object stream of an update:
    const std::string base = two_pages("(Gone) Tj", "(Kept) Tj").build_classic("/Root 1 0 R");
    PdfBuilder packed_page;
    packed_page.object_stream_number = 40;
    packed_page.add_compressed(10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    cases.push_back({"page in an object stream", packed_page.build_update_with_xref_stream(base, "/Root 1 0 R", 41), {}, 1});
    // An earlier version in an object stream, named content that the newest revision replaced.
    PdfBuilder packed_history;
    packed_history.object_stream_number = 40;
    packed_history.add_compressed(10, "<< /Type /Page /Parent 2 0 R /Contents 20 0 R >>");
    packed_history.add(20, stream_body("(Gone earlier) Tj"));
    cases.push_back({"earlier version in an object stream",
                     with_page_naming_11(packed_history.build_update_with_xref_stream(base, "/Root 1 0 R", 41)), {}, 1});
    // The number of an earlier content stream now names the object stream that holds page 1:
    // the old content goes, the object stream stays whole.
    PdfBuilder reused_for_objects;
    reused_for_objects.object_stream_number = 40;
    reused_for_objects.add_compressed(12, "<< /Type /Page /Parent 2 0 R /Contents 13 0 R >>");
    reused_for_objects.add(10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    PdfBuilder old_contents = two_pages("(Gone) Tj", "(Kept) Tj");
    old_contents.add(10, "<< /Type /Page /Parent 2 0 R /Contents 40 0 R >>");
    old_contents.add(40, stream_body("(Gone before) Tj"));
    cases.push_back({"number of old content given to an object stream",
                     reused_for_objects.build_update_with_xref_stream(old_contents.build_classic("/Root 1 0 R"),
                                                                      "/Root 1 0 R", 41),
                     {}, 1});

    // The word "stream" in an object written before the page and its content is no stream
    // keyword: read as one, the object would run on to the content's "endstream", and its text
    // would take in the page's reference to the content.
    for (const char* info : {"<< /Title (Mainstream report) >>", "<< /Producer /Upstream >>",
                             "<< /Producer (x) % a stream of thought\n>>"}) {
        PdfBuilder titled = two_pages("(Gone) Tj", "(Kept) Tj");
        titled.add(5, info);
        cases.push_back({"the word stream before the content", titled.build_classic("/Root 1 0 R /Info 5 0 R"), {}, 1});
    }

    // Objects that nothing reaches keep nothing alive: an array, a page deleted from the tree,
    // the /Contents array of an earlier revision.
    PdfBuilder loose_array = two_pages("(Gone) Tj", "(Kept) Tj");
    loose_array.add(30, "[11 0 R]");
    cases.push_back({"unreached array naming the content", loose_array.build_classic("/Root 1 0 R"), {}, 1});
    PdfBuilder deleted = two_pages("(Gone) Tj", "(Kept) Tj");
    deleted.add(14, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    cases.push_back({"page deleted from the tree", deleted.build_classic("/Root 1 0 R"), {}, 1});
    PdfBuilder array_history = two_pages("(Gone) Tj", "(Kept) Tj");
    array_history.add(10, "<< /Type /Page /Parent 2 0 R /Contents 30 0 R >>");
    array_history.add(30, "[11 0 R]");
    cases.push_back({"contents array of an earlier revision", with_page_naming_11(array_history.build_classic("/Root 1 0 R")),
                     {}, 1});

    // The page is also a modified object (its inline /Properties lost their replacement text):
    // the text the page is written with counts, not the modified text's old /Contents.
    cases.push_back({"page also modified", base, {}, 1,
                     {{10, "10 0 obj\n<< /Type /Page /Parent 2 0 R /Resources << /Properties << /P << /MCID 0 >> >> >> "
                           "/Contents 11 0 R >>\nendobj\n"}}});

    // Page 1's live content holds text that looks like a version of stream 11: it stays.
    const std::string fake = "(\n11 0 obj << /Length 4 >> stream\nKept\nendstream) Tj";
    cases.push_back({"header inside live data", two_pages("(Gone) Tj", fake).build_classic("/Root 1 0 R"), {}, 1});

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string out = rewrite(test.input, {0}, test.forms, test.modified);
        ASSERT_FALSE(out.empty());
        // Every object the new revision holds is still read (the object streams included).
        auto result = CorTest::open_text(out);
        ASSERT_EQ(result->page_objects.size(), 2u);
        EXPECT_EQ(get_name_value(load_object(*result, 12).dict_text, "/Type"), "Page");
        const std::string old_part = out.substr(0, test.input.size());
        EXPECT_EQ(count(old_part, "Gone"), 0u);
        EXPECT_EQ(count(old_part, "Kept"), test.kept);
        EXPECT_EQ(old_part.size(), test.input.size());
        // Nothing but stream data changed: the bytes outside the blanked runs are the input's
        // (strings of a modified object's earlier versions become spaces as well).
        for (size_t i = 0; i < old_part.size(); ++i) {
            if (old_part[i] != test.input[i]) {
                ASSERT_EQ(old_part[i], ' ') << "at " << i;
            }
        }
    }
}

TEST(FindObjectHeaders, FindsEveryHeader) {
    const std::string text = "%PDF\n1 0 obj\n<<>>\nendobj 2 0 obj 1 endobj\n\n12  3 obj\n1 0 objx 4 0 endobj x5 0 obj";
    std::vector<std::pair<int32_t, size_t>> headers;
    for (const CorObjectHeader& header : find_object_headers(text)) headers.emplace_back(header.number, header.offset);
    std::vector<std::pair<int32_t, size_t>> expected{{1, 5}, {2, 25}, {12, 43}};
    EXPECT_EQ(headers, expected);
}

}  // namespace
