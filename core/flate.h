// FlateDecode: zlib-wrapped (RFC 1950) or bare deflate (RFC 1951) data, inflated by the
// engine's own table-driven decoder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace CorExtract {

enum CorInflateResult : int32_t {
    ok = 0,
    data_error = -3,
    output_full = -5,
    bad_arguments = -10000,
};

// The inflated bytes; for zlib data that ends before its final block does (cut short, or
// flushed and never finished), the bytes inflated up to there; a copy of the input when it
// does not inflate (corrupt, not deflate, bare deflate data cut short, or inflating to
// nothing); empty for empty input and for data that would inflate beyond the size bound
// derived from the input length.
std::vector<uint8_t> flate_decode(std::span<const uint8_t> bytes);

// Inflates into a caller-supplied buffer. *output_length: in the capacity, out (on ok) the
// number of bytes produced.
CorInflateResult inflate_buffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                uint32_t input_length);

}  // namespace CorExtract
