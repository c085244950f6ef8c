// Joining a page's content streams: a line feed between streams, nothing inside a literal string
// left open at a stream's end (escapes, nesting, comments, hex strings and inline image data that
// only look like an open string included).
#include "content/content_stream_joining.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CorExtract;

std::string join(const std::vector<std::string>& streams) {
    std::vector<uint8_t> out;
    CorContentJoinScan scan;
    for (const std::string& data : streams) {
        append_content_stream(out, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, scan);
    }
    return std::string(out.begin(), out.end());
}

TEST(ContentStreamJoining, LineFeedsOnlyOutsideStrings) {
    struct Case {
        const char* name;
        std::vector<std::string> streams;
        const char* joined;
    };
    const Case cases[] = {
        {"between tokens", {"q", "Q"}, "q\nQ"},
        {"empty streams add nothing", {"", "q", "", "Q"}, "q\nQ"},
        {"open string", {"(Hel", "lo) Tj"}, "(Hello) Tj"},
        {"open across three", {"(a", "b", "c) Tj"}, "(abc) Tj"},
        {"escaped parenthesis keeps it open", {"(a\\) b", "c) Tj"}, "(a\\) bc) Tj"},
        {"trailing backslash", {"(a\\", "(b) Tj"}, "(a\\(b) Tj"},
        {"nested parentheses", {"(a (b) c", ") Tj"}, "(a (b) c) Tj"},
        {"closed string", {"(ab) Tj", "q"}, "(ab) Tj\nq"},
        {"parenthesis in a comment", {"% (x\n q", "Q"}, "% (x\n q\nQ"},
        {"comment ended by the boundary", {"% (x", "(y) Tj"}, "% (x\n(y) Tj"},
        {"parenthesis in a hex string", {"<28> Tj", "q"}, "<28> Tj\nq"},
        {"hex string open", {"<41", "42> Tj"}, "<41\n42> Tj"},
        {"dictionary", {"/P <</A (x)>> BDC", "EMC"}, "/P <</A (x)>> BDC\nEMC"},
        {"parenthesis in image data", {"BI /W 1 /H 1 ID ( EI", "q"}, "BI /W 1 /H 1 ID ( EI\nq"},
        {"image data in the next stream", {"BI /W 1 /H 1 ID (", " EI", "q"}, "BI /W 1 /H 1 ID (\n EI\nq"},
        {"string after an image", {"BI /W 1 /H 1 ID x EI (a", "b) Tj"}, "BI /W 1 /H 1 ID x EI (ab) Tj"},
    };
    for (const Case& test : cases) EXPECT_EQ(join(test.streams), test.joined) << test.name;

    // An inline image never ended: after a few boundaries its data is no longer scanned again,
    // and every further stream is joined with a line feed.
    std::vector<std::string> streams{"BI /W 1 /H 1 ID ("};
    std::string expected = streams[0];
    for (int i = 0; i < 1000; ++i) {
        streams.push_back("(x");
        expected += "\n(x";
    }
    EXPECT_EQ(join(streams), expected);
}

}  // namespace
