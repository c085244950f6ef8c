// Readers of values out of object text. Every rule here (first occurrence of a key, which bytes
// are whitespace, what ends a value) is observable by every caller, so the functions are kept
// exact and free of state. Bad data gives a default, an empty result or false, never a throw.
#include "core/object_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/hex_digits.h"

namespace CorExtract {

size_t skip_text_whitespace(std::string_view text, size_t position) {
    while (position < text.size() && is_pdf_whitespace(static_cast<uint8_t>(text[position]))) ++position;
    return position;
}

std::string_view trim_view(std::string_view text) {
    size_t begin = skip_text_whitespace(text, 0);
    size_t end = text.size();
    while (end > begin && is_pdf_whitespace(static_cast<uint8_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

float narrow_to_float(double value) {
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    if (value > kFloatMax) return std::numeric_limits<float>::infinity();
    if (value < -kFloatMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

namespace {

// The C-string parsers stop at the first NUL byte, as text taken from a NUL-terminated buffer
// would; bounding by the view as well keeps them inside bytes that carry no terminator.
std::string_view until_nul(std::string_view text) {
    size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

bool is_decimal_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

uint8_t byte_at(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

size_t name_end(std::string_view text, size_t index) {
    while (index < text.size() && !is_name_end_byte(byte_at(text, index))) ++index;
    return index;
}

// Reads "N G" followed by the keyword: N > 0, G >= 0, whitespace optional between the parts.
// On success returns the offset just after the keyword; 0 on failure (a match is never empty).
// Object headers only: references are read as tokens by read_reference.
size_t parse_two_ints_and_keyword(std::string_view text, std::string_view keyword, int32_t& number,
                                  int32_t& generation) {
    std::string_view input = until_nul(text);
    size_t first_end = 0;
    int32_t first = parse_int(input, &first_end);
    if (first_end == 0 || first <= 0) return 0;
    size_t second_end = 0;
    int32_t second = parse_int(input.substr(first_end), &second_end);
    if (second_end == 0 || second < 0) return 0;
    size_t pos = skip_text_whitespace(input, first_end + second_end);
    if (input.substr(pos, keyword.size()) != keyword) return 0;
    number = first;
    generation = second;
    return pos + keyword.size();
}

// White space and comments from index on; the position after them.
size_t skip_gap(std::string_view text, size_t index) {
    while (index < text.size() && is_pdf_whitespace(byte_at(text, index))) ++index;
    if (index < text.size() && text[index] == '%') index = skip_space_and_comments(text, index, text.size());
    return index;
}

// Whether a regular token (neither white space nor delimiters) goes on at index.
bool token_goes_on(std::string_view text, size_t index) {
    return index < text.size() && !is_pdf_whitespace(byte_at(text, index)) && !is_pdf_delimiter(byte_at(text, index));
}

// An integer token at index: one optional sign, then one or more decimal digits, ending where
// the token ends. Its value saturates far past the int32 range, so any count of digits is read
// in constant space ("00000000020" is 20, a thousand-digit number is merely out of range).
bool read_integer_token(std::string_view text, size_t& index, int64_t& value) {
    size_t pos = index;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const size_t digits = pos;
    constexpr int64_t kSaturated = int64_t{1} << 40;
    int64_t magnitude = 0;
    for (; pos < text.size() && is_decimal_digit(byte_at(text, pos)); ++pos) {
        if (magnitude < kSaturated) magnitude = magnitude * 10 + (text[pos] - '0');
    }
    if (pos == digits || token_goes_on(text, pos)) return false;
    value = negative ? -magnitude : magnitude;
    index = pos;
    return true;
}

template <size_t Count>
bool parse_fixed_number_array(std::string_view text, float (&out)[Count]) {
    size_t open = text.find('[');
    size_t close = text.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close) return false;
    float values[Count];
    size_t pos = open + 1;
    for (size_t n = 0; n < Count; ++n) {
        pos = skip_text_whitespace(text, pos);
        if (pos >= close) return false;
        double value = 0;
        size_t used = parse_c_double(text.substr(pos), value);
        if (used == 0 || pos + used > close) return false;
        values[n] = narrow_to_float(value);
        pos += used;
    }
    for (size_t n = 0; n < Count; ++n) out[n] = values[n];
    return true;
}

// ---- floating point in the "C" locale ----

bool is_hex_digit(uint8_t byte) {
    return is_decimal_digit(byte) || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F');
}

bool starts_with_word_ci(std::string_view text, size_t pos, std::string_view word) {
    if (text.size() - pos < word.size()) return false;
    for (size_t n = 0; n < word.size(); ++n) {
        char c = text[pos + n];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[n]) return false;
    }
    return true;
}

// Exponents far beyond the double range all behave alike; clamping keeps the sum below in range.
constexpr int64_t kExponentClamp = 1'000'000'000;

// Rough position of the leading digit of a mantissa ("digits[.digits]") followed by an
// exponent ("e"/"p" marker): in powers of ten for decimal, in powers of two for hexadecimal.
// Only its sign matters: it tells an overflow (positive) from an underflow (not positive)
// when the conversion reports a result out of range.
int64_t magnitude_estimate(std::string_view number, bool hex) {
    const int64_t digit_scale = hex ? 4 : 1;
    const char marker = hex ? 'p' : 'e';
    size_t pos = 0;
    int64_t integer_digits = 0;
    int64_t leading_index = -1;
    int64_t digit_index = 0;
    bool seen_point = false;
    for (; pos < number.size(); ++pos) {
        uint8_t c = byte_at(number, pos);
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (!(hex ? is_hex_digit(c) : is_decimal_digit(c))) break;
        if (leading_index < 0 && c != '0') leading_index = digit_index;
        if (!seen_point) ++integer_digits;
        ++digit_index;
    }
    if (leading_index < 0) return 0;
    int64_t exponent = 0;
    if (pos < number.size() && (number[pos] | 0x20) == marker) {
        ++pos;
        bool negative = false;
        if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) negative = number[pos++] == '-';
        for (; pos < number.size() && is_decimal_digit(byte_at(number, pos)); ++pos) {
            if (exponent < kExponentClamp) exponent = exponent * 10 + (number[pos] - '0');
        }
        if (negative) exponent = -exponent;
    }
    int64_t lead = std::min<int64_t>(integer_digits - 1 - leading_index, kExponentClamp);
    return lead * digit_scale + exponent;
}

// Length of the longest prefix of the C grammar for an unsigned number: digits with at most
// one point (at least one digit), then an exponent only when it is complete ("e"/"p", an
// optional sign, one or more decimal digits). 0 when no number starts here.
size_t number_extent(std::string_view text, bool hex) {
    size_t pos = 0;
    size_t digits = 0;
    auto is_mantissa_digit = [hex](uint8_t c) { return hex ? is_hex_digit(c) : is_decimal_digit(c); };
    for (; pos < text.size() && is_mantissa_digit(byte_at(text, pos)); ++pos) ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        for (; pos < text.size() && is_mantissa_digit(byte_at(text, pos)); ++pos) ++digits;
    }
    if (digits == 0) return 0;
    const char marker = hex ? 'p' : 'e';
    if (pos < text.size() && (text[pos] | 0x20) == marker) {
        size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (exponent < text.size() && is_decimal_digit(byte_at(text, exponent))) {
            while (exponent < text.size() && is_decimal_digit(byte_at(text, exponent))) ++exponent;
            pos = exponent;
        }
    }
    return pos;
}

// Converts an unsigned decimal or hexadecimal number with std::from_chars, which never
// consults the locale. The extent is fixed first by the C grammar, so the conversion sees
// exactly the bytes strtod would take (some from_chars versions accept "p+-8" in hex).
// Returns the bytes used (0 when nothing matched).
size_t convert_unsigned(std::string_view text, bool hex, double& value) {
    const std::string_view number = text.substr(0, number_extent(text, hex));
    if (number.empty()) return 0;
    const char* first = number.data();
    const char* last = first + number.size();
    double result = 0;
    auto [ptr, ec] = std::from_chars(first, last, result, hex ? std::chars_format::hex : std::chars_format::general);
    if (ec == std::errc::invalid_argument) return 0;
    if (ec == std::errc::result_out_of_range) {
        // The C library gives HUGE_VAL on overflow and zero on total underflow.
        result = magnitude_estimate(number.substr(0, static_cast<size_t>(ptr - first)), hex) > 0
                     ? std::numeric_limits<double>::infinity()
                     : 0.0;
    }
    value = result;
    return static_cast<size_t>(ptr - first);
}

}  // namespace

bool is_name_end_byte(uint8_t byte) {
    switch (byte) {
        case '/':
        case '<':
        case '>':
        case '[':
        case ']':
        case '(':
        case ')':
            return true;
        default:
            return is_pdf_whitespace(byte);
    }
}

size_t find_key_value_start(std::string_view text, std::string_view key) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    return value ? static_cast<size_t>(value->data() - text.data()) : std::string_view::npos;
}

int32_t get_ref_value(std::string_view text, std::string_view key) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    int32_t number = 0;
    int32_t generation = 0;
    return value && parse_ref(*value, number, generation) ? number : -1;
}

std::string get_name_value(std::string_view text, std::string_view key) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    return value ? read_name_value(*value) : std::string();
}

int32_t get_int_value(std::string_view text, std::string_view key, int32_t fallback) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    return value ? read_int_value(*value, fallback) : fallback;
}

double get_number_value(std::string_view text, std::string_view key, double fallback) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    return value ? read_number_value(*value, fallback) : fallback;
}

std::vector<int32_t> get_int_array_value(std::string_view text, std::string_view key) {
    std::vector<int32_t> values;
    const std::optional<std::string_view> value = dictionary_value(text, key);
    if (!value || value->empty() || value->front() != '[') return values;
    // Any byte that does not start an integer is stepped over singly, so "1.5" reads as 1 and 5
    // and a reference leaves its two numbers; the first ']' ends the array.
    const std::string_view array = *value;
    size_t j = 1;
    while (j < array.size()) {
        j = skip_text_whitespace(array, j);
        if (j >= array.size() || array[j] == ']') break;
        size_t used = 0;
        int32_t number = parse_int(array.substr(j), &used);
        if (used == 0) {
            ++j;
        } else {
            values.push_back(number);
            j += used;
        }
    }
    return values;
}

bool get_dict_value(std::string_view text, std::string_view key, std::string& out) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    // The lookup delimits the value: a dictionary left open is no dictionary.
    if (!value || !value->starts_with("<<") || !value->ends_with(">>")) return false;
    out.assign(*value);
    return true;
}

std::string read_name_value(std::string_view value) {
    if (value.empty() || value.front() != '/') return {};
    std::string name(value.substr(1, name_end(value, 1) - 1));
    decode_name_escapes_in_place(name);
    return name;
}

int32_t read_int_value(std::string_view value, int32_t fallback) {
    if (is_reference_value(value)) return fallback;
    size_t end = 0;
    const int32_t number = parse_int(value, &end);
    return end == 0 ? fallback : number;
}

double read_number_value(std::string_view value, double fallback) {
    if (is_reference_value(value)) return fallback;
    double number = 0;
    return parse_c_double(value, number) == 0 ? fallback : number;
}

bool is_reference_value(std::string_view value) {
    size_t index = 0;
    int32_t number = 0;
    int32_t generation = 0;
    return read_reference(value, index, number, generation);
}

namespace {

// The end (just past its ">>") of the dictionary whose "<<" is at `open`, found by counting "<<"
// and ">>" pairs alone: the reading of a dictionary the walk cannot take to its end (a string left
// open, a nesting too deep), as lenient readers still take such a damaged one. npos when the pairs
// never balance.
size_t counted_dictionary_end(std::string_view text, size_t open) {
    size_t depth = 0;
    size_t p = open;
    while (p + 1 < text.size()) {
        if (text[p] == '<' && text[p + 1] == '<') {
            ++depth;
            p += 2;
        } else if (text[p] == '>' && text[p + 1] == '>') {
            if (--depth == 0) return p + 2;
            p += 2;
        } else {
            ++p;
        }
    }
    return std::string_view::npos;
}

}  // namespace

size_t walked_dictionary_end(std::string_view text, size_t open, bool* clean, size_t* stop) {
    if (clean != nullptr) *clean = false;
    if (stop != nullptr) *stop = std::min(open + 2, text.size());
    if (open >= text.size() || text.size() - open < 2 || text[open] != '<' || text[open + 1] != '<') {
        return std::string_view::npos;
    }
    CorDictionaryWalk walk = start_dictionary_walk_at_start(text.substr(open));
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
    }
    if (stop != nullptr) *stop = open + walk.index;
    if (walk.state != CorDictionaryWalkState::closed) return std::string_view::npos;
    if (clean != nullptr) *clean = walked_cleanly(walk);
    return open + walk.index;
}

size_t dictionary_end_at(std::string_view text, size_t open) {
    const size_t walked = walked_dictionary_end(text, open);
    if (walked != std::string_view::npos || open >= text.size() || text.substr(open, 2) != "<<") return walked;
    return counted_dictionary_end(text, open);
}

std::string extract_first_dict(std::string_view text) {
    // Where the dictionary walk starts (start_dictionary_walk): at the start of the text after
    // white space and comments, else at the first "<<" (after an object header or "trailer").
    const size_t lead = skip_space_and_comments(text, 0, text.size());
    const size_t open = text.substr(lead).starts_with("<<") ? lead : text.find("<<");
    if (open == std::string_view::npos) return {};
    std::string out;
    return extract_dict_at(text, open, out) ? out : std::string();
}

bool extract_dict_at(std::string_view text, size_t start, std::string& out, size_t* end) {
    const size_t close = dictionary_end_at(text, start);
    if (close == std::string_view::npos) return false;
    out.assign(text.substr(start, close - start));
    if (end != nullptr) *end = close;
    return true;
}

void append_ref_array(std::string_view text, std::vector<int32_t>& out) {
    const size_t end = text.size();
    size_t index = skip_space_and_comments(text, 0, end);
    if (index >= end || text[index] != '[') return;
    ++index;
    // The array's own items, each read as the key lookups read a value: a reference counts when
    // it names an object; anything else (null, a number, a name, a nested array) is passed over,
    // as readers pass over it, and the references after it still count.
    while (true) {
        index = skip_space_and_comments(text, index, end);
        if (index >= end || text[index] == ']') return;
        int32_t number = 0;
        int32_t generation = 0;
        if (read_reference(text, index, number, generation)) {
            if (number > 0) out.push_back(number);
            continue;
        }
        const size_t start = index;
        if (!skip_value(text, index, end)) {
            // A stray ")", "{" or "}" is stepped over; the ">>" of a dictionary around an array
            // left open, or a value the text cuts short, ends the array.
            if (index != start || text[start] == '>') return;
            ++index;
        }
    }
}

std::vector<int32_t> parse_ref_array(std::string_view text) {
    std::vector<int32_t> out;
    append_ref_array(text, out);
    return out;
}

std::map<std::string, std::string_view> parse_resource_dictionary(std::string_view text) {
    std::map<std::string, std::string_view> entries;
    CorDictionaryWalk walk = start_dictionary_walk(text);
    CorDictionaryEntry entry;
    // In the order written, so that the last value of a name wins whatever its spelling.
    while (next_dictionary_entry(walk, entry)) {
        entries.insert_or_assign(decode_name_escapes(entry.key),
                                 trim_view(text.substr(entry.value_begin, entry.value_end - entry.value_begin)));
    }
    return entries;
}

CorResourceRefs parse_resource_refs(std::string_view text) {
    CorResourceRefs refs;
    for (const auto& [name, value] : parse_resource_dictionary(text)) {
        int32_t number = 0;
        int32_t generation = 0;
        if (parse_ref(value, number, generation)) refs.emplace(name, number);
    }
    return refs;
}

std::string decode_name_escapes(std::string_view written) {
    std::string name(written);
    decode_name_escapes_in_place(name);
    return name;
}

void decode_name_escapes_in_place(std::string& name) {
    size_t read = name.find('#');
    if (read == std::string::npos) return;
    size_t write = read;
    while (read < name.size()) {
        if (name[read] == '#' && read + 2 < name.size()) {
            const int high = hex_digit_value(static_cast<uint8_t>(name[read + 1]));
            const int low = hex_digit_value(static_cast<uint8_t>(name[read + 2]));
            if (high >= 0 && low >= 0) {
                name[write++] = static_cast<char>(high * 16 + low);
                read += 3;
                continue;
            }
        }
        name[write++] = name[read++];
    }
    name.resize(write);
}

std::string trim_whitespace(std::string_view text) { return std::string(trim_view(text)); }

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int32_t parse_int(std::string_view text, size_t* end_offset, int32_t base) {
    std::string_view input = until_nul(text);
    size_t pos = skip_text_whitespace(input, 0);
    bool negative = false;
    if (pos < input.size() && (input[pos] == '-' || input[pos] == '+')) negative = input[pos++] == '-';
    if (pos >= input.size() || !is_decimal_digit(byte_at(input, pos))) {
        if (end_offset != nullptr) *end_offset = 0;
        return 0;
    }
    // Arithmetic modulo 2^32: oversized numbers wrap the way the engine has always read them.
    const uint32_t radix = static_cast<uint32_t>(base);
    uint32_t value = 0;
    while (pos < input.size() && is_decimal_digit(byte_at(input, pos))) {
        value = value * radix + static_cast<uint32_t>(input[pos] - '0');
        ++pos;
    }
    if (end_offset != nullptr) *end_offset = pos;
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool read_reference(std::string_view text, size_t& index, int32_t& number, int32_t& generation) {
    size_t at = skip_gap(text, index);
    int64_t first = 0;
    int64_t second = 0;
    if (!read_integer_token(text, at, first)) return false;
    at = skip_gap(text, at);
    if (!read_integer_token(text, at, second)) return false;
    at = skip_gap(text, at);
    if (at >= text.size() || text[at] != 'R' || token_goes_on(text, at + 1)) return false;
    index = at + 1;
    const bool names_object = first >= 1 && first <= std::numeric_limits<int32_t>::max() && second >= 0 &&
                              second <= kMaxGenerationNumber;
    number = names_object ? static_cast<int32_t>(first) : 0;
    generation = names_object ? static_cast<int32_t>(second) : 0;
    return true;
}

bool parse_ref(std::string_view text, int32_t& number, int32_t& generation) {
    size_t index = 0;
    int32_t parsed = 0;
    int32_t parsed_generation = 0;
    if (!read_reference(text, index, parsed, parsed_generation) || parsed == 0) return false;
    number = parsed;
    generation = parsed_generation;
    return true;
}

bool parse_obj_header(std::string_view text, int32_t& number, int32_t& generation) {
    return parse_two_ints_and_keyword(text, "obj", number, generation) != 0;
}

bool parse_xref_entry(std::string_view text, int32_t& offset, int32_t& generation, char& type) {
    std::string_view input = until_nul(text);
    size_t offset_end = 0;
    int32_t parsed_offset = parse_int(input, &offset_end);
    if (offset_end == 0 || parsed_offset < 0) return false;
    size_t generation_end = 0;
    int32_t parsed_generation = parse_int(input.substr(offset_end), &generation_end);
    if (generation_end == 0 || parsed_generation < 0) return false;
    size_t pos = skip_text_whitespace(input, offset_end + generation_end);
    if (pos >= input.size() || (input[pos] != 'f' && input[pos] != 'n')) return false;
    offset = parsed_offset;
    generation = parsed_generation;
    type = input[pos];
    return true;
}

bool parse_signed_int_at(std::string_view text, size_t& index, int32_t& value) {
    size_t pos = index;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos >= text.size() || !is_decimal_digit(byte_at(text, pos))) return false;
    // Saturate: the magnitude stops growing once it is past the int32 range.
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    uint64_t magnitude = 0;
    while (pos < text.size() && is_decimal_digit(byte_at(text, pos))) {
        if (magnitude <= kLimit) magnitude = magnitude * 10 + static_cast<uint64_t>(text[pos] - '0');
        ++pos;
    }
    if (negative) {
        value = magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(magnitude);
    } else {
        value = magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
    }
    index = pos;
    return true;
}

size_t parse_c_double(std::string_view text, double& value) {
    std::string_view input = until_nul(text);
    size_t pos = skip_text_whitespace(input, 0);
    bool negative = false;
    if (pos < input.size() && (input[pos] == '+' || input[pos] == '-')) negative = input[pos++] == '-';
    if (pos >= input.size()) return 0;
    const double sign = negative ? -1.0 : 1.0;

    if (starts_with_word_ci(input, pos, "inf")) {
        value = sign * std::numeric_limits<double>::infinity();
        return pos + (starts_with_word_ci(input, pos, "infinity") ? 8 : 3);
    }
    if (starts_with_word_ci(input, pos, "nan")) {
        pos += 3;
        // "nan(chars)" is taken whole only when the parenthesis closes.
        if (pos < input.size() && input[pos] == '(') {
            size_t p = pos + 1;
            while (p < input.size()) {
                uint8_t c = byte_at(input, p);
                bool ascii_alnum = is_decimal_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                if (!ascii_alnum && c != '_') break;
                ++p;
            }
            if (p < input.size() && input[p] == ')') pos = p + 1;
        }
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return pos;
    }

    // Hexadecimal form: "0x" must be followed by a hex digit or a point; otherwise only the
    // "0" is a number, as in the C library.
    if (input.size() - pos > 2 && input[pos] == '0' && (input[pos + 1] == 'x' || input[pos + 1] == 'X')) {
        uint8_t next = byte_at(input, pos + 2);
        if (is_hex_digit(next) || next == '.') {
            double magnitude = 0;
            size_t used = convert_unsigned(input.substr(pos + 2), true, magnitude);
            if (used != 0) {
                value = sign * magnitude;
                return pos + 2 + used;
            }
        }
    }

    // from_chars accepts a '-' of its own; the sign has been taken already, so only a digit
    // or a point may start the mantissa.
    uint8_t first = byte_at(input, pos);
    if (!is_decimal_digit(first) && first != '.') return 0;
    double magnitude = 0;
    size_t used = convert_unsigned(input.substr(pos), false, magnitude);
    if (used == 0) return 0;
    value = sign * magnitude;
    return pos + used;
}

bool parse_matrix_array(std::string_view text, CorMatrix& out) {
    float values[6];
    if (!parse_fixed_number_array(text, values)) return false;
    out = CorMatrix{values[0], values[1], values[2], values[3], values[4], values[5]};
    return true;
}

bool parse_rect_array(std::string_view text, CorRect& out) {
    float values[4];
    if (!parse_fixed_number_array(text, values)) return false;
    out = CorRect{values[0], values[1], values[2], values[3]};
    return true;
}

bool parse_page_box_array(std::string_view text, float out[4]) {
    float values[4];
    if (!parse_fixed_number_array(text, values)) return false;
    for (int n = 0; n < 4; ++n) out[n] = values[n];
    return true;
}

void multiply_matrix(const CorMatrix& a, const CorMatrix& b, CorMatrix& out) {
    // A is applied first (row vectors). Computed into a local so that out may alias a or b.
    CorMatrix product;
    product.a = a.a * b.a + a.b * b.c;
    product.b = a.a * b.b + a.b * b.d;
    product.c = a.c * b.a + a.d * b.c;
    product.d = a.c * b.b + a.d * b.d;
    product.e = a.e * b.a + a.f * b.c + b.e;
    product.f = a.e * b.b + a.f * b.d + b.f;
    out = product;
}

}  // namespace CorExtract
