// Codespace ranges of predefined CMaps by name, and the base CMap an embedded one names.
#include "fonts/predefined_codespaces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace CorExtract;

// Turns each range into "bytes:LOW-HIGH" in upper-case hex. For example, 2 bytes from 0x8140 to
// 0x9FFC gives "2:8140-9FFC". Order is kept, so the cases also check the order in which ranges
// come back.
std::vector<std::string> described(const CorCodeSpaceRanges& ranges) {
    std::vector<std::string> out;
    for (const CorCodeSpaceRange& range : ranges) {
        char text[48];
        std::snprintf(text, sizeof text, "%d:%X-%X", range.byte_count, range.low, range.high);
        out.emplace_back(text);
    }
    return out;
}

TEST(PredefinedCodespaces, ByName) {
    struct Case {
        const char* name;
        std::vector<std::string> ranges;
    };
    // Ranges must come back in the order shown for each CMap. Names that are not predefined CMaps,
    // including an empty name, one without a suffix, an encoding name and an unknown registry,
    // give no ranges.
    const Case cases[] = {
        {"Identity-V", {"2:0-FFFF"}},
        {"90msp-RKSJ-V", {"2:8140-9FFC", "2:E040-FCFC", "1:0-80", "1:A0-DF"}},
        {"H", {"2:2121-7E7E"}},
        {"V", {"2:2121-7E7E"}},
        {"EUC-H", {"2:8EA0-8EDF", "2:A1A1-FEFE", "1:0-80"}},
        {"GBK2K-H", {"4:81308130-FE39FE39", "2:8140-FEFE", "1:0-7F"}},
        {"KSCms-UHC-HW-V", {"2:8141-FEFE", "1:0-80"}},
        {"UniJIS-UCS2-HW-H", {"2:0-D7FF", "2:E000-FFFF"}},
        // Published with a single-byte range past the two-byte one.
        {"GBpc-EUC-V", {"2:A1A1-FCFE", "1:0-80", "1:FD-FF"}},
        {"UniGB-UTF16-V", {"4:D800DC00-DBFFDFFF", "2:0-D7FF", "2:E000-FFFF"}},
        {"UniKS-UTF8-H", {"4:F0808080-F7BFBFBF", "3:E08080-EFBFBF", "2:C080-DFBF", "1:0-7F"}},
        {"UniCNS-UTF32-H", {"4:0-10FFFF"}},
        // Not predefined CMaps.
        {"", {}},
        {"-H", {}},
        {"90ms-RKSJ", {}},
        {"WinAnsiEncoding", {}},
        {"Foo-UCS2-H", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(described(predefined_cmap_codespaces(c.name)), c.ranges) << c.name;
}

TEST(PredefinedCodespaces, UsecmapName) {
    struct Case {
        const char* bytes;
        const char* name;
    };
    // The result is the name token just before the usecmap keyword, without its slash. It is empty
    // when there is no keyword, when the keyword comes first, or when the token before it is a
    // string. A keyword inside a comment or a string is passed over.
    const Case cases[] = {
        {"/CIDInit /ProcSet findresource begin /90ms-RKSJ-H usecmap begincmap", "90ms-RKSJ-H"},
        {"/UniJIS-UCS2-H\nusecmap", "UniJIS-UCS2-H"},
        {"begincmap endcmap", ""},
        {"usecmap", ""},
        {"( not a name ) usecmap", ""},
        // A comment or a string holding the keyword names nothing; the token after it does.
        {"% /Old-H usecmap\n/UniGB-UCS2-H usecmap", "UniGB-UCS2-H"},
        {"(/Old-H usecmap) /UniKS-UCS2-H usecmap", "UniKS-UCS2-H"},
        {"% /Old-H usecmap\nbegincmap", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(find_usecmap_name(c.bytes), c.name) << c.bytes;
}

}  // namespace
