#include "edit/redact/operand_writer.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/object_text.h"

namespace CorExtract {

namespace {

// Nine decimals of the largest float in fixed notation, a sign and a point fit with room.
constexpr size_t kNumberBufferBytes = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";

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
