// Text forms of JSON values appended straight to an output buffer, byte for byte those of the
// JSON library's compact dump: its own shortest round-trip form for doubles, decimal integers,
// and its string escapes. The page JSON is written with these instead of through a tree of
// library values, which cost an allocation per member.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace CorExtract {

// The dump's form of a double: digits that read back as the same double, "842.0" for
// integral values, exponent notation outside 1e-4 to below 1e15, "-0.0", and "null" for NaN
// and infinities.
void append_json_number(std::string& out, double value);

// Recently written doubles and their text, so that the values a page repeats (sizes, baselines,
// line heights) are formatted once: a direct-mapped table indexed by the value's bits.
struct CorJsonNumberCache {
    static constexpr size_t kSlots = 1024;
    static constexpr size_t kTextCapacity = 32;  // the longest form is 24 bytes
    struct Slot {
        uint64_t bits = 0;
        uint8_t length = 0;  // 0: empty
        char text[kTextCapacity];
    };
    Slot slots[kSlots];
};

// append_json_number through the cache; the bytes are the same.
void append_json_number(std::string& out, double value, CorJsonNumberCache& cache);

void append_json_integer(std::string& out, int64_t value);
void append_json_unsigned(std::string& out, uint64_t value);

// A quoted string. `text` must be valid UTF-8 (the library would refuse anything else): the
// quotation mark and the backslash get a backslash, the control characters below U+0020 the
// short escapes \b \f \n \r \t or \u00XX with lower-case digits, and every other byte is copied.
void append_json_string(std::string& out, std::string_view text);

// The escaped bytes of a string without the quotation marks, for strings built piece by piece.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace CorExtract
