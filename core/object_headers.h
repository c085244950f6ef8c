// Object headers ("N G obj"): the one reader of a header at a known offset, and the one scan of a
// file for every header in it. The object reader, the repair of damaged cross-reference data and
// the writers (which look for every version of an object they supersede) all use these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/document.h"

namespace CorExtract {

// "obj" must start within this many bytes after the offset of a header: cross-reference
// offsets of real files point at the number or at white space just before it.
inline constexpr size_t kHeaderSearchWindow = 128;

// Position of the "obj" keyword of a header at `offset`, as the object reader finds it (the first
// "obj" within the window), or npos.
size_t find_header_keyword(std::string_view bytes, size_t offset);
// The header "N G obj" at `offset` (white space allowed before it): its number and generation.
bool read_header_at(std::string_view bytes, uint64_t offset, int32_t& number, int32_t& generation);
// Whether a header naming object `number` is at `offset`.
bool header_names(std::string_view bytes, uint64_t offset, int32_t number);

// One header found by a scan of the whole file.
struct CorObjectHeader {
    int32_t number = 0;
    size_t offset = 0;        // the first digit of N
    size_t line_start = 0;     // where the white space before N starts (its line's start when starts_line)
    bool starts_line = false;  // only white space lies between N and the start of its line
};

// Every header in the bytes, in file order: digits N, white space, digits G, white space, and an
// "obj" that ends there (white space, a delimiter or the end of the file follows); what precedes
// N is the start of the file, white space or a delimiter. N above 0 and G at least 0, read
// modulo 2^32 as every number of a file is. Versions of an object written after another object
// on the same line ("endobj 5 0 obj") are found too.
std::vector<CorObjectHeader> find_object_headers(std::string_view bytes);

// The headers that begin their line, the last one in the file winning for each number, at their
// line start: where repairing readers look for objects. A header inside another object's line
// is too likely to be that object's data to be taken for a definition.
CorXrefMap scan_object_headers(const CorPdfDocument& document);

}  // namespace CorExtract
