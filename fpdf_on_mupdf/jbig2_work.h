// A bound on the work of decoding a JBIG2 image, read from its segment headers before any
// decoding: the decoder spends time on every region a segment declares, however little data
// the segment carries, so a few kilobytes of repeated segments can keep it busy for minutes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CorPdfium {

// Segments an image may hold, and decoding work (pixels of regions and symbol instances) per
// pixel of the image, plus a fixed allowance.
inline constexpr uint64_t kMaxJbig2Segments = 4096;
inline constexpr uint64_t kJbig2WorkPerImagePixel = 16;
inline constexpr uint64_t kJbig2WorkAllowance = uint64_t{1} << 24;

// Whether decoding the embedded JBIG2 stream `data` (with its global segments `globals`, which
// may be empty) for an image of `width` x `height` pixels stays within the bound: at most
// kMaxJbig2Segments segments, declaring at most kJbig2WorkPerImagePixel x width x height +
// kJbig2WorkAllowance pixels of regions, symbol instances, halftone cells and patterns. Headers
// cut short count as far as they go.
bool jbig2_work_within_bound(const unsigned char* globals, size_t globals_size, const unsigned char* data,
                             size_t size, int width, int height);

}  // namespace CorPdfium
