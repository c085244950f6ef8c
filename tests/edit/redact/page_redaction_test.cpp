// Page redaction end to end inside the engine: a page is redacted and written as an update, the
// update is opened again, and text extraction must find every character inside the rectangle
// gone and every other character where it was. Also the conversion of rectangles, and pages
// whose content cannot be read.
#include "edit/redact/page_redaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_geometry.h"
#include "core/page_boxes.h"
#include "edit/write/incremental_writers.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;
using CorTest::PdfBuilder;

// One extracted character: its code point, its origin, and the bounds of its quad.
struct Char {
    int32_t codepoint;
    float x, y;
    CorRect box;
};

// Walks blocks, lines and characters of the extracted layout in order and leaves out characters
// marked synthetic.
std::vector<Char> page_chars(const std::shared_ptr<CorPdfDocument>& document, int32_t page) {
    std::vector<Char> chars;
    const CorPageLayout layout = extract_page_layout(document, page);
    for (const CorTextBlock& block : layout.blocks) {
        for (const CorTextLine& line : block.lines) {
            for (const CorTextChar& c : line.chars) {
                if (c.synthetic) continue;
                chars.push_back({c.codepoint, c.origin.x, c.origin.y, quad_bounds(c.quad)});
            }
        }
    }
    return chars;
}

// A character counts as inside only when the centre of its box lies strictly within the rectangle.
// For example, the box {100, 680, 110, 692} has its centre at (105, 686), which is inside {100,
// 680, 160, 696}.
bool inside(const CorRect& box, const CorRect& rect) {
    const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    return cx > rect.x0 && cx < rect.x1 && cy > rect.y0 && cy < rect.y1;
}

// True only when the box lies wholly beyond the rectangle grown by margin on every side. A box
// that only partly overlaps is neither inside nor clear, and the test does not check it.
bool clear_of(const CorRect& box, const CorRect& rect, float margin) {
    return box.x1 < rect.x0 - margin || box.x0 > rect.x1 + margin || box.y1 < rect.y0 - margin ||
           box.y0 > rect.y1 + margin;
}

// Object 3, named /F1 in every page's resources.
const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

struct PageCase {
    const char* name;
    std::string page_entries;              // extra page dictionary entries
    std::vector<std::string> contents;     // content streams, in /Contents order
    std::map<int, std::string> objects;    // extra objects (Forms, fonts)
    std::string xobjects = "";             // the /XObject resource entries
    CorRect rect;                          // in user space
    std::string removed;                   // the characters inside the rectangle
};

// The objects are the catalog (1), the page tree (2), Helvetica (3), the composite font (5, 6, 7),
// the page (10), the content streams (20 onward, in order) and each case's extra objects, such as
// Forms 40 and 41.
std::string build_page(const PageCase& test) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    builder.add(3, kHelvetica);
    std::string refs;
    for (size_t i = 0; i < test.contents.size(); ++i) {
        builder.add_stream(20 + static_cast<int>(i), "", test.contents[i]);
        refs += std::to_string(20 + i) + " 0 R ";
    }
    builder.add(10, "<< /Type /Page /Parent 2 0 R " + test.page_entries + " /Resources << /Font << /F1 3 0 R /T0 5 0 R >> /XObject << " +
                        test.xobjects + " >> >> /Contents [" + refs + "] >>");
    // A composite font: two-byte codes, widths from /W, text from a ToUnicode map.
    builder.add(5, "<< /Type /Font /Subtype /Type0 /BaseFont /Comp /Encoding /Identity-H /DescendantFonts [6 0 R] "
                   "/ToUnicode 7 0 R >>");
    // /W gives CIDs 1 to 4 the widths 500, 600, 700 and 800; every other CID takes /DW 1000.
    builder.add(6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Comp /CIDSystemInfo << /Registry (Adobe) "
                   "/Ordering (Identity) /Supplement 0 >> /W [1 [500 600 700 800]] /DW 1000 >>");
    // The bfrange maps codes 0001 to 0004 to consecutive code points starting at 0041, so they
    // extract as A to D. In the composite case at size 20, A spans x 72 to 82, B 82 to 94 and C 94
    // to 108. Only B's centre, x 88, falls within x 81 to 95, which is why "B" is removed.
    builder.add_stream(7, "",
                       "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> "
                       "<FFFF> endcodespacerange 1 beginbfrange <0001> <0004> <0041> endbfrange endcmap end end");
    for (const auto& [number, body] : test.objects) builder.add(number, body);
    return builder.build_classic("/Root 1 0 R");
}

// Builds a Form XObject with the given /Matrix and its own resources, including /Inner as object
// 41, and sets /Length from the content's size. Its BBox spans -1000 to 2000, so the test text
// lies within it.
std::string form(std::string_view matrix, std::string_view content) {
    return "<< /Type /XObject /Subtype /Form /BBox [-1000 -1000 2000 2000] /Matrix [" + std::string(matrix) +
           "] /Resources << /Font << /F1 3 0 R >> /XObject << /Inner 41 0 R >> >> /Length " +
           std::to_string(content.size()) + " >>\nstream\n" + std::string(content) + "\nendstream";
}

TEST(PageRedaction, RemovesWhatIsInsideAndKeepsEverythingElseInPlace) {
    const std::string lines = "BT /F1 12 Tf 72 700 Td 14 TL (Public line one) Tj T* (Secret words here) Tj ET";
    // Form positions chain the Form matrix and then the page's cm. In "Form with a matrix", the
    // text at (20, 250) maps to (50, 510) and then to (50, 410). In "nested Forms", (20, 700) maps
    // through 41 to (110, 350) and through 40 to (110, 450).
    const std::vector<PageCase> cases = {
        {"plain lines", "", {lines}, {}, "", {100, 680, 160, 696}, "et words he"},
        {"spacing, scaling and rise",
         "",
         {"BT /F1 12 Tf 72 700 Td 2 Tc 6 Tw 80 Tz 3 Ts (Some spaced out words) Tj 0 -20 Td 1 0.5 (and quoted) \" ET"},
         {},
         "",
         {110, 695, 160, 720},
         "spaced "},
        {"kerned TJ", "", {"BT /F1 12 Tf 72 700 Td [(Ke) -250 (rned) 120 (text is) -500 (here)] TJ ET"}, {}, "",
         {95, 695, 140, 715}, "nedtext i"},
        {"streams split within a text object", "", {"BT /F1 12 Tf 72 700 Td (First part) Tj", "(Second) Tj ET"},
         {}, "", {72, 695, 110, 715}, "First pa"},
        {"rotated page", "/Rotate 90", {lines}, {}, "", {100, 680, 160, 696}, "et words he"},
        {"Form with a matrix",
         "",
         {"q 1 0 0 1 0 -100 cm /Fm Do Q BT /F1 12 Tf 72 700 Td (Outside the form) Tj ET"},
         {{40, form("2 0 0 2 10 10", "BT /F1 10 Tf 20 250 Td (Form text) Tj ET")}},
         "/Fm 40 0 R",
         {55, 390, 120, 420},
         "Form te"},
        {"nested Forms",
         "",
         {"/Fm Do"},
         {{40, form("1 0 0 1 0 100", "/Inner Do BT /F1 10 Tf 72 400 Td (Middle) Tj ET")},
          {41, form("0.5 0 0 0.5 100 0", "BT /F1 20 Tf 20 700 Td (Deep inside) Tj ET")}},
         "/Fm 40 0 R",
         {105, 445, 140, 470},
         "Deep i"},
        {"composite font", "", {"BT /T0 20 Tf 72 500 Td <0001000200030004> Tj ( ) Tj ET"}, {}, "", {81, 490, 95, 520},
         "B"},
    };
    for (const PageCase& test : cases) {
        SCOPED_TRACE(test.name);
        auto document = CorTest::open_text(build_page(test));
        const std::vector<Char> before = page_chars(document, 0);
        std::string inside_text;
        // Every test string is ASCII, so narrowing each code point to char gives the expected
        // text.
        for (const Char& c : before) {
            if (inside(c.box, test.rect)) inside_text.push_back(static_cast<char>(c.codepoint));
        }
        EXPECT_EQ(inside_text, test.removed);
        // Keeps a rectangle that meets nothing from passing vacuously.
        EXPECT_FALSE(inside_text.empty());

        // The rectangle is taken through the page's view matrix and passed to redact_page together
        // with that same matrix.
        const CorMatrix view = compute_page_matrix(read_page_boxes(*document, 0));
        const CorRect view_rect = transform_rect_bounds(test.rect, view);
        std::vector<uint8_t> content;
        // Receives the Form streams that redaction rewrites, which the incremental save writes out
        // along with the page content.
        ReplacedStreamMap forms;
        std::string failure;
        ASSERT_TRUE(redact_page(content, *document, 0, {&view_rect, 1}, &forms, &view, &failure)) << failure;
        std::vector<uint8_t> updated;
        save_multiple_pages_content_incremental_to_bytes(*document, updated, {{0, content}}, forms);
        ASSERT_FALSE(updated.empty());
        auto result = open_document_from_bytes(updated);
        const std::vector<Char> after = page_chars(result, 0);

        // Each character from before is looked for among those after, by code point and origin.
        for (const Char& c : before) {
            auto same = [&](const Char& d, float tolerance) {
                return d.codepoint == c.codepoint && std::fabs(d.x - c.x) < tolerance && std::fabs(d.y - c.y) < tolerance;
            };
            // Counts as kept only at the same origin within 0.01, so a character that moved is
            // treated as lost.
            const bool present = std::any_of(after.begin(), after.end(), [&](const Char& d) { return same(d, 0.01f); });
            if (inside(c.box, test.rect)) {
                // A removed character must have no match even within 1 point.
                EXPECT_FALSE(std::any_of(after.begin(), after.end(), [&](const Char& d) { return same(d, 1.0f); }))
                    << "still there: " << static_cast<char>(c.codepoint);
            } else if (clear_of(c.box, test.rect, 1.0f)) {
                EXPECT_TRUE(present) << "moved or lost: " << static_cast<char>(c.codepoint) << " at " << c.x << ","
                                     << c.y;
            }
        }
    }
}

TEST(PageRedaction, RectanglesToUserSpace) {
    const float media[4] = {10, 20, 610, 820};
    const CorRect rect{0, 0, 100, 50};
    // No view matrix: flipped against the MediaBox top.
    const auto flipped = rects_to_user_space({&rect, 1}, media, nullptr);
    // With no view matrix, x is shifted by the MediaBox's x0 and y is flipped against its top: x 0
    // to 100 becomes 10 to 110, and y 0 to 50 becomes 820 - 50 = 770 to 820.
    EXPECT_FLOAT_EQ(flipped[0].x0, 10);
    EXPECT_FLOAT_EQ(flipped[0].y0, 770);
    EXPECT_FLOAT_EQ(flipped[0].x1, 110);
    EXPECT_FLOAT_EQ(flipped[0].y1, 820);
    // Through a rotated page's view matrix: the same area of the page, ordered.
    CorPageBoxes boxes;
    boxes.media_box[0] = 0, boxes.media_box[1] = 0, boxes.media_box[2] = 600, boxes.media_box[3] = 800;
    std::copy(boxes.media_box, boxes.media_box + 4, boxes.crop_box);
    boxes.rotate = 90;
    const CorMatrix view = compute_page_matrix(boxes);
    const CorRect reversed{100, 50, 0, 0};
    const auto rotated = rects_to_user_space({&reversed, 1}, boxes.media_box, &view);
    // Taken back through the view matrix, the user-space rectangle covers the original area.
    const CorRect back = transform_rect_bounds(rotated[0], view);
    EXPECT_NEAR(back.x0, 0, 1e-3);
    EXPECT_NEAR(back.y0, 0, 1e-3);
    EXPECT_NEAR(back.x1, 100, 1e-3);
    EXPECT_NEAR(back.y1, 50, 1e-3);
    EXPECT_LE(rotated[0].x0, rotated[0].x1);
    EXPECT_LE(rotated[0].y0, rotated[0].y1);
}

TEST(PageRedaction, UnreadableContentFailsThePage) {
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        bool fails;
    };
    const std::string text = "BT /F1 12 Tf 72 700 Td (Secret) Tj ET";
    // The Flate-compressed form of the page text, used whole, cut in half, and hex-encoded.
    const std::string packed = CorTest::deflate_bytes(text);
    const Case cases[] = {
        {"unsupported filter", "/Filter /DCTDecode", text, true},
        {"corrupt Flate data", "/Filter /FlateDecode", "this is not deflate data at all", true},
        // Cut short, it is what inflated up to the cut, as extraction reads it.
        {"truncated Flate data", "/Filter /FlateDecode", packed.substr(0, packed.size() / 2), false},
        {"Flate data of nothing", "/Filter /FlateDecode", CorTest::deflate_bytes(""), false},
        {"ASCIIHex then Flate", "/Filter [/AHx /Fl]", [&] {
             // Writes two uppercase hex digits per byte and closes with the ASCIIHex end marker
             // '>'.
             std::string hex;
             for (unsigned char c : packed) {
                 const char digits[] = "0123456789ABCDEF";
                 hex += digits[c >> 4];
                 hex += digits[c & 15];
             }
             return hex + ">";
         }(),
         false},
        {"damaged ASCIIHex", "/Filter /ASCIIHexDecode", "41 4Z 42>", true},
        // Each stage multiplies 400 bytes of "\x81" by 64: together past what one Flate stage may
        // inflate from them, as extraction bounds the chain.
        {"RunLength stages past the chain's bound", "/Filter [/RL /RL]", std::string(400, '\x81'), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
        // The page has no resources; only whether the stream can be read decides the result.
        builder.add(10, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
        builder.add_stream(11, test.dict, test.data);
        auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
        std::vector<uint8_t> out;
        std::string failure;
        const CorRect rect{0, 0, 10, 10};
        // The return value alone tells failure apart: false exactly for the cases marked fails.
        EXPECT_EQ(redact_page(out, *document, 0, {&rect, 1}, nullptr, nullptr, &failure), !test.fails);
        if (test.fails) {
            EXPECT_TRUE(out.empty());
            // rfind at position 0 checks that the message begins with the page and stream number.
            EXPECT_EQ(failure.rfind("page 0: content stream 11 cannot be read: ", 0), 0u) << failure;
        }
    }
}

// An XObject is a Form by the dictionary the object reader walked, as extraction's Form loader
// reads it: an object whose value is an array holding a Form's dictionary is none, and its Do
// stays however its box would meet the rectangle.
TEST(PageRedaction, AnXObjectThatIsNoDictionaryIsNoForm) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    builder.add(3, kHelvetica);
    builder.add(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /X 30 0 R >> >> "
                    "/Contents 11 0 R >>");
    builder.add_stream(11, "", "BT /F1 12 Tf 72 700 Td (Secret) Tj ET /X Do");
    // Object 30 is an array holding a Form's dictionary, not the dictionary itself.
    builder.add(30, "[<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>]");
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    std::vector<uint8_t> out;
    std::string failure;
    const CorMatrix view = compute_page_matrix(read_page_boxes(*document, 0));
    // A rectangle around "Secret", which starts at (72, 700).
    const CorRect rect = transform_rect_bounds(CorRect{60, 690, 200, 720}, view);
    ASSERT_TRUE(redact_page(out, *document, 0, {&rect, 1}, nullptr, &view, &failure)) << failure;
    const std::string content(out.begin(), out.end());
    // The text inside the rectangle is removed while the Do of the non-Form is written back
    // unchanged.
    EXPECT_EQ(content.find("Secret"), std::string::npos);
    EXPECT_NE(content.find("/X Do"), std::string::npos) << content;
}

// Forms that draw one another twice per level would cost 2^31 runs: the walk's one work
// allowance (the one extraction reads such a page with) ends the walk, and a page whose walk
// ended there fails, since the rest of its content would be lost.
TEST(PageRedaction, ContentPastTheWorkAllowanceFailsThePage) {
    // Object 100 draws "A"; each level's Form draws the level below twice, and the page draws
    // object 131, which reaches object 100 2^31 times.
    constexpr int kLevels = 31;
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    builder.add(3, kHelvetica);
    builder.add(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /X " +
                        std::to_string(100 + kLevels) + " 0 R >> >> /Contents 11 0 R >>");
    // The page draws /X before its text, so "Secret" comes after the point where the walk stops.
    builder.add_stream(11, "", "/X Do BT /F1 12 Tf 72 700 Td (Secret) Tj ET");
    builder.add_stream(100, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 3 0 R >> >>",
                       "BT /F1 10 Tf 100 100 Td (A) Tj ET");
    for (int level = 1; level <= kLevels; ++level) {
        builder.add_stream(100 + level,
                           "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " +
                               std::to_string(100 + level - 1) + " 0 R >> >>",
                           "/X Do /X Do");
    }
    auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
    std::vector<uint8_t> out;
    std::string failure;
    const CorRect rect{60, 690, 200, 720};
    EXPECT_FALSE(redact_page(out, *document, 0, {&rect, 1}, nullptr, nullptr, &failure));
    // The exact message for a page whose walk ran past the allowance.
    EXPECT_EQ(failure, "page 0: its content, with the Forms and patterns it draws, takes more work than a page is allowed");
    // A failed page leaves the output empty.
    EXPECT_TRUE(out.empty());
}

}  // namespace
