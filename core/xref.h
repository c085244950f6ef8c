// Cross-reference loading: classic tables, cross-reference streams, hybrid files and chains
// of incremental updates, with a repair scan when nothing usable is found. What it learns of the
// newest revision (its trailer, the "startxref" offset, the catalog) is kept on the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/object_headers.h"
#include "core/objects.h"

namespace CorExtract {

void load_xref(CorPdfDocument& document);
// The highest object number in use: of the objects the cross-reference data and object streams
// give, the pages, the catalog and the object headers in the file, and below the newest
// trailer's /Size (numbers up to 8,388,607 from the last two). New objects are numbered above it.
int32_t compute_max_object_number(CorPdfDocument& document);

// A "startxref" keyword and the offset its number gives (-1 when no number >= 0 follows it).
struct CorStartxref {
    size_t keyword = std::string_view::npos;
    int64_t offset = -1;
};
// The last "startxref" keyword of the bytes, whatever follows it; keyword npos when there is none.
CorStartxref find_startxref(std::string_view bytes);
// The offset given by the last "startxref" that starts before `end` and is followed by a usable
// number; -1 when there is none. Damaged files end with a keyword whose number is gone.
int32_t find_last_startxref(std::string_view bytes, size_t end = std::string_view::npos);

// The file's last "trailer" keyword and the dictionary after it (empty when none follows):
// where a file whose cross-reference data cannot be followed still names its catalog.
struct CorTrailerKeyword {
    size_t keyword = std::string_view::npos;
    std::string dictionary;
};
// The last one that stands outside every object's spans (see find_object_spans): a stream whose
// data holds "trailer <<", or a string that does, names no catalog.
CorTrailerKeyword find_last_trailer(std::string_view bytes, const CorObjectSpans& spans);

// A "startxref" keyword counts only when it starts within this many bytes of the end of the
// file, where other readers look for it: one further from the end belongs to a revision that the
// file goes on past (a file cut off in the middle of an update, or of a linearized file's main
// part, or with data appended), which those readers rebuild from the objects instead.
inline constexpr size_t kStartxrefTailBytes = 1024;

// A trailer /Size above this is damage rather than numbers in use: MuPDF refuses a trailer that
// counts more objects, so numbering new objects up to it would make an update unreadable there.
inline constexpr int32_t kMaxTrailerSize = 8388608;

// The header ("%PDF-") is looked for within this many bytes of the file's start. Bytes before it
// (a byte-order mark, a mail or web server's preamble) are not part of the file: readers that
// find the header there count every cross-reference offset and "startxref" from it.
inline constexpr size_t kHeaderSearchBytes = 1024;

// Where "%PDF-" starts within the first kHeaderSearchBytes; 0 when it is not there.
size_t find_header_offset(std::string_view bytes);

}  // namespace CorExtract
