/*
 * Writes objects and cross-reference sections as bytes. append_xref_table and append_xref_stream
 * both take rows already sorted by number. They shift type-1 offsets by trailer.offset_base
 * through counted_from, cut the rows into subsections of consecutive numbers with run_end, and end
 * with the entries from trailer_links and a startxref tail that points at the section's own start.
 * The stream variant packs each row into big-endian fields of the narrowest width that fits,
 * deflates them, and writes itself through append_stream_object, indexing its own object. Both
 * append_stream_object overloads share one template, so a byte vector and a string receive
 * identical bytes.
 */
#include "edit/write/serialisation.h"

#include <algorithm>
#include <cstdio>

#include "edit/write/deflate.h"

namespace CorExtract {

namespace {

// The widest generation a table entry holds (five digits).
constexpr uint64_t kMaxTableGeneration = 99999;
// The generation of the free head of the list, object 0.
constexpr uint64_t kFreeHeadGeneration = 65535;

void append(std::vector<uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

bool ends_with_line_break(std::string_view text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// The rows [first, end) of the run of consecutive numbers that starts at `first`.
size_t run_end(const std::vector<CorXrefRow>& rows, size_t first) {
    // Needs first < rows.size(). For numbers 4 5 6 9 and first 0, last stops at 3; the next call,
    // from 3, returns 4.
    size_t last = first + 1;
    while (last < rows.size() && rows[last].number == rows[last - 1].number + 1) ++last;
    return last;
}

// The entries every trailer carries after /Size (and, in a stream, its /W and /Index).
std::string trailer_links(const CorSectionTrailer& trailer) {
    // /Prev is written only for a linked section, so a complete one carries none; `carried` goes
    // in verbatim, so each of its entries must begin with a space.
    std::string text = " /Root " + std::to_string(trailer.root) + " " + std::to_string(trailer.root_generation) + " R";
    if (trailer.previous >= 0) text += " /Prev " + std::to_string(trailer.previous);
    text += trailer.carried;
    return text;
}

std::string startxref_tail(uint64_t section_offset) {
    // The offset after "startxref" is already less offset_base, so it counts the same way as the
    // row offsets.
    return "startxref\n" + std::to_string(section_offset) + "\n%%EOF\n";
}

// Bytes a big-endian field needs for the value (at least `minimum`).
int field_width(uint64_t value, int minimum) {
    // For 70000 (0x11170), 70000 >> 8 and 70000 >> 16 are nonzero and 70000 >> 24 is 0, so the
    // width is 3. The cap of 8 stops the loop before a shift by 64.
    int width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) ++width;
    return std::max(width, minimum);
}

void append_field(std::vector<uint8_t>& data, uint64_t value, int width) {
    // Most significant byte first; bytes above `width` are dropped, so `width` must come from
    // field_width over the largest value.
    for (int byte = width - 1; byte >= 0; --byte) data.push_back(static_cast<uint8_t>(value >> (8 * byte)));
}

// The rows with the positions of type 1 counted from the base; those before it (bytes ahead of
// the header taken for objects) are left out.
std::vector<CorXrefRow> counted_from(std::vector<CorXrefRow> rows, uint64_t base) {
    // Rows before the base are erased rather than shifted, since the unsigned subtraction would
    // wrap. With base 100, a row at 150 is written as 50 and a row at 40 is dropped; rows of types
    // 0 and 2 are untouched.
    if (base == 0) return rows;
    std::erase_if(rows, [base](const CorXrefRow& row) { return row.type == 1 && row.field2 < base; });
    for (CorXrefRow& row : rows) {
        if (row.type == 1) row.field2 -= base;
    }
    return rows;
}

}  // namespace

void append_xref_table(std::vector<uint8_t>& out, const std::vector<CorXrefRow>& file_rows,
                       const CorSectionTrailer& trailer) {
    // min keeps the subtraction from wrapping when `out` is shorter than the base.
    const uint64_t section_offset = out.size() - std::min<uint64_t>(trailer.offset_base, out.size());
    const std::vector<CorXrefRow> rows = counted_from(file_rows, trailer.offset_base);
    const bool complete = trailer.previous < 0;
    std::string text = "xref\n";
    // Only a complete section lists object 0; a linked one leaves it to the sections that /Prev
    // reaches.
    if (complete) text += "0 1\n0000000000 65535 f \n";
    char line[32];
    for (size_t first = 0; first < rows.size();) {
        const size_t last = run_end(rows, first);
        text += std::to_string(rows[first].number) + " " + std::to_string(last - first) + "\n";
        for (size_t i = first; i < last; ++i) {
            // Each entry is 20 bytes: a ten-digit offset, a five-digit generation (clamped so %05d
            // never widens), "n", a space and a line feed.
            std::snprintf(line, sizeof line, "%010llu %05d n \n", static_cast<unsigned long long>(rows[i].field2),
                          static_cast<int>(std::min(rows[i].field3, kMaxTableGeneration)));
            text += line;
        }
        first = last;
    }
    // A complete section lists object 0, so its /Size is at least 1.
    const int64_t size = std::max<int64_t>(trailer.size, complete ? 1 : 0);
    text += "trailer\n<< /Size " + std::to_string(size) + trailer_links(trailer) + " >>\n" + startxref_tail(section_offset);
    append(out, text);
}

void append_xref_stream(std::vector<uint8_t>& out, std::vector<CorXrefRow> file_rows, const CorSectionTrailer& trailer) {
    const uint64_t section_offset = out.size() - std::min<uint64_t>(trailer.offset_base, out.size());
    std::vector<CorXrefRow> rows = counted_from(std::move(file_rows), trailer.offset_base);
    // The stream takes number trailer.size itself, which is why its /Size is own_number + 1.
    const int32_t own_number = static_cast<int32_t>(std::max<int64_t>(trailer.size, 1));
    rows.push_back({own_number, 1, section_offset, 0});
    if (trailer.previous < 0) rows.push_back({0, 0, 0, kFreeHeadGeneration});
    // stable_sort slots the stream's own row and the free head into place and keeps repeated
    // numbers in their given order. Rows 3 and 4 with size 5 become 3 4 5, one subsection "3 3".
    std::stable_sort(rows.begin(), rows.end(), [](const CorXrefRow& a, const CorXrefRow& b) { return a.number < b.number; });
    uint64_t widest2 = 0;
    uint64_t widest3 = 0;
    for (const CorXrefRow& row : rows) {
        widest2 = std::max(widest2, row.field2);
        widest3 = std::max(widest3, row.field3);
    }
    // The minimum widths hold even when smaller would do: an offset of 300 still takes 4 bytes and
    // a generation of 0 still takes 2.
    const int width2 = field_width(widest2, 4);
    const int width3 = field_width(widest3, 2);
    std::vector<uint8_t> data;
    data.reserve(rows.size() * static_cast<size_t>(1 + width2 + width3));
    std::string index;
    for (size_t first = 0; first < rows.size();) {
        const size_t last = run_end(rows, first);
        // Pairs are separated by single spaces, e.g. "0 1 3 3" for object 0 and objects 3 to 5.
        index += (index.empty() ? "" : " ") + std::to_string(rows[first].number) + " " + std::to_string(last - first);
        for (size_t i = first; i < last; ++i) {
            append_field(data, static_cast<uint64_t>(rows[i].type), 1);
            append_field(data, rows[i].field2, width2);
            append_field(data, rows[i].field3, width3);
        }
        first = last;
    }
    const std::vector<uint8_t> packed = deflate_bytes(data);
    const std::string dictionary = "<< /Type /XRef /Size " + std::to_string(own_number + 1) + " /W [1 " +
                                   std::to_string(width2) + " " + std::to_string(width3) + "] /Index [" + index + "]" +
                                   trailer_links(trailer) + " /Filter /FlateDecode /Length " +
                                   std::to_string(packed.size()) + " >>";
    // /Length counts only the deflated bytes; the line feed that CorDataEnd::line_feed adds after
    // them is not counted.
    append_stream_object(out, own_number, 0, dictionary, packed, CorDataEnd::line_feed);
    append(out, startxref_tail(section_offset));
}

namespace {

template <typename Output>
void write_stream_object(Output& out, int32_t number, int32_t generation, std::string_view dictionary,
                         std::span<const uint8_t> data, CorDataEnd end) {
    const std::string header = std::to_string(number) + " " + std::to_string(generation) + " obj\n";
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), dictionary.begin(), dictionary.end());
    // Without this line feed, "stream" would share a line with the dictionary's closing ">>".
    if (!ends_with_line_break(dictionary)) out.push_back('\n');
    constexpr std::string_view kStream = "stream\n";
    out.insert(out.end(), kStream.begin(), kStream.end());
    out.insert(out.end(), data.begin(), data.end());
    const std::string_view data_text(reinterpret_cast<const char*>(data.data()), data.size());
    // Text data that already ends with a line break gets nothing more; every other case gets one
    // line feed, so "endstream" always starts its own line.
    if (end == CorDataEnd::line_feed || !ends_with_line_break(data_text)) out.push_back('\n');
    constexpr std::string_view kEnd = "endstream\nendobj\n";
    out.insert(out.end(), kEnd.begin(), kEnd.end());
}

}  // namespace

void append_stream_object(std::vector<uint8_t>& out, int32_t number, int32_t generation, std::string_view dictionary,
                          std::span<const uint8_t> data, CorDataEnd end) {
    write_stream_object(out, number, generation, dictionary, data, end);
}

void append_stream_object(std::string& out, int32_t number, int32_t generation, std::string_view dictionary,
                          std::span<const uint8_t> data, CorDataEnd end) {
    write_stream_object(out, number, generation, dictionary, data, end);
}

void append_object_text(std::vector<uint8_t>& out, std::string_view text) {
    append(out, text);
    // Empty text adds nothing, not even a line feed.
    if (!text.empty() && text.back() != '\n') out.push_back('\n');
}

}  // namespace CorExtract
