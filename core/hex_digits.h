// Hexadecimal digits, as hex strings, name escapes and ASCIIHex data write them.
#pragma once

#include <cstdint>

namespace CorExtract {

// 0 to 15 for a hexadecimal digit, -1 for any other byte.
inline int hex_digit_value(uint8_t byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

}  // namespace CorExtract
