// An update that changes no text: every page redacted with no rectangle and written behind the
// file reads, reopened, as the input read. Damaged inputs either keep that or are refused with a
// reason; none comes back with other text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_geometry.h"
#include "content/plain_text_layout.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "edit/redact/page_redaction.h"
#include "edit/redact/redaction_update.h"
#include "edit/write/incremental_writers.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

struct Update {
    std::vector<uint8_t> bytes;
    std::string failure;
};

// Every page redacted with no rectangle, through the calls the Python redaction uses.
Update update_with_no_rectangle(CorPdfDocument& document) {
    std::map<int32_t, CorPageRedaction> pages;
    CorFormContentCache forms;
    for (int32_t page = 0; page < static_cast<int32_t>(count_pages(document)); ++page) {
        const CorMatrix view = compute_page_matrix(read_page_boxes(document, page));
        EXPECT_TRUE(redact_page_content(document, page, {}, &view, forms, pages[page]));
    }
    const CorRedactionUpdate redaction = compose_redaction_update(document, std::move(pages));
    Update update;
    save_multiple_pages_content_incremental_to_bytes(document, update.bytes, redaction.page_contents,
                                                     redaction.replaced_streams, &update.failure,
                                                     &redaction.modified_objects, &redaction.new_streams);
    return update;
}

std::vector<std::string> page_texts(const std::shared_ptr<CorPdfDocument>& document) {
    std::vector<std::string> texts;
    for (int32_t page = 0; page < static_cast<int32_t>(count_pages(*document)); ++page) {
        texts.push_back(layout_plain_text(extract_page_layout(document, page)));
    }
    return texts;
}

// Catalog 1, pages 2, page 10 drawing content 11 and, lower, the Form 30; font 20. The objects
// are written in the order of their numbers.
PdfBuilder page_with_form(const std::string& form_body) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    builder.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add(30, form_body);
    builder.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 20 0 R >> "
                    "/XObject << /X0 30 0 R >> >> /Contents 11 0 R >>");
    builder.add_stream(11, "", "BT /F1 12 Tf 72 700 Td (Words) Tj ET q 1 0 0 1 0 -100 cm /X0 Do Q");
    return builder;
}

constexpr const char* kFormDictionary =
    "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 20 0 R >> >>";

TEST(UnchangedUpdate, PagesReadAsInTheInput) {
    PdfBuilder form_first = page_with_form("(unused)");
    form_first.objects.erase(30);
    form_first.add(5, std::string(kFormDictionary) + " /Length 5 >>\nstream\nBT ET");
    form_first.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 20 0 R >> "
                       "/XObject << /X0 5 0 R >> >> /Contents 11 0 R >>");
    const std::string form_before_content = form_first.build_classic("/Root 1 0 R");
    // The font's /ToUnicode names an object the file lost, numbered where the update's first new
    // object would be: that number must stay free, or the new content would be read as the CMap
    // (the operators it carries over map "W" to "A").
    PdfBuilder lost_cmap = page_with_form("(unused)");
    lost_cmap.add(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 31 0 R >>");
    lost_cmap.add_stream(11, "", "BT /F1 12 Tf 72 700 Td (Words) Tj ET 1 beginbfchar <57> <0041> endbfchar");
    struct Case {
        const char* name;
        std::string pdf;
    };
    const std::vector<Case> cases = {
        {"a Form and its content", page_with_form(std::string(kFormDictionary) +
                                                  " /Length 34 >>\nstream\nBT /F1 12 Tf 72 600 Td (Form) Tj ET\nendstream")
                                       .build_classic("/Root 1 0 R")},
        // The Form's /Length ends at no "endstream": its data runs to the next one, over the
        // objects after it and the page's old content, which must then stay as it is.
        {"a Form whose data runs over the old content", form_before_content},
        {"a reference to a lost object", lost_cmap.build_classic("/Root 1 0 R")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(test.pdf);
        const std::vector<std::string> before = page_texts(document);
        ASSERT_EQ(before.size(), 1u);
        ASSERT_NE(before[0].find("Words"), std::string::npos);
        const Update update = update_with_no_rectangle(*document);
        ASSERT_FALSE(update.bytes.empty()) << update.failure;
        EXPECT_EQ(page_texts(open_document_from_bytes(update.bytes)), before);
    }
}

TEST(UnchangedUpdate, CrossReferenceTableUnderOldContentStays) {
    // The page's content, the last object, has no "endstream": its data runs over the
    // cross-reference table to the keyword in a comment after the file's end. Overwriting that
    // data would take the table the update links to.
    PdfBuilder content_last;
    content_last.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    content_last.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    content_last.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    content_last.add(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                         "/Contents 11 0 R >>");
    content_last.add(11, "<< /Length 36 >>\nstream\nBT /F1 12 Tf 72 700 Td (Words) Tj ET");
    const std::string content_over_table = content_last.build_classic("/Root 1 0 R") + "% endstream\n";
    auto document = CorTest::open_text(content_over_table);
    const std::vector<std::string> before = page_texts(document);
    ASSERT_EQ(before, std::vector<std::string>{"Words"});
    const Update update = update_with_no_rectangle(*document);
    ASSERT_FALSE(update.bytes.empty()) << update.failure;
    const std::string out(update.bytes.begin(), update.bytes.end());
    const size_t table = content_over_table.find("\nxref\n");
    const size_t length = content_over_table.find("%%EOF") - table;
    EXPECT_EQ(out.substr(table, length), content_over_table.substr(table, length));
    EXPECT_EQ(page_texts(open_document_from_bytes(update.bytes)), before);
}

TEST(UnchangedUpdate, DamagedValueReadAcrossTheOldContent) {
    // Found by fuzzing, minimised: the Form's dictionary (object 5) does not close before its
    // "endobj" and is read on over the objects after it, across the first version of content 11,
    // which the update overwrites. The Form's reading depends on those bytes, so they stay. (The
    // "/Root" at the end lies in the data of the last stream: the catalog comes from the trailer
    // in front.)
    const std::string pdf =
        "\n"
        "trailer<</Root 1 0 R>>\n"
        "2 0 obj<</Kids[10 0 R>>\n"
        "5 0 obj<</Subtype/Form/Filter/Fl/r<<<<\n"
        "1 0 obj<</Pages 2 0 R>>endobj\n"
        "11 0 obj\n"
        "stream<endstream>> >>>>streams\xd0\x08\xd6T\x08\xc9Rp\x01\xb0\n"
        "10 0 obj<</Type/Page/Resources<< /XObject<</X0 5 0 R>>>>/Contents 11 0 R>>\n"
        "11 0 obj\n"
        "stream/X0 Do/Root 1 0 R";
    auto document = CorTest::open_text(pdf);
    ASSERT_EQ(count_pages(*document), 1);
    const std::vector<std::string> before = page_texts(document);
    const Update update = update_with_no_rectangle(*document);
    ASSERT_FALSE(update.bytes.empty()) << update.failure;
    EXPECT_EQ(page_texts(open_document_from_bytes(update.bytes)), before);
}

TEST(UnchangedUpdate, ObjectsLeftOpenAtTheEndOfTheFileAreRefused) {
    // A file cut off inside the Form's data, the font's dictionary or before the Form's
    // "endobj", or a Form whose /Length runs past the end of the file: an "endstream" or "endobj"
    // the update appends would end that object there (the Form would draw the update's content
    // as its own, or read as a Form where it did not).
    const std::string whole = page_with_form(std::string(kFormDictionary) +
                                             " /Length 34 >>\nstream\nBT /F1 12 Tf 72 600 Td (Form) Tj ET\nendstream")
                                  .build_classic("/Root 1 0 R");
    struct Case {
        const char* name;
        std::string pdf;
    };
    const std::string unclosed =
        page_with_form(std::string(kFormDictionary) + "\nstream\nBT /F1 12 Tf 72 600 Td (Form) Tj ET endobj\nendstream")
            .build_classic("/Root 1 0 R");
    // The trailer of the lost cross-reference section survives, naming the catalog.
    const std::string trailer = "\ntrailer\n<< /Size 31 /Root 1 0 R >>\n";
    const std::string form_data = "(Form) Tj ET";
    const std::vector<Case> cases = {
        {"cut inside a stream", whole.substr(0, whole.find(form_data) + form_data.size()) + trailer},
        {"cut inside an object", whole.substr(0, whole.find("/Subtype /Type1")) + trailer},
        // The Form's dictionary is left open and read up to the "endobj" in its data; the rest
        // of the file closes it. The update's "endobj" after the data would extend its value.
        {"cut after the data of a stream with a damaged dictionary",
         unclosed.substr(0, unclosed.rfind("endstream") + 9) + "\n/Root 1 0 R >>\nstartxref\n0\n%%EOF\n"},
        // The data ends at its "endstream", but a reader that takes the /Length would read the
        // update's bytes as the Form's once they follow the file.
        {"a stream whose /Length runs past the end of the file",
         page_with_form(std::string(kFormDictionary) +
                        " /Length 100000 >>\nstream\nBT /F1 12 Tf 72 600 Td (Form) Tj ET\nendstream")
             .build_classic("/Root 1 0 R")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(test.pdf);
        ASSERT_EQ(count_pages(*document), 1);
        const Update update = update_with_no_rectangle(*document);
        EXPECT_TRUE(update.bytes.empty());
        EXPECT_NE(update.failure.find("before the end of the file"), std::string::npos) << update.failure;
        std::string failure;
        EXPECT_TRUE(save_objects_incremental_to_bytes(*document, {{1, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"}},
                                                      {}, &failure)
                        .empty());
        EXPECT_NE(failure.find("before the end of the file"), std::string::npos) << failure;
    }
}

}  // namespace
