/*
 * Reads one object header at a known offset and scans a whole file for headers. The header reader
 * searches a bounded window for "obj" and parses only the bytes up to it. The scan keeps headers
 * that start their line and records for each number where read_header_at would find it.
 */
#include "core/object_headers.h"

#include "core/keyword_search.h"
#include "core/object_text.h"

namespace CorExtract {

size_t find_header_keyword(std::string_view bytes, size_t offset) {
    // The + 3 lets an "obj" that starts at the window's last position still fit whole.
    return find_within(bytes, "obj", offset, offset + kHeaderSearchWindow + 3);
}

bool read_header_at(std::string_view bytes, uint64_t offset, int32_t& number, int32_t& generation) {
    if (offset >= bytes.size()) return false;
    const size_t start = static_cast<size_t>(offset);
    const size_t keyword = find_header_keyword(bytes, start);
    // Cutting the text just past "obj" keeps the parse to the header alone.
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
    CorObjectHeader header;
    for (size_t from = 0; CorSyntax::next_object_header(bytes, from, header);) headers.push_back(header);
    return headers;
}

CorXrefMap scan_object_headers(const CorPdfDocument& document) {
    CorXrefMap headers;
    const std::string_view bytes = document_bytes(document);
    CorObjectHeader header;
    for (size_t from = 0; CorSyntax::next_object_header(bytes, from, header);) {
        if (!header.starts_line) continue;
        // The line start is stored only when read_header_at, starting from there, would still
        // reach "obj"; otherwise the offset of N is stored.
        const bool line_start_reaches = header.keyword - header.line_start <= kHeaderSearchWindow;
        // insert_or_assign lets a later header of the same number replace an earlier one.
        headers.insert_or_assign(header.number, line_start_reaches ? header.line_start : header.offset);
    }
    return headers;
}

}  // namespace CorExtract
