// Where an inline image ends, for extraction and redaction alike.
#include "content/inline_images.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

namespace {

using namespace CorExtract;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(InlineImageEnd, Cases) {
    struct Case {
        const char* content;  // starts just after BI
        const char* rest;     // what follows the image; "" when it runs to the end
    };
    const Case cases[] = {
        {" /W 1 /H 1 ID \x01\x02 EI Q", " Q"},
        {" /W 1 ID\r\nxEI EI Q", " Q"},             // EI without white space before it is data
        {" /W 1 ID\nx EI\x80 EI Q", " Q"},          // EI followed by a byte of 0x80 or more is data
        {" /F (ID) /G /ID ID x EI", ""},            // ID inside a string or a name is not the keyword
        {" % ID in a comment\n ID abc EI\n", "\n"},  // nor in a comment
        {" /W 1 ID xyz", ""},                       // no EI at all
        {" /W 1 ID x EI\x01", ""},                   // a control byte after EI rejects it
        // The size of unfiltered data decides where it ends, whatever it holds.
        {" /W 2 /H 1 /BPC 8 /CS /G ID \x80\x81" "EI Q", " Q"},
        {" /W 5 /H 1 /BPC 8 /CS /DeviceGray ID  EI (EI Q", " Q"},
        {" /Width 3 /Height 1 /BitsPerComponent 4 /ColorSpace /RGB ID  EI (\nEI Q", " Q"},   // 36 bits: 5 bytes
        {" /W 9 /H 1 /BPC 4 /CS /CMYK ID 0123456789ABC EI (\nEI Q", " Q"},             // 18 bytes
        {" /W 40 /H 1 /BPC 1 /CS [/I /RGB 1 <000000FFFFFF>] ID  EI (EI Q", " Q"},
        {" /W 40 /H 1 /IM true ID  EI (EI Q", " Q"},
        {" /W 9 /H 9 /F /DCT /L 5 ID  EI (EI Q", " Q"},
        // Filters with an end-of-data marker end there.
        {" /F /AHx ID 0A 0B>EI Q", " Q"},
        {" /F [/A85 /Fl] ID 87cUR~>EI Q", " Q"},
        // A size that holds no EI after it is wrong: the end rule decides.
        {" /W 1 /H 1 /BPC 8 /CS /G ID xyz EI Q", " Q"},
        // Without a size: an EI whose following bytes do not read as content is data.
        {" /F /DCT ID \xff EI (\x80 \x01\nEI Q", " Q"},
        {" /F /DCT ID \xff EI \x80\x81 EI 1 0 0 1 0 0 cm", " 1 0 0 1 0 0 cm"},
        {" /F /DCT ID \xff EI 1 2 3 frobnicate EI Q", " Q"},
    };
    for (const Case& test : cases) {
        const auto content = bytes_of(test.content);
        size_t end = 0;
        skip_inline_image(content, end);
        EXPECT_EQ(std::string(test.content).substr(end), test.rest) << test.content;
    }
    // With CR LF after ID, the data starts after the LF: "EI" right there is preceded by LF.
    const std::string crlf = " ID\r\nEI Q";
    size_t crlf_end = 0;
    skip_inline_image(bytes_of(crlf), crlf_end);
    EXPECT_EQ(crlf.substr(crlf_end), " Q");
}

}  // namespace
