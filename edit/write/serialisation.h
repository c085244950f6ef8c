// The serialisation every engine writer shares: objects appended to an output (or composed as
// text for a later update), and the cross-reference section that indexes them, written as a classic table or as a
// cross-reference stream, linked to the file's newest section (/Prev) or complete on its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// One entry of a cross-reference section.
struct CorXrefRow {
    int32_t number = 0;
    int type = 1;         // 0: free; 1: at an offset; 2: in an object stream
    uint64_t field2 = 0;  // the offset, or the object stream's number
    uint64_t field3 = 0;  // the generation, or the index in the object stream
};

// The trailer entries of a section. previous < 0 makes the section complete: it indexes every
// object and starts with the head of the free list, object 0.
struct CorSectionTrailer {
    int64_t size = 0;
    int32_t root = 0;
    int32_t root_generation = 0;
    int32_t previous = -1;
    std::string_view carried;  // further entries, each after a space
    // The position in `out` that the section's offsets and "startxref" count from: the file's
    // header when bytes stand before it (see offset_convention.h), else 0.
    uint64_t offset_base = 0;
};

// Appends the section and its trailer, "startxref" and "%%EOF" to `out`; the section starts at
// out.size(). Rows of type 1 give positions in `out`, written less trailer.offset_base (a row
// before that base cannot be written and is left out). `rows` are in ascending number order (a number listed twice is written twice, each
// in its own subsection); one subsection per run of consecutive numbers. A table lists only rows
// of type 1. A cross-reference stream indexes itself under trailer.size (at least 1) and the
// free head object 0; its /Size is one above its own number.
void append_xref_table(std::vector<uint8_t>& out, const std::vector<CorXrefRow>& rows, const CorSectionTrailer& trailer);
void append_xref_stream(std::vector<uint8_t>& out, std::vector<CorXrefRow> rows, const CorSectionTrailer& trailer);

// What ends a stream's data before "endstream". Binary data (compressed, a font program) always
// gets a line feed of its own, which /Length does not count: a reader that finds the data's end
// by searching for "endstream" drops the line break before it, which must not be a byte of the
// data. Content written as text needs none when it already ends with a line break.
enum class CorDataEnd { line_break_if_missing, line_feed };

// "N G obj", the dictionary, "stream", the data, "endstream" and "endobj", each keyword on a line
// of its own (no line feed is added after a dictionary that ends with a line break). The
// dictionary's /Length is the caller's. Into an output file, or into an object's text.
void append_stream_object(std::vector<uint8_t>& out, int32_t number, int32_t generation, std::string_view dictionary,
                          std::span<const uint8_t> data, CorDataEnd end);
void append_stream_object(std::string& out, int32_t number, int32_t generation, std::string_view dictionary,
                          std::span<const uint8_t> data, CorDataEnd end);
// A complete indirect object as text, followed by a line feed when it does not end with one.
void append_object_text(std::vector<uint8_t>& out, std::string_view text);

}  // namespace CorExtract
