#include "edit/redact/operand_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>


namespace CorExtract {

namespace {

// The shortest fixed notation of any double in the float range, a sign and a point fit with room.
constexpr size_t kNumberBufferBytes = 512;
constexpr char kHexDigits[] = "0123456789ABCDEF";
// 2^63: from here on, the digits of a whole number no longer fit a reader's 64-bit integer.
constexpr double kLargestReadableInteger = 9223372036854775808.0;

}  // namespace

void append_compact_number(std::string& out, double value) {
    if (std::isnan(value)) {
        out.push_back('0');
        return;
    }
    // Readers that hold reals in single precision cannot take more than the largest float.
    constexpr double kLargestFloat = std::numeric_limits<float>::max();
    value = std::clamp(value, -kLargestFloat, kLargestFloat);
    char buffer[kNumberBufferBytes];
    // The fewest digits that read back as the same double, in fixed notation (readers take no
    // exponent), with a point whatever the process locale: a number the rewrite does not change
    // reads as it did, however large the coordinates (a float would move a line at 3e7 by up to
    // a point).
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) {
        out.push_back('0');
        return;
    }
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
    // Readers hold integers in 64 bits and reject longer ones as damage; with a point the same
    // digits read as a real, whose range reaches the largest float.
    const size_t length = static_cast<size_t>(result.ptr - buffer);
    if (std::fabs(value) >= kLargestReadableInteger && std::memchr(buffer, '.', length) == nullptr) {
        out += ".0";
    }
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
