/*
 * Checks jbig2_work_within_bound, which reads JBIG2 segment headers from a globals stream and a
 * data stream and decides whether the regions they declare stay within a pixel bound set by the
 * image size. Hand-built big-endian segments feed one table of cases: sums across both streams,
 * single huge regions, too many segments, cut-short input and regions of unknown length.
 */
#include "fpdf_on_mupdf/jbig2_work.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CorPdfium {
namespace {

// Writes the value big-endian, most significant byte first, as JBIG2 header fields are stored.
std::string u32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A segment with no referred segments, on page 1.
std::string segment(uint32_t number, int type, const std::string& data) {
    // An 11-byte header: number, a flags byte holding the type, a zero referred-segment byte, page
    // association 1, then the 4-byte data length.
    return u32(number) + static_cast<char>(type) + '\0' + '\1' + u32(static_cast<uint32_t>(data.size())) + data;
}

// 17 bytes: width, height, x and y at zero, then a zero combination-operator byte.
std::string region_info(uint32_t width, uint32_t height) { return u32(width) + u32(height) + u32(0) + u32(0) + '\0'; }

std::string generic_regions(int count, uint32_t side, uint32_t first_number = 1) {
    std::string out;
    const std::string data = region_info(side, side) + std::string(1, '\0') + std::string(8, '\0') + "\0\0";
    for (int i = 0; i < count; ++i) out += segment(first_number + static_cast<uint32_t>(i), 38, data);
    return out;
}

TEST(Jbig2WorkTest, BoundsTheWorkTheSegmentsDeclare) {
    // The bound for a 1000 x 1000 image: 16 x 10^6 + 2^24 (about 32.8 x 10^6) pixels.
    const std::string text_region = region_info(100, 100) + std::string(2, '\0') + u32(0xFFFFFFFF);
    std::string many_small;
    // One segment past the count limit, each of type 50 with no data, so only the count can exceed
    // the bound.
    for (uint32_t i = 0; i < kMaxJbig2Segments + 1; ++i) many_small += segment(i, 50, "");
    // An immediate generic region of unknown length ends at its end marker and row count; the
    // decoder goes on with the segments after it.
    const std::string unknown_length_header = u32(1) + '\x26' + '\0' + '\1' + u32(0xFFFFFFFF);
    // One such region plus twenty after it declare 2.1 x 10^6 pixels... that is, 21 x 10^6, within
    // the bound; plus forty, 41 x 10^6, past it.
    const std::string ended = unknown_length_header + region_info(1000, 1000) + std::string(1, '\0') +
                              std::string(8, '\x12') + "\xFF\xAC" + u32(1000);
    // Without the end marker the bytes after it belong to this region, so the forty regions that
    // follow are never counted.
    const std::string never_ended = unknown_length_header + region_info(1000, 1000) + std::string(1, '\0') +
                                    std::string(8, '\x12');
    // 0xE0 selects the long form: a 29-bit count of two referred segments, one retention byte,
    // one-byte numbers 1 and 2, page 1, then 25 bytes declaring a 60000 x 60000 region.
    const std::string long_reference_form = u32(7) + '\x26' + std::string("\xE0\0\0\x02\0", 5) + '\1' + '\2' +
                                            '\1' + u32(25) + region_info(60000, 60000) + std::string(8, '\0');
    struct Case {
        std::string globals;
        std::string data;
        bool within;
        const char* what;
    };
    // Each 1000 x 1000 region counts 10^6 pixels: thirty make 3 x 10^7, under the bound; forty, or
    // twenty in globals plus twenty in data, make 4 x 10^7, over it.
    const std::vector<Case> cases = {
        {"", "", true, "nothing"},
        {"", generic_regions(1, 1000), true, "one region the size of the image"},
        {"", generic_regions(30, 1000), true, "thirty such regions"},
        {"", generic_regions(40, 1000), false, "forty such regions"},
        {generic_regions(20, 1000), generic_regions(20, 1000, 21), false, "regions split between globals and data"},
        {"", generic_regions(1, 1000).substr(0, 20), true, "a header cut short"},
        {"", segment(1, 38, u32(60000)), true, "region information cut short"},
        {"", generic_regions(1, 60000), false, "one huge region"},
        {"", segment(1, 6, text_region), false, "a text region of 2^32 - 1 symbol instances"},
        {"", many_small, false, "too many segments"},
        {"", long_reference_form, false, "a huge region after the long form of referred segments"},
        {"", ended + generic_regions(40, 1000, 2), false, "forty regions after a region of unknown length"},
        {"", ended + generic_regions(20, 1000, 2), true, "twenty regions after a region of unknown length"},
        {"", never_ended + generic_regions(40, 1000, 2), true, "a region of unknown length without its end"},
    };
    for (const Case& c : cases) {
        const auto* globals = reinterpret_cast<const unsigned char*>(c.globals.data());
        const auto* data = reinterpret_cast<const unsigned char*>(c.data.data());
        // Empty globals go in as a null pointer; the image is 1000 x 1000 in every case.
        EXPECT_EQ(jbig2_work_within_bound(c.globals.empty() ? nullptr : globals, c.globals.size(), data, c.data.size(),
                                          1000, 1000),
                  c.within)
            << c.what;
    }
}

}  // namespace
}  // namespace CorPdfium
