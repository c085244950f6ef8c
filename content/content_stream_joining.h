// Joining the streams of a page's /Contents array into the one content they draw. Readers read
// the streams as one: at a boundary between tokens they see a delimiter, but a literal string
// left open at the end of a stream (non-conforming, yet written by some producers) goes on with
// the first byte of the next stream, with nothing between. A line feed is put between streams
// everywhere else, and nothing inside such a string, so the string's bytes and its glyphs'
// places stay what a reader draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace CorExtract {

// Where the scan of the joined content stands between two appends.
struct CorContentJoinScan {
    size_t position = 0;        // first byte not scanned yet
    int32_t literal_depth = 0;  // inside a literal string when above 0
    bool escape = false;        // the last byte scanned was a backslash inside a literal string
    bool hex_string = false;
    bool comment = false;
    size_t token_start = 0;     // the regular-byte run being scanned (BI starts an inline image)
    bool in_token = false;
    // Boundaries at which an inline image was still open; past kMaxInlineImageRescans the rest
    // of the content is taken as its data and no longer scanned.
    int32_t image_rescans = 0;
};

// An inline image whose data runs over this many stream boundaries is scanned again from its BI
// at each: a bound on that work for content that never ends it.
inline constexpr int32_t kMaxInlineImageRescans = 8;

// Appends a stream's decoded data to the joined content: after a line feed when `out` holds a
// stream already, unless `out` ends inside a literal string. Empty data appends nothing.
void append_content_stream(std::vector<uint8_t>& out, std::span<const uint8_t> data, CorContentJoinScan& scan);

}  // namespace CorExtract
