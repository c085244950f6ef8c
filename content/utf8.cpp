/*
 * Encodes code points as UTF-8, and checks or repairs byte strings that should already be UTF-8.
 * Every character written goes through append_character, which drops NUL and turns a value that is
 * not a scalar value into U+FFFD; append_scalar_utf8 then picks one to four bytes by range.
 * is_valid_utf8 and sanitize_utf8 both walk their input with utf8_sequence_length, one sequence at
 * a time.
 */
#include "content/utf8.h"

namespace CorExtract {
namespace {

// Only scalar values reach this function (to_unicode_scalar_value or kReplacementCharacter), so a
// value of 0x10000 or more fits the four-byte form. Example: U+20AC is below 0x10000 and gives E2
// 82 AC.
void append_scalar_utf8(std::string& out, uint32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

void append_character(std::string& out, int32_t codepoint) {
    if (codepoint == 0) return;  // NUL carries no text
    append_scalar_utf8(out, static_cast<uint32_t>(to_unicode_scalar_value(codepoint)));
}

}  // namespace

// The second-byte ranges follow the Unicode table of well-formed byte sequences.
size_t utf8_sequence_length(std::string_view bytes, size_t at, size_t& maximal_subpart) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t lead = byte(at);
    maximal_subpart = 1;
    if (lead < 0x80) return 1;
    size_t length = 0;
    // The second byte's bounds narrow by lead byte: E0 needs A0 or more (no overlong forms), ED
    // allows at most 9F (no surrogates), F0 needs 90 or more, and F4 allows at most 8F (nothing
    // above 10FFFF). The leads C0, C1 and F5 to FF, and a lone continuation byte, return 0 with
    // maximal_subpart 1.
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size()) return 0;
        const uint8_t next = byte(at + i);
        const uint8_t min = i == 1 ? low : 0x80;
        const uint8_t max = i == 1 ? high : 0xBF;
        if (next < min || next > max) return 0;
        // maximal_subpart grows only past bytes that passed their check. Example: E2 82 41 returns
        // 0 with maximal_subpart 2, because 41 is not a continuation byte.
        maximal_subpart = i + 1;
    }
    return length;
}

bool is_unicode_scalar_value(int64_t codepoint) {
    return codepoint >= 0 && codepoint <= 0x10FFFF && !(codepoint >= 0xD800 && codepoint <= 0xDFFF);
}

int32_t to_unicode_scalar_value(int64_t codepoint) {
    return is_unicode_scalar_value(codepoint) ? static_cast<int32_t>(codepoint) : kReplacementCharacter;
}

std::string codepoint_to_utf8(int32_t codepoint) {
    std::string out;
    append_character(out, codepoint);
    return out;
}

void append_character_utf8(std::string& out, int32_t codepoint) { append_character(out, codepoint); }

void append_codepoint_utf8(std::string& out, int32_t codepoint) {
    // Only this entry point turns the two separators into a line feed; append_character_utf8 keeps
    // them as they are.
    if (codepoint == 0x2028 || codepoint == 0x2029) {
        out.push_back('\n');
        return;
    }
    append_character(out, codepoint);
}

bool is_valid_utf8(std::string_view bytes) {
    size_t at = 0;
    size_t subpart = 0;
    while (at < bytes.size()) {
        const size_t length = utf8_sequence_length(bytes, at, subpart);
        // Stops at the first ill-formed sequence; an empty input is valid.
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    size_t subpart = 0;
    while (at < bytes.size()) {
        const size_t length = utf8_sequence_length(bytes, at, subpart);
        if (length == 0) {
            append_scalar_utf8(out, kReplacementCharacter);
            // Skipping the maximal subpart, which is always at least 1, keeps the loop moving and
            // gives one U+FFFD for each ill-formed stretch. Example: E2 82 41 becomes U+FFFD
            // followed by the copied 41.
            at += subpart;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

}  // namespace CorExtract
