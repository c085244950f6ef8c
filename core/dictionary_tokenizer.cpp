// Tokenisers over object text: first-level dictionary entries, array elements, and the names,
// references and numbers inside them. They know PDF tokens (strings, hex strings, nested
// containers, comments, "N G R" as one value) and PDF white space.
#include "core/dictionary_tokenizer.h"

#include <algorithm>
#include <array>

#include "core/hex_digits.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

uint8_t byte_at(std::string_view text, size_t index) { return static_cast<uint8_t>(text[index]); }

// Every key lookup walks its dictionary byte by byte, so the classes of bytes come from tables.
enum CorByteClass : uint8_t {
    kRegularByte = 0,
    kSpaceByte = 1,      // PDF white space
    kDelimiterByte = 2,  // ( ) < > [ ] { } / %
};

constexpr std::array<uint8_t, 256> make_byte_classes() {
    std::array<uint8_t, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        if (is_pdf_whitespace(static_cast<uint8_t>(byte))) classes[static_cast<size_t>(byte)] = kSpaceByte;
    }
    for (const char delimiter : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) {
        classes[static_cast<uint8_t>(delimiter)] = kDelimiterByte;
    }
    return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = make_byte_classes();

bool is_token_end(uint8_t byte) { return kByteClasses[byte] != kRegularByte; }

// Inside a container only delimiters change what is read; every other byte (numbers, names
// after their slash, keywords, white space) is passed in a run.
bool is_container_stop(uint8_t byte) { return kByteClasses[byte] == kDelimiterByte && byte != '/'; }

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

}  // namespace

bool skip_literal_string(std::string_view text, size_t& index, size_t end) {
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

namespace {

// Steps over the array or dictionary that opens at index, whose nesting starts at `depth`
// containers already open. The containers open are counted, not recursed into, so nesting
// costs no stack; a byte that can stand in no value (")", "{", "}", a lone ">", a "]" that
// closes no array) or the end of the text before the container closes make the result false.
// A container that opens beyond kMaxSkipValueDepth is one value that stands for null where it
// starts, as other readers read a value nested past their bound: it is stepped over to its
// closer, its own containers only counted (any closer closes one of them), so the containers
// around it keep their other entries. Dictionaries are walked this way on every key lookup: a
// run of numbers (a font's /W array) is passed in one loop.
bool skip_container(std::string_view text, size_t& index, size_t end, int depth) {
    // Bit n of `kinds` tells whether the container open at level n is a dictionary, so that a
    // "]" cannot close a dictionary nor ">>" an array; the depth bound keeps it within 64 bits.
    static_assert(kMaxSkipValueDepth <= 64);
    int open = 0;
    uint64_t kinds = 0;
    size_t past_bound = 0;  // containers open beyond the bound (they cannot exceed the text's size)
    auto enter = [&](bool dictionary, size_t width) {
        index += width;
        if (past_bound > 0 || depth + open >= kMaxSkipValueDepth) {
            ++past_bound;
            return;
        }
        kinds = (kinds << 1) | (dictionary ? 1u : 0u);
        ++open;
    };
    auto leave = [&](bool dictionary, size_t width) {
        if (past_bound > 0) {
            --past_bound;
            index += width;
            return true;
        }
        if ((kinds & 1u) != (dictionary ? 1u : 0u)) return false;
        kinds >>= 1;
        --open;
        index += width;
        return true;
    };
    while (index < end) {
        const uint8_t b = byte_at(text, index);
        switch (b) {
            case '[':
                enter(false, 1);
                break;
            case ']':
                if (!leave(false, 1)) return false;
                if (open == 0 && past_bound == 0) return true;
                break;
            case '<':
                if (index + 1 < end && text[index + 1] == '<') {
                    enter(true, 2);
                } else {
                    const size_t close = text.substr(0, end).find('>', index + 1);
                    if (close == std::string_view::npos) {
                        index = end;
                        return false;
                    }
                    index = close + 1;
                }
                break;
            case '>':
                if (index + 1 >= end || text[index + 1] != '>') return false;
                if (past_bound > 0) {
                    leave(true, 2);
                    if (open == 0 && past_bound == 0) return true;
                    break;
                }
                // Arrays left open inside a dictionary end where it ends ("/Kids [3 0 R >>"), as
                // lenient readers take them; when the value itself is such an array, it stops
                // before the ">>" of the dictionary around it.
                while (open > 0 && (kinds & 1u) == 0) {
                    kinds >>= 1;
                    --open;
                }
                if (open == 0) return depth > 0;
                leave(true, 2);
                if (open == 0) return true;
                break;
            case '(':
                if (!skip_literal_string(text, index, end)) return false;
                break;
            case '%':
                while (index < end && text[index] != '\r' && text[index] != '\n') ++index;
                break;
            case ')':
            case '{':
            case '}':
                return false;
            default:
                ++index;
                while (index < end && !is_container_stop(byte_at(text, index))) ++index;
                break;
        }
    }
    return false;
}

// depth counts the containers already open around the value; see skip_container for the
// bound. Every caller stops at a failure, so deep input neither exhausts the stack nor loops.
bool skip_value_at_depth(std::string_view text, size_t& index, size_t end, int depth) {
    end = clamp_end(text, end);
    index = skip_space_and_comments(text, index, end);
    if (index >= end) return false;
    const uint8_t b = byte_at(text, index);

    if (b == '(') return skip_literal_string(text, index, end);
    if (b == '[' || starts_two(text, index, end, '<', '<')) return skip_container(text, index, end, depth);

    if (b == '<') {
        size_t close = text.substr(0, end).find('>', index + 1);
        if (close == std::string_view::npos) {
            index = end;
            return false;
        }
        index = close + 1;
        return true;
    }

    if (b == '/') {
        // "/" alone is a name too: the empty one.
        ++index;
        while (index < end && !is_token_end(byte_at(text, index))) ++index;
        return true;
    }

    // "N G R" is one value, read as every reader of references reads it.
    int32_t number = 0;
    int32_t generation = 0;
    if (read_reference(text.substr(0, end), index, number, generation)) return true;
    return !scan_regular_token(text, index, end).empty();
}

}  // namespace

bool is_pdf_delimiter(uint8_t byte) { return kByteClasses[byte] == kDelimiterByte; }

size_t regular_token_end(std::string_view text, size_t index) {
    while (index < text.size() && !is_token_end(byte_at(text, index))) ++index;
    return index;
}

size_t skip_space_and_comments(std::string_view text, size_t index, size_t end) {
    end = clamp_end(text, end);
    while (index < end) {
        const uint8_t b = byte_at(text, index);
        if (kByteClasses[b] == kSpaceByte) {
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

CorDictionaryWalk start_dictionary_walk(std::string_view text) {
    CorDictionaryWalk walk = start_dictionary_walk_at_start(text);
    if (walk.state == CorDictionaryWalkState::reading) return walk;
    const size_t open = text.find("<<");
    if (open != std::string_view::npos) {
        walk.index = open + 2;
        walk.state = CorDictionaryWalkState::reading;
    }
    return walk;
}

CorDictionaryWalk start_dictionary_walk_at_start(std::string_view text) {
    CorDictionaryWalk walk;
    walk.text = text;
    const size_t index = skip_space_and_comments(text, 0, text.size());
    if (starts_two(text, index, text.size(), '<', '<')) {
        walk.index = index + 2;
        walk.state = CorDictionaryWalkState::reading;
    }
    return walk;
}

bool next_dictionary_entry(CorDictionaryWalk& walk, CorDictionaryEntry& entry) {
    const std::string_view text = walk.text;
    const size_t end = text.size();
    while (walk.state == CorDictionaryWalkState::reading) {
        size_t index = skip_space_and_comments(text, walk.index, end);
        if (index >= end) {
            walk.index = end;
            walk.state = CorDictionaryWalkState::cut;
            return false;
        }
        if (starts_two(text, index, end, '>', '>')) {
            walk.index = index + 2;
            walk.state = CorDictionaryWalkState::closed;
            return false;
        }
        if (text[index] != '/') {
            // A stray value where a key belongs is stepped over (values sit one level inside
            // the dictionary), and so is a byte that starts no value, as lenient readers do.
            walk.stray = true;
            const size_t start = index;
            if (!skip_value_at_depth(text, index, end, 1)) {
                if (index != start || index >= end) {
                    walk.index = index;
                    walk.state = CorDictionaryWalkState::cut;
                    return false;
                }
                ++index;
            }
            walk.index = index;
            continue;
        }
        const size_t key_begin = index++;
        while (index < end && !is_token_end(byte_at(text, index))) ++index;
        if (index == key_begin + 1) {
            walk.stray = true;
            walk.index = index;  // a lone "/" names nothing; what follows it is a stray value
            continue;
        }
        const size_t value_begin = skip_space_and_comments(text, index, end);
        entry.key = text.substr(key_begin + 1, index - key_begin - 1);
        entry.key_begin = key_begin;
        entry.value_begin = value_begin;
        entry.value_end = value_begin;
        if (starts_two(text, value_begin, end, '>', '>')) {
            walk.index = value_begin + 2;
            walk.state = CorDictionaryWalkState::closed;
            walk.stray = true;  // a key with no value
            return true;
        }
        index = value_begin;
        if (skip_value_at_depth(text, index, end, 1)) {
            entry.value_end = index;
            walk.index = index;
            // An array that the dictionary's end closed: not every reader takes it so.
            if (text[value_begin] == '[' && text[index - 1] != ']') {
                walk.stray = true;
                while (entry.value_end > value_begin && is_pdf_whitespace(byte_at(text, entry.value_end - 1))) {
                    --entry.value_end;
                }
            }
            return true;
        }
        if (index >= end) {
            // The text ends inside the value (a dictionary cut short): the value runs to the end.
            walk.index = end;
            walk.state = CorDictionaryWalkState::cut;
            if (value_begin >= end) return false;
            entry.value_end = end;
            return true;
        }
        if (index != value_begin) {
            walk.index = index;
            walk.state = CorDictionaryWalkState::cut;
            return false;
        }
        // A byte that starts no value: the key has none, and the walk goes on after the byte.
        walk.stray = true;
        walk.index = value_begin + 1;
    }
    return false;
}

bool append_dictionary_entries(std::string& text, CorDictionaryWalk walk, std::string_view entries) {
    CorDictionaryEntry entry;
    bool last_key_without_value = false;
    while (next_dictionary_entry(walk, entry)) last_key_without_value = entry.value_end == entry.value_begin;
    if (walk.state != CorDictionaryWalkState::closed) return false;
    const size_t close = static_cast<size_t>(walk.text.data() - text.data()) + walk.index - 2;
    std::string added = last_key_without_value ? " null" : "";
    added.append(entries);
    text.insert(close, added);
    return true;
}

bool key_names(std::string_view written, std::string_view wanted) {
    if (written.find('#') == std::string_view::npos) return written == wanted;
    size_t read = 0;
    size_t matched = 0;
    while (read < written.size()) {
        uint8_t byte = byte_at(written, read);
        if (byte == '#' && read + 2 < written.size()) {
            const int high = hex_digit_value(byte_at(written, read + 1));
            const int low = hex_digit_value(byte_at(written, read + 2));
            if (high >= 0 && low >= 0) {
                byte = static_cast<uint8_t>(high * 16 + low);
                read += 2;
            }
        }
        ++read;
        if (matched >= wanted.size() || byte_at(wanted, matched) != byte) return false;
        ++matched;
    }
    return matched == wanted.size();
}

std::map<std::string, std::string> parse_dict_entries(std::string_view text) {
    std::map<std::string, std::string> entries;
    CorDictionaryWalk walk = start_dictionary_walk(text);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        entries.insert_or_assign(std::string(entry.key),
                                 trim_whitespace(text.substr(entry.value_begin, entry.value_end - entry.value_begin)));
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
