// Form instances end to end inside the engine: pages drawing one Form several times are redacted,
// the update is composed and written, and the result opened again: each drawing loses exactly
// the glyphs under its own rectangles, and the original Form is kept while anything draws it.
#include "edit/redact/form_instances.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_geometry.h"
#include "core/page_boxes.h"
#include "edit/redact/redaction_update.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;

// The page's characters, as text with each line's baseline: "700:Stamp|700:text|400:...".
std::string page_lines(const std::shared_ptr<CorPdfDocument>& document, int32_t page) {
    std::string out;
    for (const CorTextBlock& block : extract_page_layout(document, page).blocks) {
        for (const CorTextLine& line : block.lines) {
            std::string text;
            float baseline = 0;
            for (const CorTextChar& c : line.chars) {
                // Each line's text joins its non-synthetic, non-space characters, and its baseline
                // is the origin y of the last one kept, rounded to the nearest point (699.6 gives
                // 700). Lines with nothing kept are left out, so a line emptied by redaction
                // leaves no entry.
                if (c.synthetic || c.codepoint == ' ') continue;
                text.push_back(static_cast<char>(c.codepoint));
                baseline = c.origin.y;
            }
            if (!text.empty()) out += std::to_string(static_cast<int>(baseline + 0.5f)) + ":" + text + "|";
        }
    }
    return out;
}

// Two pages share Form 20, which shows its text at 72 700 in 14-point Helvetica. Page 0 draws it
// as it stands and again moved 300 points down, so its copies sit at baselines 700 and 400; page 1
// draws it once at 700.
std::string stamp_document() {
    CorTest::PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R 12 0 R] /Count 2 /MediaBox [0 0 612 792] >>");
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string resources = " /Resources << /Font << /F1 3 0 R >> /XObject << /Fm 20 0 R >> >> ";
    builder.add(10, "<< /Type /Page /Parent 2 0 R" + resources + "/Contents 11 0 R >>");
    builder.add_stream(11, "", "/Fm Do q 1 0 0 1 0 -300 cm /Fm Do Q");
    builder.add(12, "<< /Type /Page /Parent 2 0 R" + resources + "/Contents 13 0 R >>");
    builder.add_stream(13, "", "/Fm Do");
    builder.add_stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>",
                       "BT /F1 14 Tf 72 700 Td (Stamp SECRET42 text) Tj ET");
    return builder.build_classic("/Root 1 0 R");
}

TEST(FormInstances, EachDrawingLosesWhatItsOwnRectanglesCover) {
    // In user space: over the secret of the drawing at 700, and of the one at 400.
    const CorRect upper{120, 702, 185, 706};
    const CorRect lower{120, 402, 185, 406};
    struct Case {
        const char* name;
        std::map<int32_t, std::vector<CorRect>> rects;
        std::string page0, page1;
        // new_forms counts the streams the update adds; original_overwritten tells whether the
        // update replaces object 20 itself.
        size_t new_forms;
        bool original_overwritten;
    };
    const std::string whole = "700:StampSECRET42text|";
    // In "every drawing alike" every drawing on both pages loses the same glyphs, so object 20 is
    // replaced and no stream is added. When drawings lose different glyphs, each differing result
    // gets a new stream and the original stays.
    const Case cases[] = {
        {"one drawing", {{0, {upper}}}, "700:Stamp|700:text|400:StampSECRET42text|", whole, 1, false},
        {"both drawings of a page", {{0, {upper, lower}}}, "700:Stamp|700:text|400:Stamp|400:text|", whole, 1, false},
        {"every drawing alike", {{0, {upper, lower}}, {1, {upper}}}, "700:Stamp|700:text|400:Stamp|400:text|",
         "700:Stamp|700:text|", 0, true},
        {"different glyphs on each page", {{0, {upper}}, {1, {CorRect{72, 702, 110, 706}}}},
         "700:Stamp|700:text|400:StampSECRET42text|", "700:SECRET42text|", 2, false},
    };
    const std::string pdf = stamp_document();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The document is opened anew for each case, so no case sees another's redaction.
        auto document = CorTest::open_text(pdf);
        ASSERT_EQ(page_lines(document, 0), "700:StampSECRET42text|400:StampSECRET42text|");
        std::map<int32_t, CorPageRedaction> pages;
        CorFormContentCache cache;
        for (const auto& [page, rects] : test.rects) {
            // The rectangles are written in user space and mapped to view space through the matrix
            // built from the page boxes; that matrix is passed along with them.
            const CorMatrix view = compute_page_matrix(read_page_boxes(*document, page));
            std::vector<CorRect> view_rects;
            for (const CorRect& rect : rects) view_rects.push_back(transform_rect_bounds(rect, view));
            ASSERT_TRUE(redact_page_content(*document, page, view_rects, &view, cache, pages[page]));
        }
        // The update is composed only after every page is redacted, since whether Form 20 can be
        // overwritten depends on all its drawings; the page map is moved and not used again.
        const CorRedactionUpdate update = compose_redaction_update(*document, std::move(pages));
        EXPECT_EQ(update.new_streams.size(), test.new_forms);
        EXPECT_EQ(update.replaced_streams.contains(20), test.original_overwritten);
        std::vector<uint8_t> out;
        // The save is incremental and is appended to the original bytes, so the first pdf.size()
        // bytes of out hold the earlier revision checked below.
        save_multiple_pages_content_incremental_to_bytes(*document, out, update.page_contents, update.replaced_streams,
                                                         nullptr, &update.modified_objects, &update.new_streams);
        ASSERT_FALSE(out.empty());
        // Reopening the written bytes checks what a reader extracts, not just what the update
        // holds.
        auto result = open_document_from_bytes(out);
        EXPECT_EQ(page_lines(result, 0), test.page0);
        EXPECT_EQ(page_lines(result, 1), test.page1);
        // The earlier revision keeps the original exactly while something draws it.
        const std::string_view earlier(reinterpret_cast<const char*>(out.data()), pdf.size());
        EXPECT_EQ(earlier.find("(Stamp SECRET42 text)") != std::string_view::npos, !test.original_overwritten);
    }
}

}  // namespace
