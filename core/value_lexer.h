// PDF value lexer over raw bytes with a moving cursor: PDF whitespace (NUL included),
// comments, numbers, names, literal and hex strings, arrays and dictionaries (kept as text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf_whitespace.h"

namespace CorExtract {

struct CorByteSpan {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};

enum CorPdfValueKind : int32_t {
    kValueNumber = 0,
    kValueName = 1,
    kValueString = 2,
    kValueArray = 3,
    kValueDictionary = 4,
};

struct CorPdfValue {
    int32_t kind = kValueName;
    double number = 0;
    std::string name;
    std::vector<uint8_t> string_bytes;
    std::vector<CorPdfValue> items;
    std::string dict_text;
};

// Arrays nested deeper than this are values that cannot be read.
inline constexpr int kMaxValueNestingDepth = 64;
// Items kept per array; further items are read past and dropped, so that an array, whose values
// take far more memory than their bytes, cannot multiply a large stream into gigabytes. Real
// content stays far below it: the longest TJ arrays hold some thousands of items.
inline constexpr size_t kMaxValueArrayItems = size_t{1} << 17;

void skip_pdf_whitespace(CorByteSpan span, size_t& cursor);
// Reads one value into `out`, replacing what it held; the buffers `out` already holds are reused,
// so reading into the same value again allocates only when it outgrows them.
bool parse_value(CorByteSpan span, size_t& cursor, CorPdfValue& out);
std::vector<CorPdfValue> parse_array(CorByteSpan span, size_t& cursor);
std::string read_dict_text(CorByteSpan span, size_t& cursor);
std::vector<uint8_t> parse_literal_string(CorByteSpan span, size_t& cursor);
std::vector<uint8_t> parse_hex_string(CorByteSpan span, size_t& cursor);
std::string get_string_value(std::string_view text, std::string_view key);

inline CorByteSpan make_byte_span(std::string_view text) {
    auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    return {begin, begin + text.size()};
}

}  // namespace CorExtract
