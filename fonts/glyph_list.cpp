// Glyph name to Unicode resolution.
#include "fonts/glyph_list.h"

#include <cstdint>

namespace CorExtract {

#include "fonts/generated/glyph_list.inc"

namespace {

bool is_hex_digit(char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
}

bool is_decimal_digit(char byte) { return byte >= '0' && byte <= '9'; }

int32_t hex_value(char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return byte - 'a' + 10;
}

// Value of a run of hex digits (at most 6 of them, so it fits an int32); -1 when a byte is not a
// hex digit.
int32_t parse_hex_digits(std::string_view digits) {
    int32_t value = 0;
    for (char byte : digits) {
        if (!is_hex_digit(byte)) return -1;
        value = value * 16 + hex_value(byte);
    }
    return value;
}

// Value of a non-empty run of decimal digits; false when a byte is not a digit or the value
// does not fit a signed 32-bit integer.
bool parse_decimal_digits(std::string_view digits, int32_t& value) {
    if (digits.empty()) return false;
    uint64_t total = 0;
    for (char byte : digits) {
        if (!is_decimal_digit(byte)) return false;
        total = total * 10 + static_cast<uint64_t>(byte - '0');
        // Stop accumulating once out of range; the loop still checks the remaining bytes.
        if (total > INT32_MAX) total = uint64_t{INT32_MAX} + 1;
    }
    if (total > INT32_MAX) return false;
    value = static_cast<int32_t>(total);
    return true;
}

int32_t ligature_code_point(std::string_view name) {
    if (name == "f_i" || name == "fi") return 0xFB01;
    if (name == "f_l" || name == "fl") return 0xFB02;
    if (name == "f_f_i" || name == "ffi") return 0xFB03;
    if (name == "f_f_l" || name == "ffl") return 0xFB04;
    return 0;
}

CorGlyphList build_glyph_list() {
    CorGlyphList list;
    list.reserve(kGlyphListSize);
    for (const CorGlyphListEntry& entry : glyph_list_entries) list.emplace(entry.name, entry.code_point);
    return list;
}

}  // namespace

const CorGlyphList& get_glyph_list() {
    // Thread-safe one-time construction; an allocation failure leaves it unbuilt for a retry.
    static const CorGlyphList list = build_glyph_list();
    return list;
}

int32_t glyph_name_to_unicode(std::string_view name) {
    if (name.empty()) return 0;
    // Suffixes such as ".sc" or ".alt" name variants of the same character.
    name = name.substr(0, name.find('.'));

    if (int32_t ligature = ligature_code_point(name); ligature != 0) return ligature;

    // "T_h" style ligature names stand for their first component; names starting with "f" keep
    // their underscores so that unknown f-ligatures do not turn into a plain "f".
    if (!name.empty() && name.front() != 'f') name = name.substr(0, name.find('_'));

    const CorGlyphList& list = get_glyph_list();
    if (auto found = list.find(name); found != list.end()) return found->second;

    if (name.size() >= 7 && name.starts_with("uni")) {
        const int32_t value = parse_hex_digits(name.substr(3, 4));
        if (value > 0) return value;
    }
    if (name.size() >= 5 && name.size() <= 7 && name.front() == 'u') {
        const int32_t value = parse_hex_digits(name.substr(1));
        if (value > 0) return value;
    }
    int32_t value = 0;
    if (name.size() >= 2 && name.front() == 'a' && parse_decimal_digits(name.substr(1), value)) {
        return value;
    }
    const size_t digits_start = (name.size() >= 2 && name.front() == 'g' && is_decimal_digit(name[1])) ? 1 : 0;
    if (parse_decimal_digits(name.substr(digits_start), value)) return value;
    return 0;
}

}  // namespace CorExtract
