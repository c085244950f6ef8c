// FlateDecode: zlib-wrapped (RFC 1950) or bare deflate (RFC 1951) data, inflated by the
// engine's own table-driven decoder.
#pragma once

#include <cstddef>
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
// `max_output` lowers the size bound further (a stage of a filter chain gets what the chain has
// left).
std::vector<uint8_t> flate_decode(std::span<const uint8_t> bytes, size_t max_output = SIZE_MAX);

// The size bound of flate_decode for an input of input_length bytes (about 1024 times it, at
// least 256 KiB, and from there on no more than the first doubling past 128 MiB gives).
size_t flate_output_limit(size_t input_length);

// Inflates into a caller-supplied buffer. *output_length: in the capacity, out (on ok) the
// number of bytes produced.
CorInflateResult inflate_buffer(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                                uint32_t input_length);

}  // namespace CorExtract
