// Byte decoders of the filter chain besides Flate: ASCII85, RunLength, LZW, and the TIFF and
// PNG predictors. Each returns a new buffer; empty on failure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace CorExtract {

struct CorPredictorParams {
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t bits_per_component = 8;
    int32_t columns = 1;
    int32_t early_change = 1;
};

// Bound on what one decoder may produce from one stream; more makes the result empty. The
// expanding decoders take a lower bound too (`max_output`: what a filter chain has left).
inline constexpr uint64_t kMaxDecodedStreamBytes = 256ull << 20;

std::vector<uint8_t> apply_predictor(std::span<const uint8_t> bytes, const CorPredictorParams& params);
std::vector<uint8_t> decode_ascii85(std::span<const uint8_t> bytes);
void flush_ascii85_group(const uint32_t digits[5], int32_t digit_count, std::vector<uint8_t>& out);
std::vector<uint8_t> decode_run_length(std::span<const uint8_t> bytes, uint64_t max_output = kMaxDecodedStreamBytes);
std::vector<uint8_t> decode_lzw(std::span<const uint8_t> bytes, int32_t early_change,
                                uint64_t max_output = kMaxDecodedStreamBytes);

}  // namespace CorExtract
