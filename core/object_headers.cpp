#include "core/object_headers.h"

#include "core/dictionary_tokenizer.h"
#include "core/keyword_search.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

uint8_t byte_at(std::string_view bytes, size_t index) { return static_cast<uint8_t>(bytes[index]); }

// Start of the run of bytes that satisfy `test` and end at `end`.
template <typename Test>
size_t run_start(std::string_view bytes, size_t end, Test test) {
    while (end > 0 && test(byte_at(bytes, end - 1))) --end;
    return end;
}

// The digits read modulo 2^32, as parse_int reads them.
int32_t wrapped_value(std::string_view digits) {
    uint32_t value = 0;
    for (const char digit : digits) value = value * 10 + static_cast<uint32_t>(digit - '0');
    return static_cast<int32_t>(value);
}

}  // namespace

size_t find_header_keyword(std::string_view bytes, size_t offset) {
    return find_within(bytes, "obj", offset, offset + kHeaderSearchWindow + 3);
}

bool read_header_at(std::string_view bytes, uint64_t offset, int32_t& number, int32_t& generation) {
    if (offset >= bytes.size()) return false;
    const size_t start = static_cast<size_t>(offset);
    const size_t keyword = find_header_keyword(bytes, start);
    return keyword != std::string_view::npos &&
           parse_obj_header(bytes.substr(start, keyword + 3 - start), number, generation);
}

bool header_names(std::string_view bytes, uint64_t offset, int32_t number) {
    int32_t found = 0;
    int32_t generation = 0;
    return read_header_at(bytes, offset, found, generation) && found == number;
}

std::vector<CorObjectHeader> find_object_headers(std::string_view bytes) {
    std::vector<CorObjectHeader> headers;
    const auto space = [](uint8_t byte) { return is_pdf_whitespace(byte); };
    const auto digit = [](uint8_t byte) { return is_digit(byte); };
    // Each "obj" is read backwards: its gap, G, the gap before G, N. Every run of bytes takes one
    // place in the header of the one "obj" it precedes, so the scan stays linear in the file
    // size however long the runs are.
    for (size_t keyword = bytes.find("obj"); keyword != std::string_view::npos; keyword = bytes.find("obj", keyword + 1)) {
        // "obj" ends the keyword: "objx" and "endobj" are something else.
        if (keyword + 3 < bytes.size() && !is_pdf_whitespace(byte_at(bytes, keyword + 3)) &&
            !is_pdf_delimiter(byte_at(bytes, keyword + 3))) {
            continue;
        }
        const size_t generation_end = run_start(bytes, keyword, space);
        if (generation_end == keyword) continue;
        const size_t generation_begin = run_start(bytes, generation_end, digit);
        if (generation_begin == generation_end) continue;
        const size_t number_end = run_start(bytes, generation_begin, space);
        if (number_end == generation_begin) continue;
        const size_t number_begin = run_start(bytes, number_end, digit);
        if (number_begin == number_end) continue;
        if (number_begin > 0 && !is_pdf_whitespace(byte_at(bytes, number_begin - 1)) &&
            !is_pdf_delimiter(byte_at(bytes, number_begin - 1))) {
            continue;
        }
        const int32_t number = wrapped_value(bytes.substr(number_begin, number_end - number_begin));
        const int32_t generation = wrapped_value(bytes.substr(generation_begin, generation_end - generation_begin));
        if (number <= 0 || generation < 0) continue;
        CorObjectHeader header;
        header.number = number;
        header.offset = number_begin;
        // Only the white space just before N is read back, which keeps the scan linear on a
        // file of one long line.
        header.line_start = run_start(bytes, number_begin, [](uint8_t byte) {
            return is_pdf_whitespace(byte) && byte != '\r' && byte != '\n';
        });
        header.starts_line = header.line_start == 0 || bytes[header.line_start - 1] == '\r' ||
                             bytes[header.line_start - 1] == '\n';
        headers.push_back(header);
    }
    return headers;
}

CorXrefMap scan_object_headers(const CorPdfDocument& document) {
    CorXrefMap headers;
    for (const CorObjectHeader& header : find_object_headers(document_bytes(document))) {
        if (header.starts_line) headers.insert_or_assign(header.number, header.line_start);
    }
    return headers;
}

}  // namespace CorExtract
