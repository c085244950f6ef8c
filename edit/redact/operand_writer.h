// Writing what the redaction rewriter makes anew into content: numbers in the shortest fixed
// notation that reads back as the same double, with a point whatever the process locale;
// strings in hexadecimal; operator lines. Operands it keeps are copied as the content has them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CorExtract {

// A space and the number.
void write_number_operand(std::string& out, double value);
// The fewest decimal digits that read back as the same double, in fixed notation: 72, 0.5, 0.1,
// -0, 30000000.25. Values beyond the float range are clamped to the largest float of their sign
// and NaN gives 0, so the text is always a number a reader accepts.
std::string format_compact_number(double value);
// Appends format_compact_number of the value without making a string of it first.
void append_compact_number(std::string& out, double value);
// "<", two upper-case hexadecimal digits per byte, ">".
void append_hex_string(std::string& out, std::span<const uint8_t> bytes);
// A space, the keyword and a line feed.
void write_operator_line(std::string& out, std::string_view keyword);
// The text and a line feed.
void append_line(std::string& out, std::string_view text);

}  // namespace CorExtract
