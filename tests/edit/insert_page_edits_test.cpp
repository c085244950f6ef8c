// Page workers of text insertion: font resource edits for each shape of /Resources, and the
// drawn content stream.
#include <gtest/gtest.h>

#include <clocale>
#include <mutex>
#include <string>

#include "core/objects.h"
#include "edit/insert_text/insert_page_edits.h"
#include "tests/edit/insert_test_fonts.h"
#include "tests/support/test_documents.h"

using namespace CorExtract;

namespace {

const std::string kEntries = "/AHOVCJ+Test 40 0 R ";

struct ResourceEdit {
    std::string page_dict;
    CorInsertObjectTexts stored;
};

// Page object 3 with the given dictionary, plus the other objects.
ResourceEdit edit_page(const std::string& page_dict, CorTest::ObjectBodies others = {}) {
    others[3] = page_dict;
    auto document = CorTest::open_objects(others);
    ResourceEdit edit;
    edit.page_dict = load_object(*document, 3).dict_text;
    std::mutex document_mutex;
    add_fonts_to_page_resources(*document, document_mutex, 3, edit.page_dict, kEntries, edit.stored);
    return edit;
}

}  // namespace

TEST(InsertPageEdits, ResourceShapes) {
    {  // inline font dictionary: entries before its ">>", only the page changes
        const auto edit = edit_page("<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> >>");
        EXPECT_EQ(edit.page_dict, "<< /Type /Page /Resources << /Font << /F1 5 0 R " + kEntries + ">> >> >>");
        EXPECT_TRUE(edit.stored.empty());
    }
    {  // inline resources without /Font
        const auto edit = edit_page("<< /Type /Page /Resources << /ProcSet [/PDF] >> >>");
        EXPECT_EQ(edit.page_dict, "<< /Type /Page /Resources << /ProcSet [/PDF]  /Font << " + kEntries + ">> >> >>");
    }
    {  // inline resources, font dictionary object
        const auto edit = edit_page("<< /Type /Page /Resources << /Font 9 0 R >> >>", {{9, "<< /F1 5 0 R >>"}});
        ASSERT_EQ(edit.stored.size(), 1u);
        EXPECT_EQ(edit.stored.at(9), "9 0 obj\n<< /F1 5 0 R " + kEntries + ">>\nendobj\n");
    }
    {  // resources object holding a font dictionary object: only that one is rewritten
        const auto edit = edit_page("<< /Type /Page /Resources 7 0 R >>",
                                    {{7, "<< /Font 9 0 R >>"}, {9, "<< /F1 5 0 R >>"}});
        ASSERT_EQ(edit.stored.size(), 1u);
        EXPECT_EQ(edit.stored.count(9), 1u);
        EXPECT_EQ(edit.page_dict, "<< /Type /Page /Resources 7 0 R >>");
    }
    {  // resources object with an inline font dictionary, and without one
        auto edit = edit_page("<< /Resources 7 0 R >>", {{7, "<< /Font << /F1 5 0 R >> >>"}});
        EXPECT_EQ(edit.stored.at(7), "7 0 obj\n<< /Font << /F1 5 0 R " + kEntries + ">> >>\nendobj\n");
        edit = edit_page("<< /Resources 7 0 R >>", {{7, "<< /ProcSet [/PDF] >>"}});
        EXPECT_EQ(edit.stored.at(7), "7 0 obj\n<< /ProcSet [/PDF]  /Font << " + kEntries + ">> >>\nendobj\n");
    }
    {  // inherited inline resources: the parent is rewritten, the page is not
        const auto edit = edit_page("<< /Type /Page /Parent 8 0 R >>",
                                    {{8, "<< /Type /Pages /Resources << /ProcSet [/PDF] >> /Kids [3 0 R] >>"}});
        EXPECT_EQ(edit.page_dict, "<< /Type /Page /Parent 8 0 R >>");
        ASSERT_EQ(edit.stored.size(), 1u);
        EXPECT_NE(edit.stored.at(8).find("/ProcSet [/PDF]  /Font << " + kEntries + ">> >>"), std::string::npos);
    }
    {  // no resources anywhere; a /Parent loop ends the walk
        const auto expected = "<< /Type /Page  /Resources << /Font << " + kEntries + ">> >> >>";
        EXPECT_EQ(edit_page("<< /Type /Page >>").page_dict, expected);
        const auto looped = edit_page("<< /Type /Page /Parent 8 0 R >>", {{8, "<< /Type /Pages /Parent 3 0 R >>"}});
        EXPECT_NE(looped.page_dict.find("/Resources << /Font << " + kEntries), std::string::npos);
    }
    {  // numbers that do not fit int32 name no object: such /Resources is no dictionary, and the
       // page gets resources of its own in its place; such a /Font leaves everything unchanged
        EXPECT_EQ(edit_page("<< /Resources 99999999999 0 R >>").page_dict,
                  "<< /Resources << /Font << " + kEntries + ">> >> >>");
        const auto edit = edit_page("<< /Resources << /Font 4294967297 0 R >> >>", {{1, "<< >>"}});
        EXPECT_EQ(edit.page_dict, "<< /Resources << /Font 4294967297 0 R >> >>");
        EXPECT_TRUE(edit.stored.empty());
    }
}

TEST(InsertPageEdits, ObjectsThatCannotTakeTheFontsAreLeftAlone) {
    // A /Resources or /Font entry may name an object that is no plain dictionary: an object
    // stream (the one holding the catalog, in a file every reader opens), another stream, the
    // catalog or a page-tree node. Written back with the fonts added, it would stop being what
    // it is. The page gets resources of its own instead: what it reads there, and the fonts.
    const std::string objstm = "stream:/Type /ObjStm /N 1 /First 4|5 0 << >>";
    const struct {
        const char* name;
        std::string page;
        CorTest::ObjectBodies others;
        std::string expected_page;
    } cases[] = {
        {"resources in an object stream", "<< /Type /Page /Resources 7 0 R >>", {{7, objstm}},
         "<< /Type /Page /Resources << /Font << " + kEntries + ">> >> >>"},
        {"resources in another stream", "<< /Type /Page /Resources 7 0 R >>",
         {{7, "stream:/Font << /F1 5 0 R >> /XObject << /X 6 0 R >>|q Q"}},
         "<< /Type /Page /Resources << /XObject << /X 6 0 R >> /Font << /F1 5 0 R " + kEntries + ">> >> >>"},
        {"resources naming the catalog", "<< /Resources 1 0 R >>", {},
         "<< /Resources << /Font << " + kEntries + ">> >> >>"},
        {"resources naming a page-tree node", "<< /Resources 2 0 R >>", {},
         "<< /Resources << /Font << " + kEntries + ">> >> >>"},
        {"resources naming no object", "<< /Resources 77 0 R >>", {},
         "<< /Resources << /Font << " + kEntries + ">> >> >>"},
        {"inline resources, font dictionary in a stream", "<< /Resources << /ProcSet [/PDF] /Font 9 0 R >> >>",
         {{9, "stream:/F1 5 0 R /Length1 3|abc"}},
         "<< /Resources << /ProcSet [/PDF] /Font << /F1 5 0 R " + kEntries + ">> >> >>"},
        {"resources object, font dictionary in an object stream", "<< /Resources 7 0 R >>",
         {{7, "<< /Font 9 0 R >>"}, {9, objstm}}, "<< /Resources << /Font << " + kEntries + ">> >> >>"},
        // The page's own /Resources is no dictionary: the engine reads the parent's, some readers
        // the page's; the page's own copy of the parent's is what every reader takes.
        {"own resources naming no object, the parent's read", "<< /Parent 8 0 R /Resources 77 0 R >>",
         {{8, "<< /Type /Pages /Resources << /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >> >>"}},
         "<< /Parent 8 0 R /Resources << /XObject << /X 6 0 R >> /Font << /F1 5 0 R " + kEntries + ">> >> >>"},
        {"inherited from an ancestor that is a stream", "<< /Parent 8 0 R >>",
         {{8, "stream:/Type /Pages /Resources << /Font << /F1 5 0 R >> >>|x"}},
         "<< /Parent 8 0 R  /Resources << /Font << /F1 5 0 R " + kEntries + ">> >> >>"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto edit = edit_page(test.page, test.others);
        EXPECT_EQ(edit.page_dict, test.expected_page);
        EXPECT_TRUE(edit.stored.empty());
    }
}

TEST(InsertPageEdits, FontDictionaryFoundLikeTheEdit) {
    auto document = CorTest::open_objects({{3, "<< /Parent 8 0 R >>"},
                                           {8, "<< /Resources 7 0 R >>"},
                                           {7, "<< /Font << /F1 5 0 R /AHOVCJ+X 6 0 R >> >>"}});
    std::mutex document_mutex;
    EXPECT_EQ(find_page_font_dictionary(*document, document_mutex, 3), "<< /F1 5 0 R /AHOVCJ+X 6 0 R >>");
    EXPECT_EQ(find_page_font_dictionary(*document, document_mutex, 99), "");
}

namespace {

CorInsertTextItem make_item(const std::string& text, float x0, float y0, float x1, float y1) {
    CorInsertTextItem item;
    item.text = text;
    item.rect[0] = x0;
    item.rect[1] = y0;
    item.rect[2] = x1;
    item.rect[3] = y1;
    return item;
}

std::string draw(const std::vector<CorInsertTextItem>& items, int quarter_turns = 0) {
    CorInsertFont& font = CorTestFonts::dejavu_sans().font;
    font.resource_name = "/AHOVCJ+DejaVuSans";
    CorPageBoxes boxes;
    boxes.rotate = quarter_turns * 90;
    const CorMatrix inverse = invert_matrix(compute_insert_page_matrix(boxes));
    std::mutex layout_mutex;
    return build_insert_page_content(items, std::vector<CorInsertFont*>(items.size(), &font), inverse, quarter_turns,
                                     layout_mutex);
}

}  // namespace

TEST(InsertPageEdits, ContentStream) {
    if (!CorTestFonts::dejavu_sans().ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    // Skipped items leave no trace.
    EXPECT_EQ(draw({make_item("Hi", 10, 10, 10, 20), make_item("", 0, 0, 100, 100)}),
              "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\nQ\n");

    CorInsertTextItem item = make_item("Hi", 72, 72, 300, 100);
    item.color[0] = 255;
    item.color[2] = 128;
    std::string content = draw({item});
    EXPECT_NE(content.find("BT\n/AHOVCJ+DejaVuSans 12.000 Tf\n1.000 0.000 0.502 rg\n"), std::string::npos);
    // Baseline at y0 + 0.8 size from the top of an A4 page: 842 - 81.6.
    EXPECT_NE(content.find("1 0 0.0000 1 72.000 760.400 Tm\n"), std::string::npos) << content;
    EXPECT_EQ(content.find("2 Tr"), std::string::npos);

    // Fake bold and italic on a regular face.
    item.bold = true;
    item.italic = true;
    content = draw({item});
    EXPECT_NE(content.find("2 Tr\n1.000 0.000 0.502 RG\n0.3600 w\n"), std::string::npos);
    EXPECT_NE(content.find("1 0 0.2125 1 72.000"), std::string::npos);
    EXPECT_NE(content.find("0 Tr\nET\n"), std::string::npos);

    // A rect 20 points tall with size 30: the first baseline is y1.
    item = make_item("Hi", 72, 72, 300, 92);
    item.size = 30;
    EXPECT_NE(draw({item}).find(" 72.000 750.000 Tm"), std::string::npos);

    // Numbers keep a decimal point under a locale with a decimal comma.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        content = draw({make_item("Hi", 72, 72, 300, 100)});
        std::setlocale(LC_ALL, "C");
        EXPECT_NE(content.find("12.000 Tf"), std::string::npos);
        EXPECT_EQ(content.find(','), std::string::npos);
    }
}

TEST(InsertPageEdits, ShrinkRightToLeftAndRotation) {
    if (!CorTestFonts::dejavu_sans().ok) GTEST_SKIP() << "run scripts/setup.sh for the built-in fonts";
    hb_font_t* hb = CorTestFonts::dejavu_sans().font.hb_font;
    auto width_of = [hb](const std::string& text, float size) {
        float total = 0;
        for (const auto& line : layout_text_lines(text, hb, size, 1e9f)) total += line.width;
        return total;
    };
    // a CR LF b without multiline: two lines; a narrow rect shrinks the size by width / (a + b).
    const float ab = width_of("a", 12) + width_of("b", 12);
    const std::string content = draw({make_item("a\r\nb", 0, 0, ab / 2, 100)});
    EXPECT_NE(content.find(" 6.000 Tf"), std::string::npos) << content;
    size_t shows = 0;
    for (size_t at = content.find(" Tj\n"); at != std::string::npos; at = content.find(" Tj\n", at + 1)) ++shows;
    EXPECT_EQ(shows, 2u);

    // Right-to-left text in a wide rect ends at x1.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const float w = width_of(hebrew, 12);
    const std::string rtl = draw({make_item(hebrew, 100, 100, 400, 130)});
    char first_x[32];
    std::snprintf(first_x, sizeof first_x, " %.3f ", 400.0f - w);
    EXPECT_NE(rtl.find(first_x), std::string::npos) << rtl;

    // /Rotate 90: the text matrix turns the glyphs with the displayed page.
    const std::string rotated = draw({make_item("Hi", 72, 72, 300, 100)}, 1);
    EXPECT_NE(rotated.find("0.0000 1.0000 -1.0000 -0.0000 81.600 72.000 Tm"), std::string::npos) << rotated;
}
