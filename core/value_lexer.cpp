// PDF value lexer: reads operands and values from raw bytes with a caller-owned cursor. It
// never reads at or beyond the span's end, and its recursion through nested arrays is bounded.
#include "core/value_lexer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

size_t span_size(CorByteSpan span) {
    if (span.begin == nullptr || span.end == nullptr || span.end < span.begin) return 0;
    return static_cast<size_t>(span.end - span.begin);
}

bool is_decimal_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool is_octal_digit(uint8_t byte) { return byte >= '0' && byte <= '7'; }

// Damaged hex strings are common; a stray byte reads as zero.
constexpr std::array<uint8_t, 256> make_hex_nibbles() {
    std::array<uint8_t, 256> nibbles{};
    for (int byte = '0'; byte <= '9'; ++byte) nibbles[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte - '0');
    for (int byte = 'A'; byte <= 'F'; ++byte) nibbles[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte - 'A' + 10);
    for (int byte = 'a'; byte <= 'f'; ++byte) nibbles[static_cast<size_t>(byte)] = static_cast<uint8_t>(byte - 'a' + 10);
    return nibbles;
}
constexpr std::array<uint8_t, 256> kHexNibbles = make_hex_nibbles();

// A table rather than three ranges: hex strings (the glyph codes of most CID fonts) are read a
// digit at a time.
uint8_t hex_nibble(uint8_t byte) { return kHexNibbles[byte]; }

// Moves the cursor to the next CR or LF (not consumed) or to the end.
void skip_comment(const uint8_t* bytes, size_t size, size_t& cursor) {
    while (cursor < size && bytes[cursor] != '\r' && bytes[cursor] != '\n') ++cursor;
}

// One scanner for literal strings, used both to decode them and to step over them inside a
// dictionary, so that the two always agree on where a string ends. Emit receives each byte.
template <typename Emit>
void scan_literal_string(CorByteSpan span, size_t& cursor, Emit&& emit) {
    const size_t size = span_size(span);
    const uint8_t* bytes = span.begin;
    if (cursor >= size || bytes[cursor] != '(') return;
    ++cursor;
    // The depth only grows by one per byte read, so it stays below the span size.
    size_t depth = 1;
    while (depth > 0 && cursor < size) {
        uint8_t b = bytes[cursor++];
        if (b == '\\') {
            if (cursor >= size) {
                emit(b);
                continue;
            }
            uint8_t e = bytes[cursor++];
            switch (e) {
                case '\n':
                    break;
                case '\r':
                    if (cursor < size && bytes[cursor] == '\n') ++cursor;
                    break;
                case 'n': emit(uint8_t{'\n'}); break;
                case 'r': emit(uint8_t{'\r'}); break;
                case 't': emit(uint8_t{'\t'}); break;
                case 'b': emit(uint8_t{'\b'}); break;
                case 'f': emit(uint8_t{'\f'}); break;
                default:
                    if (is_octal_digit(e)) {
                        unsigned value = static_cast<unsigned>(e - '0');
                        for (int extra = 0; extra < 2 && cursor < size && is_octal_digit(bytes[cursor]); ++extra) {
                            value = value * 8 + static_cast<unsigned>(bytes[cursor++] - '0');
                        }
                        emit(static_cast<uint8_t>(value & 0xFF));
                    } else {
                        // '(' ')' '\\' and any unknown escape: the byte itself, backslash dropped.
                        emit(e);
                    }
                    break;
            }
        } else if (b == '(') {
            ++depth;
            emit(b);
        } else if (b == ')') {
            if (--depth > 0) emit(b);
        } else {
            emit(b);
        }
    }
}

// Same idea for hex strings: emit receives each decoded byte.
template <typename Emit>
void scan_hex_string(CorByteSpan span, size_t& cursor, Emit&& emit) {
    const size_t size = span_size(span);
    const uint8_t* bytes = span.begin;
    if (cursor >= size || bytes[cursor] != '<') return;
    if (cursor + 1 < size && bytes[cursor + 1] == '<') return;
    ++cursor;
    bool have_high = false;
    uint8_t high = 0;
    while (cursor < size && bytes[cursor] != '>') {
        uint8_t b = bytes[cursor++];
        if (is_pdf_whitespace(b)) continue;
        if (have_high) {
            emit(static_cast<uint8_t>((high << 4) | hex_nibble(b)));
            have_high = false;
        } else {
            high = hex_nibble(b);
            have_high = true;
        }
    }
    if (cursor < size) ++cursor;  // the closing '>'
    if (have_high) emit(static_cast<uint8_t>(high << 4));  // an odd digit count gets a trailing '0'
}

bool parse_array_at_depth(CorByteSpan span, size_t& cursor, int depth, std::vector<CorPdfValue>& items);
void fill_literal_string(CorByteSpan span, size_t& cursor, std::vector<uint8_t>& out);
void fill_hex_string(CorByteSpan span, size_t& cursor, std::vector<uint8_t>& out);

// Empties a value for reading another into it. The buffers it holds keep their capacity, so a
// value that is read into again and again (an operand slot of the content interpreter, the
// items of its arrays) allocates only when it outgrows them. The items go unless an array is
// read next, which reuses them one by one. array_text and items_cut mean something for an array
// only, and reading one sets both.
void reset_value(CorPdfValue& out, bool keep_items) {
    out.kind = kValueName;
    out.number = 0;
    out.name.clear();
    out.string_bytes.clear();
    out.dict_text.clear();
    if (!keep_items) out.items.clear();
}

// Content numbers are short decimals ("612", "-0.5", "12.346"). When the digits form an integer
// below 2^53 and at most 22 of them follow the point, that integer and the power of ten are
// exact doubles and their quotient is rounded once: exactly the correctly rounded value the C
// library's strtod gives. Anything else (more digits, no digit at all) is left to
// parse_c_double. A second point ends the number, as it does for strtod.
constexpr uint64_t kExactIntegerLimit = uint64_t{1} << 53;
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool read_short_decimal(std::string_view token, double& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) negative = token[pos++] == '-';
    uint64_t mantissa = 0;
    size_t digits = 0;
    size_t fraction_digits = 0;
    bool seen_point = false;
    for (; pos < token.size(); ++pos) {
        const char c = token[pos];
        if (c == '.') {
            if (seen_point) break;
            seen_point = true;
            continue;
        }
        if (c < '0' || c > '9') return false;
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        if (mantissa >= kExactIntegerLimit) return false;
        ++digits;
        if (seen_point) ++fraction_digits;
    }
    if (digits == 0 || fraction_digits >= std::size(kExactPowersOfTen)) return false;
    const double magnitude = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Steps over the dictionary at the cursor ("<<" to its own ">>", strings, comments and nested
// dictionaries stepped over); false, with the cursor at the end, when it never closes, and with the
// cursor unmoved when no "<<" is there. Iterative: nesting only moves a counter, so deep
// dictionaries cost no stack.
bool step_over_dictionary(CorByteSpan span, size_t& cursor) {
    const size_t size = span_size(span);
    const uint8_t* bytes = span.begin;
    if (cursor >= size || size - cursor < 2 || bytes[cursor] != '<' || bytes[cursor + 1] != '<') return false;
    cursor += 2;
    size_t depth = 1;
    auto discard = [](uint8_t) {};
    while (depth >= 1 && cursor < size) {
        const uint8_t b = bytes[cursor];
        if (b == '%') {
            skip_comment(bytes, size, cursor);
        } else if (b == '(') {
            scan_literal_string(span, cursor, discard);
        } else if (b == '<' && cursor + 1 < size && bytes[cursor + 1] == '<') {
            ++depth;
            cursor += 2;
        } else if (b == '<') {
            scan_hex_string(span, cursor, discard);
        } else if (b == '>' && cursor + 1 < size && bytes[cursor + 1] == '>') {
            --depth;
            cursor += 2;
        } else {
            ++cursor;
        }
    }
    return depth == 0;
}

// What a walk does with the value it meets: reads it into a CorPdfValue, or steps over it
// building nothing. One walk for both, so that where a value ends is decided in one place.
enum class ValueWalk { read, step_over };

template <ValueWalk kWalk, typename Slot>
bool read_item_into(CorByteSpan span, size_t& cursor, int depth, Slot&& slot);

// depth is the number of arrays that enclose the value being read. An array that would open
// beyond kMaxValueNestingDepth is a value that cannot be read: the result is false with the
// cursor left on its '[', exactly as for any other byte that starts no value. The enclosing
// array then drops that byte and goes on, so over-deep input costs linear time, never more
// stack than the bound allows, and never an endless loop. `out` is read into only by a read
// walk (null for a step over).
template <ValueWalk kWalk>
bool walk_value_at_depth(CorByteSpan span, size_t& cursor, CorPdfValue* out, int depth) {
    constexpr bool kRead = kWalk == ValueWalk::read;
    const size_t size = span_size(span);
    const uint8_t* bytes = span.begin;
    skip_pdf_whitespace(span, cursor);
    if (cursor >= size) return false;
    const uint8_t b = bytes[cursor];
    if (b == '(') {
        if constexpr (kRead) {
            reset_value(*out, false);
            out->kind = kValueString;
            fill_literal_string(span, cursor, out->string_bytes);
        } else {
            scan_literal_string(span, cursor, [](uint8_t) {});
        }
        return true;
    }
    if (b == '<') {
        if constexpr (kRead) reset_value(*out, false);
        if (cursor + 1 < size && bytes[cursor + 1] == '<') {
            if constexpr (kRead) {
                out->kind = kValueDictionary;
                out->dict_text = read_dict_text(span, cursor);
                return !out->dict_text.empty();
            } else {
                return step_over_dictionary(span, cursor);
            }
        }
        if constexpr (kRead) {
            out->kind = kValueString;
            fill_hex_string(span, cursor, out->string_bytes);
        } else {
            scan_hex_string(span, cursor, [](uint8_t) {});
        }
        return true;
    }
    if (b == '[') {
        if (depth >= kMaxValueNestingDepth) return false;
        if constexpr (kRead) {
            reset_value(*out, true);
            out->kind = kValueArray;
            const size_t start = cursor;
            out->items_cut = parse_array_at_depth(span, cursor, depth + 1, out->items);
            out->array_text = CorByteSpan{bytes + start, bytes + cursor};
        } else {
            ++cursor;
            while (read_item_into<ValueWalk::step_over>(span, cursor, depth + 1, [] { return nullptr; })) {
            }
        }
        return true;
    }
    if (b == '/') {
        size_t start = ++cursor;
        while (cursor < size && !is_pdf_whitespace(bytes[cursor]) && !is_pdf_delimiter(bytes[cursor])) ++cursor;
        if constexpr (kRead) {
            reset_value(*out, false);
            out->kind = kValueName;
            out->name.assign(reinterpret_cast<const char*>(bytes + start), cursor - start);
            // "/F#31" names the resource F1, as resource dictionaries' keys are read.
            decode_name_escapes_in_place(out->name);
        }
        return true;
    }
    if (b == '+' || b == '-' || b == '.' || is_decimal_digit(b)) {
        // One optional sign, then digits and points only: no exponent syntax in content.
        size_t start = cursor;
        if (b == '+' || b == '-') ++cursor;
        while (cursor < size && (is_decimal_digit(bytes[cursor]) || bytes[cursor] == '.')) ++cursor;
        if constexpr (kRead) {
            reset_value(*out, false);
            double value = 0;
            std::string_view token(reinterpret_cast<const char*>(bytes + start), cursor - start);
            if (!read_short_decimal(token, value) && parse_c_double(token, value) == 0) value = 0;
            out->kind = kValueNumber;
            out->number = value;
        }
        return true;
    }
    return false;
}

bool parse_value_at_depth(CorByteSpan span, size_t& cursor, CorPdfValue& out, int depth) {
    return walk_value_at_depth<ValueWalk::read>(span, cursor, &out, depth);
}

// The one loop over the items of an array (see read_array_item): `slot()` gives the value the
// next item is read into, and is asked for only when an item follows (a step over asks for none).
template <ValueWalk kWalk, typename Slot>
bool read_item_into(CorByteSpan span, size_t& cursor, int depth, Slot&& slot) {
    const size_t size = span_size(span);
    while (true) {
        skip_pdf_whitespace(span, cursor);
        if (cursor >= size) return false;  // an unclosed array keeps what was read
        if (span.begin[cursor] == ']') {
            ++cursor;
            return false;
        }
        if constexpr (kWalk == ValueWalk::read) {
            if (walk_value_at_depth<kWalk>(span, cursor, &slot(), depth)) return true;
        } else {
            if (walk_value_at_depth<kWalk>(span, cursor, nullptr, depth)) return true;
        }
        // Keywords (R, true, null) and stray delimiters are dropped one byte at a time.
        if (cursor < size) ++cursor;
    }
}

// Reads the items into `items`, reusing the values it holds (see reset_value); on return it holds
// exactly the items kept. True when the array held more items than it keeps.
bool parse_array_at_depth(CorByteSpan span, size_t& cursor, int depth, std::vector<CorPdfValue>& items) {
    size_t count = 0;
    bool cut = false;
    if (cursor >= span_size(span) || span.begin[cursor] != '[') {
        items.clear();
        return false;
    }
    ++cursor;
    auto slot = [&items, &count]() -> CorPdfValue& {
        if (count == items.size()) items.emplace_back();
        return items[count];
    };
    while (read_item_into<ValueWalk::read>(span, cursor, depth, slot)) {
        // Past the bound the last slot is read into again and again, and dropped at the end.
        if (count < kMaxValueArrayItems) {
            ++count;
        } else {
            cut = true;
        }
    }
    items.resize(count);
    return cut;
}

}  // namespace

void skip_pdf_whitespace(CorByteSpan span, size_t& cursor) {
    const size_t size = span_size(span);
    const uint8_t* bytes = span.begin;
    while (cursor < size) {
        if (is_pdf_whitespace(bytes[cursor])) {
            ++cursor;
        } else if (bytes[cursor] == '%') {
            skip_comment(bytes, size, cursor);
        } else {
            return;
        }
    }
}

bool parse_value(CorByteSpan span, size_t& cursor, CorPdfValue& out) {
    return parse_value_at_depth(span, cursor, out, 0);
}

bool skip_value(CorByteSpan span, size_t& cursor) {
    return walk_value_at_depth<ValueWalk::step_over>(span, cursor, nullptr, 0);
}

bool read_array_item(CorByteSpan span, size_t& cursor, int depth, CorPdfValue& item) {
    return read_item_into<ValueWalk::read>(span, cursor, depth, [&item]() -> CorPdfValue& { return item; });
}

std::vector<CorPdfValue> parse_array(CorByteSpan span, size_t& cursor) {
    std::vector<CorPdfValue> items;
    parse_array_at_depth(span, cursor, 1, items);
    return items;
}

std::string read_dict_text(CorByteSpan span, size_t& cursor) {
    const size_t start = cursor;
    if (!step_over_dictionary(span, cursor)) return {};
    return std::string(reinterpret_cast<const char*>(span.begin + start), cursor - start);
}

// Bytes up to the first `stop` at or after `from` (the rest of the span when there is none): a
// string's length is at most that (a literal string without nested parentheses), or a hex
// string's about half of it, so one allocation of that size replaces the doublings of a
// vector grown byte by byte. Strings in content streams are mostly a few bytes.
static size_t distance_to(CorByteSpan span, size_t from, uint8_t stop) {
    const size_t size = span_size(span);
    if (from >= size) return 0;
    const void* found = std::memchr(span.begin + from, stop, size - from);
    return found == nullptr ? size - from : static_cast<size_t>(static_cast<const uint8_t*>(found) - (span.begin + from));
}

namespace {

// The strings' bytes replace what `out` held, in its buffer when that is large enough.
void fill_literal_string(CorByteSpan span, size_t& cursor, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(distance_to(span, cursor, ')'));
    scan_literal_string(span, cursor, [&out](uint8_t byte) { out.push_back(byte); });
}

void fill_hex_string(CorByteSpan span, size_t& cursor, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(distance_to(span, cursor, '>') / 2 + 1);
    scan_hex_string(span, cursor, [&out](uint8_t byte) { out.push_back(byte); });
}

}  // namespace

std::vector<uint8_t> parse_literal_string(CorByteSpan span, size_t& cursor) {
    std::vector<uint8_t> out;
    fill_literal_string(span, cursor, out);
    return out;
}

std::vector<uint8_t> parse_hex_string(CorByteSpan span, size_t& cursor) {
    std::vector<uint8_t> out;
    fill_hex_string(span, cursor, out);
    return out;
}

std::string get_string_value(std::string_view text, std::string_view key) {
    size_t pos = find_key_value_start(text, key);
    if (pos == std::string_view::npos || pos >= text.size()) return {};
    const char first = text[pos];
    if (first == '/') {
        size_t end = pos + 1;
        while (end < text.size() && !is_name_end_byte(static_cast<uint8_t>(text[end]))) ++end;
        return std::string(text.substr(pos + 1, end - pos - 1));
    }
    std::string out;
    auto append = [&out](uint8_t byte) { out.push_back(static_cast<char>(byte)); };
    size_t cursor = pos;
    if (first == '(') {
        scan_literal_string(make_byte_span(text), cursor, append);
    } else if (first == '<' && (pos + 1 >= text.size() || text[pos + 1] != '<')) {
        scan_hex_string(make_byte_span(text), cursor, append);
    }
    return out;
}

}  // namespace CorExtract
