#include "pdf_syntax/object_header_scan.h"

namespace CorSyntax {

namespace {

constexpr std::string_view kKeyword = "obj";

uint8_t byte_at(std::string_view bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

// The byte classes as function objects, which the run readers below inline.
constexpr auto is_digit = [](uint8_t byte) { return byte >= '0' && byte <= '9'; };

// PDF white space: NUL, TAB, LF, FF, CR and SPACE.
constexpr auto is_white_space = [](uint8_t byte) {
    return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
};

constexpr auto is_delimiter = [](uint8_t byte) {
    return byte == '(' || byte == ')' || byte == '<' || byte == '>' || byte == '[' || byte == ']' || byte == '{' ||
           byte == '}' || byte == '/' || byte == '%';
};

// The white space allowed between the parts of a header.
constexpr auto is_gap = [](uint8_t byte) { return byte != 0 && is_white_space(byte); };

// The white space that may stand between a line's start and a header beginning that line.
constexpr auto is_indentation = [](uint8_t byte) { return byte == ' ' || byte == '\t' || byte == '\f'; };

// Start of the run of bytes that pass `test` and end at `end`, looking back no further than
// `lowest`. Every byte tested counts one step.
template <typename Test>
size_t run_start(std::string_view bytes, size_t end, size_t lowest, Test test, size_t& steps) {
    const size_t from = end;
    while (end > lowest && test(byte_at(bytes, end - 1))) --end;
    steps += from - end + 1;
    return end;
}

// The value of a run of digits, held at `limit + 1` once it passes `limit`.
int64_t bounded_value(std::string_view digits, int64_t limit) {
    int64_t value = 0;
    for (const char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > limit) return limit + 1;
    }
    return value;
}

// Reads the header whose "obj" stands at `keyword` backwards: the gap, G, the gap, N. Every byte
// read is white space or a digit lying before this keyword and after any earlier one, and no
// more than the window is read, so each keyword costs at most the window.
bool read_header_ending_at(std::string_view bytes, size_t keyword, ObjectHeader& header, size_t& steps) {
    const size_t after = keyword + kKeyword.size();
    if (after < bytes.size() && !is_white_space(byte_at(bytes, after)) && !is_delimiter(byte_at(bytes, after)))
        return false;  // "objx", "obj5": another token
    const size_t lowest = keyword > kHeaderSearchWindow ? keyword - kHeaderSearchWindow : 0;
    const size_t generation_end = run_start(bytes, keyword, lowest, is_gap, steps);
    if (generation_end == keyword) return false;
    const size_t generation_begin = run_start(bytes, generation_end, lowest, is_digit, steps);
    if (generation_begin == generation_end) return false;
    const size_t number_end = run_start(bytes, generation_begin, lowest, is_gap, steps);
    if (number_end == generation_begin) return false;
    const size_t number_begin = run_start(bytes, number_end, lowest, is_digit, steps);
    if (number_begin == number_end) return false;
    // A digit before N (a number running on past the window) or any other byte that is neither
    // white space nor a delimiter makes N the tail of another token.
    if (number_begin > 0 && !is_white_space(byte_at(bytes, number_begin - 1)) &&
        !is_delimiter(byte_at(bytes, number_begin - 1))) {
        return false;
    }
    const int64_t number =
        bounded_value(bytes.substr(number_begin, number_end - number_begin), kMaxHeaderObjectNumber);
    const int64_t generation =
        bounded_value(bytes.substr(generation_begin, generation_end - generation_begin), kMaxHeaderGeneration);
    if (number < 1 || number > kMaxHeaderObjectNumber || generation > kMaxHeaderGeneration) return false;
    header.number = static_cast<int32_t>(number);
    header.generation = static_cast<int32_t>(generation);
    header.offset = number_begin;
    header.keyword = keyword;
    // Only the indentation just before N is read back: it is white space before this header
    // only, which keeps the scan linear on a file of one long line.
    header.line_start = run_start(bytes, number_begin, 0, is_indentation, steps);
    header.starts_line = header.line_start == 0 || bytes[header.line_start - 1] == '\r' ||
                         bytes[header.line_start - 1] == '\n';
    return true;
}

}  // namespace

bool next_object_header(std::string_view bytes, size_t& from, ObjectHeader& header, size_t& steps) {
    while (from < bytes.size()) {
        const size_t keyword = bytes.find(kKeyword, from);
        if (keyword == std::string_view::npos) {
            steps += bytes.size() - from;
            from = bytes.size();
            return false;
        }
        steps += keyword + kKeyword.size() - from;
        from = keyword + kKeyword.size();
        if (read_header_ending_at(bytes, keyword, header, steps)) return true;
    }
    return false;
}

bool next_object_header(std::string_view bytes, size_t& from, ObjectHeader& header) {
    size_t steps = 0;
    return next_object_header(bytes, from, header, steps);
}

}  // namespace CorSyntax
