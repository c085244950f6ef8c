// Object headers ("N G obj"): the one reader of a header at a known offset, and the one scan of a
// file for every header in it. The object reader, the repair of damaged cross-reference data and
// the writers (which look for every version of an object they supersede) all use these. What
// counts as a header in a scan is the rule of pdf_syntax/object_header_scan.h, which the MuPDF
// layer's repair reads too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "pdf_syntax/object_header_scan.h"

namespace CorExtract {

// "obj" must start within this many bytes after the offset of a header: cross-reference
// offsets of real files point at the number or at white space just before it. Every header a
// scan finds fits in it.
inline constexpr size_t kHeaderSearchWindow = CorSyntax::kHeaderSearchWindow;

// Position of the "obj" keyword of a header at `offset`, as the object reader finds it (the first
// "obj" within the window), or npos.
size_t find_header_keyword(std::string_view bytes, size_t offset);
// The header "N G obj" at `offset` (white space allowed before it): its number and generation.
bool read_header_at(std::string_view bytes, uint64_t offset, int32_t& number, int32_t& generation);
// Whether a header naming object `number` is at `offset`.
bool header_names(std::string_view bytes, uint64_t offset, int32_t number);

// One header found by a scan of the whole file (its number, generation, first digit, "obj",
// and whether it begins its line).
using CorObjectHeader = CorSyntax::ObjectHeader;

// Every header in the bytes, in file order, as CorSyntax::next_object_header finds them.
// Versions of an object written after another object on the same line ("endobj 5 0 obj") are
// found too.
std::vector<CorObjectHeader> find_object_headers(std::string_view bytes);

// The headers that begin their line, the last one in the file winning for each number, at their
// line start (or at N, where the indentation is so long that the reader's window from the line
// start would not reach "obj"): where repairing readers look for objects. A header inside
// another object's line is too likely to be that object's data to be taken for a definition.
CorXrefMap scan_object_headers(const CorPdfDocument& document);

}  // namespace CorExtract
