#include "fpdf_on_mupdf/jbig2_work.h"

#include <algorithm>

namespace CorPdfium {
namespace {

struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at = 0;

    bool has(size_t count) const { return count <= size - std::min(at, size); }
    uint32_t u32(size_t offset) const {
        const unsigned char* p = data + offset;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    uint16_t u16(size_t offset) const { return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]); }
};

struct Tally {
    uint64_t segments = 0;
    uint64_t work = 0;
};

constexpr uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr size_t kRegionInfoBytes = 17;
constexpr int kImmediateGenericRegion = 38;

// The length of an immediate generic region's data left unknown in its header, found as the
// decoder finds it: the end marker (0xFF 0xAC, or 0x00 0x00 when MMR coded) searched from the
// byte after the region's flags, then a row count of four bytes. 0 when the data ends first
// (the decoder then waits for more and decodes nothing after).
size_t unknown_length(const Reader& r, size_t data_at) {
    const size_t flags_end = kRegionInfoBytes + 1;
    if (r.size - data_at < flags_end) return 0;
    const bool mmr = r.data[data_at + kRegionInfoBytes] & 1;
    const unsigned char first = mmr ? 0x00 : 0xFF;
    const unsigned char second = mmr ? 0x00 : 0xAC;
    for (size_t at = data_at + flags_end; at + 1 < r.size; ++at) {
        if (r.data[at] != first || r.data[at + 1] != second) continue;
        return at + 2 + 4 <= r.size ? at + 2 + 4 - data_at : 0;
    }
    return 0;
}

uint64_t region_area(const Reader& r, size_t data_at, size_t data_size) {
    if (data_size < 8) return 0;
    return uint64_t{r.u32(data_at)} * r.u32(data_at + 4);
}

// The decoding work a segment's data declares (`data_size` bytes at `data_at`, all present).
uint64_t segment_work(const Reader& r, int type, size_t data_at, size_t data_size) {
    switch (type) {
        case 0: {  // symbol dictionary: the new symbols
            if (data_size < 2) return 0;
            const unsigned flags = r.u16(data_at);
            const bool huffman = flags & 1, refine_aggregate = flags & 2;
            const unsigned template_number = (flags >> 10) & 3, refine_template = (flags >> 12) & 1;
            size_t at = 2;
            if (!huffman) at += template_number == 0 ? 8 : 2;
            if (refine_aggregate && refine_template == 0) at += 4;
            if (data_size < at + 8) return 0;
            return r.u32(data_at + at + 4);
        }
        case 4: case 6: case 7: {  // text regions: the region and its symbol instances
            uint64_t work = region_area(r, data_at, data_size);
            if (data_size < kRegionInfoBytes + 2) return work;
            const unsigned flags = r.u16(data_at + kRegionInfoBytes);
            size_t at = kRegionInfoBytes + 2;
            if (flags & 1) at += 2;                               // Huffman table selection
            if ((flags & 2) && !(flags & 0x8000)) at += 4;        // refinement AT pixels
            if (data_size >= at + 4) work += r.u32(data_at + at);
            return work;
        }
        case 16: {  // pattern dictionary: (GRAYMAX + 1) patterns of HDPW x HDPH
            if (data_size < 7) return 0;
            return (uint64_t{r.u32(data_at + 3)} + 1) * r.data[data_at + 1] * r.data[data_at + 2];
        }
        case 20: case 22: case 23: {  // halftone regions: the region and its grid cells
            uint64_t work = region_area(r, data_at, data_size);
            if (data_size >= kRegionInfoBytes + 9)
                work += uint64_t{r.u32(data_at + kRegionInfoBytes + 1)} * r.u32(data_at + kRegionInfoBytes + 5);
            return work;
        }
        case 36: case 38: case 39: case 40: case 42: case 43:  // generic and refinement regions
            return region_area(r, data_at, data_size);
        default:
            return 0;
    }
}

// Adds the segments of `r` to `tally`; false once the bound `limit` is passed.
bool tally_segments(Reader r, Tally& tally, uint64_t limit) {
    while (r.has(6)) {
        const size_t start = r.at;
        const unsigned flags = r.data[start + 4];
        const int type = static_cast<int>(flags & 0x3F);
        size_t at = start + 5;
        uint64_t referred = r.data[at] >> 5;
        size_t retention_bytes = 1;
        if (referred == 7) {
            if (!r.has(at - r.at + 4)) return true;
            referred = r.u32(at) & 0x1FFFFFFF;
            retention_bytes = 4 + (referred + 8) / 8;
        }
        at += retention_bytes;
        const uint32_t number = r.u32(start);
        const size_t reference_bytes = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
        const uint64_t header_rest = referred * reference_bytes + ((flags & 0x40) ? 4 : 1) + 4;
        if (at > r.size || header_rest > r.size - at) return true;
        at += static_cast<size_t>(header_rest);
        uint64_t length = r.u32(at - 4);
        if (++tally.segments > kMaxJbig2Segments) return false;
        // An immediate generic region may leave its length unknown: the decoder finds its end
        // and goes on with the segments after it, which are counted too. Any other segment of
        // unknown length is the last the decoder reads.
        if (length == kUnknownLength && type == kImmediateGenericRegion) {
            const size_t found = unknown_length(r, at);
            if (found != 0) length = found;
        }
        const size_t available = r.size - at;
        const size_t data_size =
            length == kUnknownLength ? available : static_cast<size_t>(std::min<uint64_t>(length, available));
        tally.work += segment_work(r, type, at, data_size);
        if (tally.work > limit) return false;
        if (length == kUnknownLength || length > available) return true;
        r.at = at + static_cast<size_t>(length);
    }
    return true;
}

}  // namespace

bool jbig2_work_within_bound(const unsigned char* globals, size_t globals_size, const unsigned char* data,
                             size_t size, int width, int height) {
    const uint64_t pixels = uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0));
    const uint64_t limit = kJbig2WorkPerImagePixel * pixels + kJbig2WorkAllowance;
    Tally tally;
    if (globals != nullptr && !tally_segments(Reader{globals, globals_size}, tally, limit)) return false;
    return data == nullptr || tally_segments(Reader{data, size}, tally, limit);
}

}  // namespace CorPdfium
