#include "edit/redact/operand_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/object_text.h"

namespace CorExtract {

namespace {

// Nine decimals of the largest float in fixed notation, a sign and a point fit with room.
constexpr size_t kNumberBufferBytes = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr uint64_t kNineDecimals = 1000000000;
// 2^63: from here on, the digits of a whole number no longer fit a reader's 64-bit integer.
constexpr double kLargestReadableInteger = 9223372036854775808.0;

// The fixed notation with nine decimals of a float whose value is m x 2^e, computed exactly in
// integers: the float's 24-bit significand times 10^9 fits in 64 bits, and the division by 2^-e
// rounds half to even, as printf rounds the exact binary value. Written in compact form. False
// for values too large for 64 bits, which take the general path.
bool append_compact_float_exactly(std::string& out, float value) {
    int exponent = 0;
    const float fraction = std::frexp(std::fabs(value), &exponent);
    const uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 24));
    const int shift = exponent - 24;  // |value| = significand x 2^shift, exactly
    uint64_t integer = 0;
    uint64_t decimals = 0;
    if (shift >= 0) {
        if (shift > 38) return false;
        integer = significand << shift;
    } else {
        const int right = -shift;
        const uint64_t scaled = significand * kNineDecimals;  // below 2^54
        uint64_t rounded = 0;
        if (right < 64) {
            rounded = scaled >> right;
            const uint64_t remainder = scaled & ((uint64_t{1} << right) - 1);
            const uint64_t half = uint64_t{1} << (right - 1);
            if (remainder > half || (remainder == half && (rounded & 1) != 0)) ++rounded;
        }
        integer = rounded / kNineDecimals;
        decimals = rounded % kNineDecimals;
    }
    char buffer[kNumberBufferBytes];
    char* end = buffer;
    if (std::signbit(value)) *end++ = '-';
    end = std::to_chars(end, buffer + sizeof buffer, integer).ptr;
    if (decimals != 0) {
        *end++ = '.';
        char digits[9];
        for (int i = 8; i >= 0; --i, decimals /= 10) digits[i] = static_cast<char>('0' + decimals % 10);
        int length = 9;
        while (digits[length - 1] == '0') --length;
        end = std::copy(digits, digits + length, end);
    }
    out.append(buffer, static_cast<size_t>(end - buffer));
    return true;
}

}  // namespace

void append_compact_number(std::string& out, double value) {
    float narrowed = narrow_to_float(value);
    if (std::isnan(narrowed)) {
        out.push_back('0');
        return;
    }
    if (std::isinf(narrowed)) {
        narrowed = narrowed > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    }
    if (append_compact_float_exactly(out, narrowed)) return;
    char buffer[kNumberBufferBytes];
    // to_chars writes a point whatever the process locale, and rounds as printf's %.9f does.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(narrowed),
                                      std::chars_format::fixed, 9);
    const char* end = result.ptr;
    // Trailing zeros of the fraction go, then a trailing point; the integer part stays whole.
    while (end > buffer && end[-1] == '0') --end;
    if (end > buffer && end[-1] == '.') --end;
    if (end == buffer || (end == buffer + 1 && buffer[0] == '-')) {
        out.push_back('0');
        return;
    }
    out.append(buffer, static_cast<size_t>(end - buffer));
    // Readers hold integers in 64 bits and reject longer ones as damage; with a point the same
    // digits read as a real, whose range reaches the largest float.
    if (std::fabs(narrowed) >= kLargestReadableInteger) out += ".0";
}

std::string format_compact_number(double value) {
    std::string text;
    append_compact_number(text, value);
    return text;
}

void write_number_operand(std::string& out, double value) {
    out.push_back(' ');
    append_compact_number(out, value);
}

void append_hex_string(std::string& out, std::span<const uint8_t> bytes) {
    out.reserve(out.size() + 2 * bytes.size() + 2);
    out.push_back('<');
    for (const uint8_t byte : bytes) {
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 15]);
    }
    out.push_back('>');
}

void write_operand(std::string& out, const CorContentToken& token) {
    switch (token.kind) {
        case kContentTokenNumber:
            write_number_operand(out, token.number);
            break;
        case kContentTokenString:
            append_hex_string(out, token.bytes);
            break;
        case kContentTokenName:
            out += " /";
            out += token.name;
            break;
        case kContentTokenArray:
            out += " [";
            for (const CorContentToken& item : token.items) write_operand(out, item);
            out.push_back(']');
            break;
        case kContentTokenDictionary:
            out.push_back(' ');
            out += token.dict_text;
            break;
        default:
            break;
    }
}

void write_operator_line(std::string& out, std::string_view keyword) {
    out.push_back(' ');
    out += keyword;
    out.push_back('\n');
}

void append_line(std::string& out, std::string_view text) {
    out += text;
    out.push_back('\n');
}

}  // namespace CorExtract
