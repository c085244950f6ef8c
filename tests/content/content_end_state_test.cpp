// The end state of content, as a writer that draws after it needs it: the Q it has no q for, the
// q it leaves open, and what ends the value it is cut off inside (or why nothing can).
#include "content/content_end_state.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "content/content_lexing.h"
#include "content/page_resources.h"
#include "tests/support/pdf_builder.h"
#include "tests/support/test_documents.h"

namespace {

using namespace CorExtract;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(ContentEndState, GraphicsStateDepth) {
    struct Case {
        std::string_view content;
        size_t unmatched;
        size_t open;
    };
    const Case cases[] = {
        {"q 1 0 0 1 5 5 cm Q", 0, 0},
        {"Q 2 0 0 2 0 0 cm", 1, 0},
        {"q Q Q q Q Q", 2, 0},
        {"Q q q", 1, 2},
        // Operators only: the bytes of strings, comments, names and inline image data are none.
        {"BT (Q) Tj ET % Q\n/Q gs", 0, 0},
        {"BI /W 2 /H 1 /BPC 8 /CS /G ID Q\x01 EI Q", 1, 0},
        {"qQ", 0, 0},  // one operator, which no reader knows
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const CorContentEndState state = find_content_end_state(bytes_of(c.content));
        EXPECT_EQ(state.unmatched_restores, c.unmatched) << c.content;
        EXPECT_EQ(state.open_saves, c.open) << c.content;
        EXPECT_EQ(state.closing, "") << c.content;
        EXPECT_EQ(state.unclosable, "") << c.content;
    }
}

TEST(ContentEndState, MarkedContentLeftOpen) {
    struct Case {
        std::string_view content;
        size_t open_marked;
        size_t open_saves;
    };
    const Case cases[] = {
        {"/OC /oc1 BDC BT (a) Tj ET", 1, 0},
        {"/Span BMC /OC /oc1 BDC", 2, 0},
        {"/OC /oc1 BDC (x) Tj EMC", 0, 0},
        {"q /OC /oc1 BDC Q", 1, 0},
        // An EMC with nothing open closes nothing: the BDC after it stays open.
        {"EMC EMC /OC << /Type /OCMD >> BDC", 1, 0},
        {"/A BMC q /B BMC EMC", 1, 1},
        // Only operators count: names, strings, comments and image data are none.
        {"/BDC /BMC (BDC) Tj % BMC\n", 0, 0},
        {"BI /W 3 /H 1 /BPC 8 /CS /G ID BMC EI", 0, 0},
        {"BDCEMC /BMCX BMC", 1, 0},  // one unknown operator, then a BMC
    };
    for (const Case& c : cases) {
        const CorContentEndState state = find_content_end_state(bytes_of(c.content));
        EXPECT_EQ(state.open_marked, c.open_marked) << c.content;
        EXPECT_EQ(state.open_saves, c.open_saves) << c.content;
    }
}

TEST(ContentEndState, TextObjectLeftOpen) {
    struct Case {
        std::string_view content;
        bool open_text;
        size_t open_marked;
    };
    const Case cases[] = {
        {"BT /F1 12 Tf /OC /oc1 BDC (hidden) Tj", true, 1},
        {"/OC /oc1 BDC BT (a) Tj", true, 1},
        {"BT (a) Tj ET", false, 0},
        {"ET BT", true, 0},
        {"BT ET BT /Span BMC (a", true, 1},
        {"q BT Q", true, 0},
        // Only operators count: names, strings and comments are none.
        {"/BT BMC (BT) Tj % BT\n", false, 1},
        {"BTET", false, 0},  // one operator, which no reader knows
    };
    for (const Case& c : cases) {
        const CorContentEndState state = find_content_end_state(bytes_of(c.content));
        EXPECT_EQ(state.open_text, c.open_text) << c.content;
        EXPECT_EQ(state.open_marked, c.open_marked) << c.content;
    }
}

TEST(ContentEndState, ClosingOfTheValueLeftOpen) {
    struct Case {
        std::string_view content;
        std::string_view closing;
    };
    const Case cases[] = {
        // Complete values, and whatever lies after the last one, need nothing.
        {"BT (a) Tj ET", ""},
        {"BT (a\\)) Tj", ""},
        {"1 0 0 1 5", ""},
        {"/P << /MCID 0 >> BDC", ""},
        {"% a comment left open", ""},
        {"(a) )", ""},  // a stray ")" after a complete string
        // Strings: each open parenthesis, after a line feed that also continues an escape.
        {"BT (abc", "\n)"},
        {"BT (a(b(c", "\n)))"},
        {"BT (a(b) c", "\n)"},
        {"BT (abc\\", "\n)"},
        {"BT (abc\\1", "\n)"},
        {"BT <4142", "\n>"},
        // Containers from the innermost, a string inside them first.
        {"[(a) 10 (b", "\n) ]"},
        {"[(a) 10", "\n ]"},
        {"[ [ 1", "\n ] ]"},
        {"/P << /MCID 0 /A (x", "\n) >>"},
        {"/P << /MCID 0 ", "\n >>"},
        {"/P << /A [ << /B [(x", "\n) ] >> ] >>"},
        {"/P << /A <41", "\n> >>"},
        // A key with no value gets null, or ">>" would be read as its value.
        {"/P << /MCID", "\n null >>"},
        {"/P << /A 1 /B", "\n null >>"},
        {"/P << /A (x) /B % note", "\n null >>"},
        // A string in a key's place is no key: nothing waits for a value.
        {"/P << (x", "\n) >>"},
        // Readers take ">>" inside an array for an item of it (the value reader, which steps over
        // arrays in a dictionary, ends the dictionary there and passes over the rest).
        {"/P << /A [ >>", "\n ] >>"},
    };
    for (const Case& c : cases) {
        const CorContentEndState state = find_content_end_state(bytes_of(c.content));
        EXPECT_EQ(state.closing, c.closing) << c.content;
        EXPECT_EQ(state.unclosable, "") << c.content;
    }
}

// With its closing, the old content's last value ends and what follows is read as operators, by
// the one token reader that extraction and redaction use.
TEST(ContentEndState, ClosedContentReadsTheOperatorsAfterIt) {
    for (const std::string_view content :
         {"BT (abc\\", "[(a) 10 (b", "/P << /A [ << /B [(x", "/P << /MCID", "BT <41", "/P << /A 1 %c"}) {
        const CorContentEndState state = find_content_end_state(bytes_of(content));
        const std::string joined = std::string(content) + state.closing + "\nQ BT ET";
        const std::span<const uint8_t> bytes = bytes_of(joined);
        CorPdfValue scratch;
        size_t cursor = 0;
        std::string keywords;
        for (CorContentToken token = next_content_token(bytes, cursor, [&](size_t) -> CorPdfValue& { return scratch; });
             token.kind != CorContentTokenKind::end;
             token = next_content_token(bytes, cursor, [&](size_t) -> CorPdfValue& { return scratch; })) {
            if (token.kind == CorContentTokenKind::keyword) keywords += std::string(content_token_text(bytes, token)) + " ";
        }
        EXPECT_TRUE(keywords.ends_with("Q BT ET ")) << content << " -> " << keywords;
    }
}

TEST(ContentEndState, EndsThatCannotBeClosed) {
    struct Case {
        std::string content;
        std::string_view reason;
    };
    const Case cases[] = {
        // The image data would take what follows; ending it draws the image.
        {"q BI /W 2 /H 2 /BPC 8 /CS /G", "its content ends inside an inline image"},
        {"q BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02", "its content ends inside an inline image"},
        // A dictionary that never reaches ID takes the EI that ends the content as a keyword of
        // its own: the image is still open, whatever the last bytes are.
        {"q BI /W 1 EI", "its content ends inside an inline image"},
        {std::string(kMaxClosedValueDepth + 1, '['), "its content ends inside values nested too deep to be closed"},
    };
    for (const Case& c : cases) {
        const CorContentEndState state = find_content_end_state(bytes_of(c.content));
        EXPECT_EQ(state.unclosable, c.reason) << c.content;
        EXPECT_EQ(state.closing, "") << c.content;
    }
    // An image that ends with its EI at the end of the content is closed, also where its declared
    // length puts the EI right after its data.
    EXPECT_EQ(find_content_end_state(bytes_of("BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI")).unclosable, "");
    EXPECT_EQ(find_content_end_state(bytes_of("BI /W 1 /H 1 /BPC 8 /CS /G ID\nAEI")).unclosable, "");
}

// Readers keep one marked-content stack for a page and the Forms it draws: what a Form leaves
// open (or closes of the page's) counts as the page content's own, through nested Forms, and a
// Form drawn inside itself is not entered again.
TEST(ContentEndState, MarkedContentThatFormsLeaveOpen) {
    struct Case {
        std::string_view page;
        std::string_view form;
        size_t open_marked;
    };
    const Case cases[] = {
        {"/Fm Do", "/OC /oc1 BDC BT (a) Tj ET", 1},
        {"q /Fm Do Q", "/OC /oc1 BDC /Span BMC", 2},
        {"/Fm Do EMC", "/OC /oc1 BDC", 0},
        // A Form drawn twice leaves its sequence open twice.
        {"/Fm Do /Fm Do", "/Span BMC", 2},
        // The Form's EMC closes the sequence the page opened before the Do.
        {"/OC /oc1 BDC /Fm Do", "EMC", 0},
        {"/Fm Do /OC /oc1 BDC", "EMC", 1},
        // Through a nested Form; and a Form that draws itself is entered once.
        {"/Fm Do", "/Inner Do", 1},
        {"/Fm Do", "/Span BMC /Fm Do", 1},
        // A name that names no Form, or none at all, draws nothing.
        {"/Im Do /Nothing Do Do", "/Span BMC", 0},
        {"BT /Fm Do", "/Span BMC", 1},
        // Do takes the last operand since the operator before it: stray bytes between them are
        // passed over, an operator between them takes it.
        {"/Fm ) Do", "/Span BMC", 1},
        {"/Fm {{ ] > Do", "/Span BMC", 1},
        {"/Fm n Do", "/Span BMC", 0},
    };
    for (const Case& c : cases) {
        CorTest::PdfBuilder builder;
        builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        builder.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        builder.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                       "/Resources << /XObject << /Fm 5 0 R /Im 7 0 R >> >> >>");
        builder.add_stream(4, "", c.page);
        builder.add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                              "/Resources << /XObject << /Fm 5 0 R /Inner 6 0 R >> >>", c.form);
        builder.add_stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "/Span BMC");
        builder.add_stream(7, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                              "/ColorSpace /DeviceGray", "\x01");
        auto document = CorTest::open_text(builder.build_classic("/Root 1 0 R"));
        CorContentResources resources;
        size_t asked = 0;
        const CorContentResourcesSource source = [&]() -> const CorContentResources* {
            ++asked;
            load_page_resources(*document, resources, 0);
            return &resources;
        };
        const CorContentEndState state = find_content_end_state(bytes_of(c.page), {}, source);
        EXPECT_EQ(state.open_marked, c.open_marked) << c.page << " | " << c.form;
        EXPECT_EQ(asked, 1u) << c.page;  // once, at the first Do
    }
    // Content without a Do never asks for its resources.
    size_t asked = 0;
    find_content_end_state(bytes_of("/Span BMC BT (Do) Tj ET /Do BMC"), {}, [&]() -> const CorContentResources* {
        ++asked;
        return nullptr;
    });
    EXPECT_EQ(asked, 0u);
}

}  // namespace
