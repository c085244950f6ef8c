#include "edit/write/offset_convention.h"

#include "core/object_headers.h"
#include "core/object_text.h"
#include "core/xref.h"

namespace CorExtract {

namespace {

constexpr std::string_view kXref = "xref";

// Whether a cross-reference section starts at `position`: a table's "xref" keyword, or the header
// of an object (a cross-reference stream), white space allowed before either.
bool section_at(std::string_view bytes, uint64_t position) {
    if (position >= bytes.size()) return false;
    const size_t start = skip_text_whitespace(bytes, static_cast<size_t>(position));
    if (bytes.substr(start).starts_with(kXref)) return true;
    int32_t number = 0;
    int32_t generation = 0;
    return read_header_at(bytes, position, number, generation);
}

// Whether a section starts at `position` itself, not after white space.
bool section_starts_at(std::string_view bytes, uint64_t position) {
    return position < bytes.size() && skip_text_whitespace(bytes, static_cast<size_t>(position)) == position &&
           section_at(bytes, position);
}

}  // namespace

uint64_t update_offset_base(const CorPdfDocument& document) {
    const std::string_view bytes = document_bytes(document);
    const size_t header = find_header_offset(bytes);
    if (header == 0) return 0;
    const int64_t startxref = document.startxref_offset >= 0 ? document.startxref_offset : find_startxref(bytes).offset;
    if (startxref < 0) return header;
    const auto offset = static_cast<uint64_t>(startxref);
    // One byte before the header: counted from the start of the file, "startxref" names the line
    // end before a section counted from the header, and the section is found there too, white
    // space skipped. The readers that find the header count from it, and so does the update.
    if (!section_starts_at(bytes, offset) && section_starts_at(bytes, offset + header)) return header;
    // The reader counted the sections it linked to from where they count (a file it had to
    // repair keeps none, and its last "startxref" is read again).
    if (document.startxref_offset >= 0) return document.xref_offset_base;
    return section_at(bytes, offset) && !section_at(bytes, offset + header) ? 0 : header;
}

}  // namespace CorExtract
