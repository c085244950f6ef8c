#include "content/json_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

namespace CorExtract {
namespace {

// Large enough for any double in the library's form and any 64-bit integer (the library's own
// number buffer has the same size).
constexpr size_t kNumberBufferSize = 64;

// For every byte: 0 when it is copied as it stands, else the letter of its short escape, or 'u'
// for the \u00XX form.
constexpr std::array<char, 256> make_escape_table() {
    std::array<char, 256> table{};
    for (int byte = 0; byte < 0x20; ++byte) table[static_cast<size_t>(byte)] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr std::array<char, 256> kEscapes = make_escape_table();

}  // namespace

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buffer[kNumberBufferSize];
    // The library's own formatter (the one its dump calls), so the bytes cannot drift from it.
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(end - buffer));
}

void append_json_number(std::string& out, double value, CorJsonNumberCache& cache) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Fibonacci hashing spreads the high (exponent and leading mantissa) bits over the slots.
    const size_t index = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 54) % CorJsonNumberCache::kSlots;
    CorJsonNumberCache::Slot& slot = cache.slots[index];
    if (slot.length != 0 && slot.bits == bits) {
        out.append(slot.text, slot.length);
        return;
    }
    const size_t start = out.size();
    append_json_number(out, value);
    const size_t length = out.size() - start;
    if (length < CorJsonNumberCache::kTextCapacity) {
        slot.bits = bits;
        slot.length = static_cast<uint8_t>(length);
        std::memcpy(slot.text, out.data() + start, length);
    }
}

void append_json_integer(std::string& out, int64_t value) {
    char buffer[kNumberBufferSize];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void append_json_unsigned(std::string& out, uint64_t value) {
    char buffer[kNumberBufferSize];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void append_json_escaped(std::string& out, std::string_view text) {
    size_t run_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char escape = kEscapes[static_cast<uint8_t>(text[i])];
        if (escape == 0) continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        if (escape != 'u') {
            const char pair[2] = {'\\', escape};
            out.append(pair, 2);
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        const char sequence[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(sequence, 6);
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    append_json_escaped(out, text);
    out.push_back('"');
}

}  // namespace CorExtract
