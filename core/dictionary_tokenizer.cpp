// Tokenisers over object text: first-level dictionary entries, array elements, and the names,
// references and numbers inside them. They know PDF tokens (strings, hex strings, nested
// containers, comments, "N G R" as one value) but use the text whitespace set.
#include "core/dictionary_tokenizer.h"

#include <algorithm>

#include "core/object_text.h"

namespace CorExtract {

namespace {

uint8_t byte_at(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

bool is_token_end(uint8_t byte) { return is_text_whitespace(byte) || is_pdf_delimiter(byte); }

// Callers pass the text's size as the end; a larger end must still never let a read escape.
size_t clamp_end(std::string_view text, size_t end) { return std::min(end, text.size()); }

bool starts_two(std::string_view text, size_t index, size_t end, char first, char second) {
    return index + 1 < end && text[index] == first && text[index + 1] == second;
}

// A regular token as a view (no copy); empty when none starts here.
std::string_view scan_regular_token(std::string_view text, size_t& index, size_t end) {
    index = skip_space_and_comments(text, index, end);
    if (index >= end || is_pdf_delimiter(byte_at(text, index))) return {};
    size_t start = index;
    while (index < end && !is_token_end(byte_at(text, index))) ++index;
    return text.substr(start, index - start);
}

// An optional sign followed by one or more decimal digits and nothing else.
bool is_integer_token(std::string_view token) {
    size_t pos = 0;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) ++pos;
    if (pos >= token.size()) return false;
    for (; pos < token.size(); ++pos) {
        if (token[pos] < '0' || token[pos] > '9') return false;
    }
    return true;
}

// depth counts the containers already open around the value. A container that would open
// beyond kMaxSkipValueDepth cannot be skipped: the result is false with the index on its
// first byte, and every caller stops at such a failure, so deep input neither exhausts the
// stack nor loops.
bool skip_value_at_depth(std::string_view text, size_t& index, size_t end, int depth) {
    end = clamp_end(text, end);
    index = skip_space_and_comments(text, index, end);
    if (index >= end) return false;
    const uint8_t b = byte_at(text, index);

    if (b == '(') {
        size_t level = 0;
        while (index < end) {
            const uint8_t c = byte_at(text, index++);
            if (c == '\\') {
                if (index < end) ++index;
            } else if (c == '(') {
                ++level;
            } else if (c == ')') {
                if (--level == 0) return true;
            }
        }
        return false;
    }

    if (starts_two(text, index, end, '<', '<')) {
        if (depth >= kMaxSkipValueDepth) return false;
        index += 2;
        while (true) {
            index = skip_space_and_comments(text, index, end);
            if (index >= end) return false;
            if (starts_two(text, index, end, '>', '>')) {
                index += 2;
                return true;
            }
            if (!skip_value_at_depth(text, index, end, depth + 1)) return false;
        }
    }

    if (b == '<') {
        size_t close = text.substr(0, end).find('>', index + 1);
        if (close == std::string_view::npos) {
            index = end;
            return false;
        }
        index = close + 1;
        return true;
    }

    if (b == '[') {
        if (depth >= kMaxSkipValueDepth) return false;
        ++index;
        while (true) {
            index = skip_space_and_comments(text, index, end);
            if (index >= end) return false;
            if (text[index] == ']') {
                ++index;
                return true;
            }
            if (!skip_value_at_depth(text, index, end, depth + 1)) return false;
        }
    }

    if (b == '/') {
        std::string name;
        return read_name_token(text, index, end, name);
    }

    std::string_view first = scan_regular_token(text, index, end);
    if (first.empty()) return false;
    if (is_integer_token(first)) {
        // "N G R" is one value: look two tokens ahead, and keep the position after N otherwise.
        size_t ahead = index;
        std::string_view second = scan_regular_token(text, ahead, end);
        if (is_integer_token(second)) {
            std::string_view third = scan_regular_token(text, ahead, end);
            if (third == "R") index = ahead;
        }
    }
    return true;
}

}  // namespace

bool is_pdf_delimiter(uint8_t byte) {
    switch (byte) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
    }
}

size_t skip_space_and_comments(std::string_view text, size_t index, size_t end) {
    end = clamp_end(text, end);
    while (index < end) {
        const uint8_t b = byte_at(text, index);
        if (is_text_whitespace(b)) {
            ++index;
        } else if (b == '%') {
            while (index < end && text[index] != '\r' && text[index] != '\n') ++index;
        } else {
            break;
        }
    }
    return index;
}

bool read_name_token(std::string_view text, size_t& index, size_t end, std::string& out) {
    end = clamp_end(text, end);
    index = skip_space_and_comments(text, index, end);
    if (index >= end || text[index] != '/') return false;
    size_t start = ++index;
    while (index < end && !is_token_end(byte_at(text, index))) ++index;
    out.assign(text.substr(start, index - start));
    return !out.empty();
}

bool read_regular_token(std::string_view text, size_t& index, size_t end, std::string& out) {
    end = clamp_end(text, end);
    size_t start = skip_space_and_comments(text, index, end);
    index = start;
    std::string_view token = scan_regular_token(text, index, end);
    if (token.empty()) {
        index = start;
        return false;
    }
    out.assign(token);
    return true;
}

bool skip_value(std::string_view text, size_t& index, size_t end) {
    return skip_value_at_depth(text, index, end, 0);
}

std::map<std::string, std::string> parse_dict_entries(std::string_view text) {
    std::map<std::string, std::string> entries;
    if (text.size() < 2) return entries;
    size_t open = text.find("<<");
    if (open == std::string_view::npos) return entries;
    const size_t end = text.size();
    size_t pos = open + 2;
    std::string key;
    while (pos < end) {
        pos = skip_space_and_comments(text, pos, end);
        if (starts_two(text, pos, end, '>', '>')) return entries;
        if (read_name_token(text, pos, end, key)) {
            size_t value_start = skip_space_and_comments(text, pos, end);
            if (starts_two(text, value_start, end, '>', '>')) {
                entries.insert_or_assign(key, std::string());
                return entries;
            }
            pos = value_start;
            // Values sit one level inside the dictionary.
            if (!skip_value_at_depth(text, pos, end, 1)) return entries;
            entries.insert_or_assign(key, trim_whitespace(text.substr(value_start, pos - value_start)));
        } else if (!skip_value_at_depth(text, pos, end, 1)) {
            // A stray value where a key belongs is stepped over; one that cannot be passed ends it.
            return entries;
        }
    }
    return entries;
}

std::vector<std::string> split_array_elements(std::string_view text) {
    std::vector<std::string> elements;
    const size_t end = text.size();
    size_t pos = skip_space_and_comments(text, 0, end);
    if (pos >= end || text[pos] != '[') return elements;
    ++pos;
    while (pos < end) {
        pos = skip_space_and_comments(text, pos, end);
        if (pos >= end) break;
        if (text[pos] == ']') return elements;
        size_t start = pos;
        if (!skip_value_at_depth(text, pos, end, 1)) return elements;
        elements.push_back(trim_whitespace(text.substr(start, pos - start)));
    }
    return elements;
}

std::string parse_name_text(std::string_view text) {
    size_t index = 0;
    std::string name;
    return read_name_token(text, index, text.size(), name) ? name : std::string();
}

bool parse_ref_text(std::string_view text, int32_t& number) {
    std::string_view trimmed = trim_view(text);
    if (trimmed.empty()) return false;
    int32_t parsed = 0;
    int32_t generation = 0;
    if (!parse_ref(trimmed, parsed, generation)) return false;
    number = parsed;
    return true;
}

bool parse_strict_number(std::string_view text, float& out) {
    std::string_view trimmed = trim_view(text);
    if (trimmed.empty()) return false;
    double value = 0;
    size_t used = parse_c_double(trimmed, value);
    if (used == 0) return false;
    // The number must be the whole text (a NUL ends the text, as for any C string).
    if (used != trimmed.size() && trimmed[used] != '\0') return false;
    out = narrow_to_float(value);
    return true;
}

std::vector<float> parse_number_array(std::string_view text) {
    std::vector<float> numbers;
    std::string_view trimmed = trim_view(text);
    if (trimmed.empty() || trimmed[0] != '[') return numbers;
    for (const std::string& element : split_array_elements(trimmed)) {
        float value = 0;
        if (parse_strict_number(element, value)) numbers.push_back(value);
    }
    return numbers;
}

std::vector<int32_t> parse_int_array(std::string_view text) {
    std::vector<int32_t> numbers;
    std::string_view trimmed = trim_view(text);
    if (trimmed.empty() || trimmed[0] != '[') return numbers;
    for (const std::string& element : split_array_elements(trimmed)) {
        if (element.empty()) continue;
        size_t used = 0;
        int32_t value = parse_int(element, &used);
        if (used != 0 && used == element.size()) numbers.push_back(value);
    }
    return numbers;
}

}  // namespace CorExtract
