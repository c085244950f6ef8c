// Object headers ("N G obj") found in a file's bytes: the one rule for what counts as a header
// and where it stands, read alike by the engine (core/object_headers.h) and by the MuPDF layer's
// repair of a damaged index (fpdf_on_mupdf/xref_repair.cpp), so that both take the same copies
// of an object. Bytes in, records out: this library uses nothing but the C++ standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace CorSyntax {

// A header's "obj" starts at most this many bytes after the first digit of its number: the
// engine's object reader looks for "obj" within this window of an object's offset, so a longer
// header would be found by a scan and then not read. It also bounds the digits read per header.
inline constexpr size_t kHeaderSearchWindow = 128;
// The object numbers and generations a header may give. Larger values (and numbers past the
// 32-bit range, which some readers wrap onto small ones) are damage: qpdf and pdftotext take
// no object from such a header.
inline constexpr int64_t kMaxHeaderObjectNumber = 2147483647;
inline constexpr int64_t kMaxHeaderGeneration = 65535;

// One header found in the bytes.
struct ObjectHeader {
    int32_t number = 0;
    int32_t generation = 0;
    size_t offset = 0;          // the first digit of N
    size_t keyword = 0;         // the "o" of "obj"
    size_t line_start = 0;      // where the spaces, tabs and form feeds just before N start
    bool starts_line = false;   // they start at the start of the bytes or after a CR or LF
};

// What counts as a header: decimal digits N, white space, decimal digits G, white space and the
// keyword "obj" ending there (white space, a delimiter or the end of the bytes follows it); N
// comes after the start of the bytes, white space or a delimiter, so "x5 0 obj" and "+5 0 obj"
// are none. The white space between the parts is spaces, tabs, form feeds, CRs and LFs, not NUL
// (the engine's header reader ends its text at a NUL; pdftotext takes no such header either).
// N is 1 to kMaxHeaderObjectNumber and G 0 to kMaxHeaderGeneration by value, leading zeros
// allowed, and the header lies within kHeaderSearchWindow. A header written after other text
// on its line ("endobj 5 0 obj") is found, with starts_line false.
//
// Finds the first header whose "obj" starts at or after `from` and moves `from` past that
// "obj"; false at the end of the bytes. Calling it again from there finds every header in file
// order, in time linear in the size of the bytes.
bool next_object_header(std::string_view bytes, size_t& from, ObjectHeader& header);
// The same, adding to `steps` the bytes it looked at (each byte it passed looking for "obj", and
// each it read back from one): what the scan costs.
bool next_object_header(std::string_view bytes, size_t& from, ObjectHeader& header, size_t& steps);

}  // namespace CorSyntax
