// ASCII85, RunLength and LZW decoding, and the TIFF and PNG predictors run after Flate or
// LZW. Each takes a whole buffer and returns a new one; a failure is an empty buffer.
#include "core/stream_decoders.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/pdf_whitespace.h"

namespace CorExtract {
namespace {

// PNG filter type bytes 0 to 4; anything above is corrupt.
constexpr uint8_t kPngNone = 0, kPngSub = 1, kPngUp = 2, kPngAverage = 3, kPngPaeth = 4;

uint8_t paeth(uint8_t left, uint8_t above, uint8_t upper_left) {
    const int estimate = left + above - upper_left;
    const int to_left = std::abs(estimate - left);
    const int to_above = std::abs(estimate - above);
    const int to_upper_left = std::abs(estimate - upper_left);
    if (to_left <= to_above && to_left <= to_upper_left) return left;
    if (to_above <= to_upper_left) return above;
    return upper_left;
}

// LZW table: 4096 codes; 256 clears, 257 ends; the first free code after a clear is 258.
constexpr uint32_t kLzwTableSize = 4096;
constexpr uint32_t kLzwClear = 256;
constexpr uint32_t kLzwEnd = 257;
constexpr uint32_t kLzwFirstFree = 258;
constexpr uint32_t kLzwMinWidth = 9;
constexpr uint32_t kLzwMaxWidth = 12;

}  // namespace

std::vector<uint8_t> apply_predictor(std::span<const uint8_t> bytes, const CorPredictorParams& params) {
    if (params.predictor < 2) return {bytes.begin(), bytes.end()};
    // The caller clamps every parameter to at least 1; anything else has no usable row.
    if (params.bits_per_component <= 0 || params.colors <= 0 || params.columns <= 0) return {};
    // 64-bit so that no product of the three overflows: bits per pixel is below 2^62, and a
    // row longer than any stream may decode to is rejected before the columns multiply in.
    const uint64_t bits_per_pixel = uint64_t(params.bits_per_component) * uint64_t(params.colors);
    const uint64_t max_row_bits = kMaxDecodedStreamBytes * 8;
    if (bits_per_pixel > max_row_bits / uint64_t(params.columns)) return {};
    const uint64_t row_length = (bits_per_pixel * uint64_t(params.columns) + 7) / 8;
    if (row_length == 0 || row_length > kMaxDecodedStreamBytes) return {};
    const size_t row = static_cast<size_t>(row_length);
    const size_t bpp = std::max<size_t>(1, static_cast<size_t>((bits_per_pixel + 7) / 8));

    if (params.predictor == 2) {
        // TIFF: each byte adds the restored byte bpp to its left, whatever the bit depth. Data
        // that ends inside a row gives that row's bytes as far as they go, as PNG rows do.
        std::vector<uint8_t> out(bytes.begin(), bytes.end());
        for (size_t start = 0; start < out.size(); start += row) {
            const size_t width = std::min(row, out.size() - start);
            for (size_t j = bpp; j < width; ++j) out[start + j] = static_cast<uint8_t>(out[start + j] + out[start + j - bpp]);
        }
        return out;
    }
    if (params.predictor < 10 || params.predictor > 15) return {bytes.begin(), bytes.end()};

    // PNG: each row is a filter-type byte and row bytes; the type byte, not the predictor
    // number, decides how the row was filtered. Data that ends inside a row (a stray byte or
    // three after the last whole one) gives that row's bytes as far as they go, decoded as the
    // row's type says, as other readers give it: a type byte alone gives nothing.
    const size_t stride = row + 1;
    const size_t whole_rows = bytes.size() / stride;
    const size_t last_row_bytes = bytes.size() % stride > 1 ? bytes.size() % stride - 1 : 0;
    const size_t rows = whole_rows + (last_row_bytes > 0 ? 1 : 0);
    std::vector<uint8_t> out(whole_rows * row + last_row_bytes);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t type = bytes[r * stride];
        const uint8_t* in = bytes.data() + r * stride + 1;
        uint8_t* current = out.data() + r * row;
        const uint8_t* above = r > 0 ? current - row : nullptr;
        const size_t width = r < whole_rows ? row : last_row_bytes;
        switch (type) {
            case kPngNone:
                for (size_t j = 0; j < width; ++j) current[j] = in[j];
                break;
            case kPngSub:
                for (size_t j = 0; j < width; ++j)
                    current[j] = static_cast<uint8_t>(in[j] + (j >= bpp ? current[j - bpp] : 0));
                break;
            case kPngUp:
                for (size_t j = 0; j < width; ++j) current[j] = static_cast<uint8_t>(in[j] + (above ? above[j] : 0));
                break;
            case kPngAverage:
                for (size_t j = 0; j < width; ++j) {
                    const unsigned left = j >= bpp ? current[j - bpp] : 0;
                    const unsigned up = above ? above[j] : 0;
                    current[j] = static_cast<uint8_t>(in[j] + (left + up) / 2);
                }
                break;
            case kPngPaeth:
                for (size_t j = 0; j < width; ++j) {
                    const uint8_t left = j >= bpp ? current[j - bpp] : 0;
                    const uint8_t up = above ? above[j] : 0;
                    const uint8_t upper_left = (above && j >= bpp) ? above[j - bpp] : 0;
                    current[j] = static_cast<uint8_t>(in[j] + paeth(left, up, upper_left));
                }
                break;
            default:
                return {};
        }
    }
    return out;
}

void flush_ascii85_group(const uint32_t digits[5], int32_t digit_count, std::vector<uint8_t>& out) {
    // Unsigned arithmetic: a group worth more than 2^32 - 1 wraps instead of failing.
    uint32_t value = 0;
    for (int i = 0; i < 5; ++i) value = value * 85u + digits[i];
    const int32_t count = digit_count == 5 ? 4 : std::clamp(digit_count - 1, 0, 4);
    for (int32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
}

std::vector<uint8_t> decode_ascii85(std::span<const uint8_t> bytes) {
    size_t position = 0;
    if (bytes.size() >= 2 && bytes[0] == '<' && bytes[1] == '~') position = 2;
    std::vector<uint8_t> out;
    out.reserve(bytes.size() / 5 * 4 + 4);
    uint32_t digits[5];
    int32_t count = 0;
    for (; position < bytes.size(); ++position) {
        const uint8_t byte = bytes[position];
        if (is_pdf_whitespace(byte)) continue;
        if (byte == '~') break;
        if (byte == 'z') {
            if (count != 0) return {};
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (byte < '!' || byte > 'u') continue;
        digits[count++] = byte - 33u;
        if (count == 5) {
            flush_ascii85_group(digits, 5, out);
            count = 0;
        }
    }
    if (count == 1) return {};
    if (count > 1) {
        for (int32_t i = count; i < 5; ++i) digits[i] = 84;  // padded with 'u'
        flush_ascii85_group(digits, count, out);
    }
    return out;
}

std::vector<uint8_t> decode_run_length(std::span<const uint8_t> bytes, uint64_t max_output) {
    max_output = std::min(max_output, kMaxDecodedStreamBytes);
    std::vector<uint8_t> out;
    size_t position = 0;
    // Data cut off before its end-of-data byte gives what decoded up to there: a literal run's
    // bytes as far as they go, and nothing of a repeat whose byte is missing.
    while (position < bytes.size()) {
        const uint32_t length = bytes[position++];
        if (length == 128) break;
        if (length < 128) {
            const size_t count = std::min<size_t>(length + 1, bytes.size() - position);
            if (out.size() + count > max_output) return {};
            out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position),
                       bytes.begin() + static_cast<std::ptrdiff_t>(position + count));
            position += count;
        } else {
            if (position >= bytes.size()) break;
            const size_t count = 257 - length;
            if (out.size() + count > max_output) return {};
            out.insert(out.end(), count, bytes[position++]);
        }
    }
    return out;
}

std::vector<uint8_t> decode_lzw(std::span<const uint8_t> bytes, int32_t early_change, uint64_t max_output) {
    max_output = std::min(max_output, kMaxDecodedStreamBytes);
    // Each code is its prefix code plus one last byte; the first byte and the length are
    // kept too, so a string is written back to front straight into the output.
    std::array<uint16_t, kLzwTableSize> prefix;
    std::array<uint8_t, kLzwTableSize> last;
    std::array<uint8_t, kLzwTableSize> first;
    std::array<uint16_t, kLzwTableSize> length;
    for (uint32_t code = 0; code < 256; ++code) {
        prefix[code] = 0;
        last[code] = static_cast<uint8_t>(code);
        first[code] = static_cast<uint8_t>(code);
        length[code] = 1;
    }

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(std::min<uint64_t>(bytes.size() * 3, max_output)));
    uint32_t width = kLzwMinWidth;
    uint32_t next_code = kLzwFirstFree;
    int64_t previous = -1;  // none
    uint32_t bit_buffer = 0;
    uint32_t bit_count = 0;
    size_t position = 0;

    for (;;) {
        while (bit_count < width) {
            if (position >= bytes.size()) return out;  // input ends inside a code
            bit_buffer = (bit_buffer << 8) | bytes[position++];
            bit_count += 8;
        }
        const uint32_t code = (bit_buffer >> (bit_count - width)) & ((1u << width) - 1);
        bit_count -= width;

        if (code == kLzwClear) {
            width = kLzwMinWidth;
            next_code = kLzwFirstFree;
            previous = -1;
            continue;
        }
        if (code == kLzwEnd) return out;

        size_t string_length;
        uint8_t string_first;
        const size_t start = out.size();
        if (code < next_code) {
            string_length = length[code];
            if (start + string_length > max_output) return {};
            out.resize(start + string_length);
            uint32_t walk = code;
            for (size_t i = string_length; i-- > 0;) {
                out[start + i] = last[walk];
                walk = prefix[walk];
            }
            string_first = first[code];
        } else if (code == next_code && previous >= 0) {
            // The code being defined: the previous string plus its own first byte.
            const uint32_t before = static_cast<uint32_t>(previous);
            string_length = length[before] + 1u;
            if (start + string_length > max_output) return {};
            out.resize(start + string_length);
            out[start + string_length - 1] = first[before];
            uint32_t walk = before;
            for (size_t i = string_length - 1; i-- > 0;) {
                out[start + i] = last[walk];
                walk = prefix[walk];
            }
            string_first = first[before];
        } else {
            return {};
        }

        if (previous >= 0 && next_code < kLzwTableSize) {
            const uint32_t before = static_cast<uint32_t>(previous);
            prefix[next_code] = static_cast<uint16_t>(before);
            last[next_code] = string_first;
            first[next_code] = first[before];
            length[next_code] = static_cast<uint16_t>(length[before] + 1);
            ++next_code;
            if (width < kLzwMaxWidth && int64_t(next_code) + early_change == (int64_t{1} << width)) ++width;
        }
        previous = code;
    }
}

}  // namespace CorExtract
