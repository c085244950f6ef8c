/*
 * Assembles test PDF files as strings. The plain objects, plus one object stream when compressed
 * members exist, are written in number order while their byte offsets are recorded. A build method
 * then appends a classic xref table, a Flate cross-reference stream, or an update section linked
 * to a base file through /Prev. Offsets count from the start of the whole text, header or base
 * included.
 */
#include "tests/support/pdf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <stdexcept>

namespace CorTest {

namespace {

std::string object_text(int number, const std::string& body) {
    return std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

// Writes the header and every object, recording offsets; returns the object stream's members
// in order (number, index) so that a cross-reference stream can point at them.
std::string write_objects(const PdfBuilder& builder, std::map<int, size_t>& offsets, std::string out) {
    // Works on a copy so the object stream can sit among the plain objects; it replaces any plain
    // object with number object_stream_number.
    std::map<int, std::string> all = builder.objects;
    if (!builder.compressed.empty()) {
        // The head holds "number offset" pairs, with offsets counted within the body, and /First
        // is the head's length. For members 5 "<<>>" and 7 "[1]", the head is "5 0 7 5 " and
        // /First is 8.
        std::string head;
        std::string body;
        for (const auto& [number, text] : builder.compressed) {
            head += std::to_string(number) + " " + std::to_string(body.size()) + " ";
            body += text + "\n";
        }
        std::string data = head + body;
        std::string dict = "<< /Type /ObjStm /N " + std::to_string(builder.compressed.size()) + " /First " +
                           std::to_string(head.size()) + " /Length " + std::to_string(data.size()) + " >>";
        all[builder.object_stream_number] = dict + "\nstream\n" + data + "\nendstream";
    }
    for (const auto& [number, body] : all) {
        offsets[number] = out.size();
        out += object_text(number, body);
    }
    return out;
}

// Writes the low `width` bytes of value, most significant first: 0x1234 with width 4 gives 00 00
// 12 34.
void put_big_endian(std::string& out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void PdfBuilder::add(int number, std::string body) { objects[number] = std::move(body); }

void PdfBuilder::add_stream(int number, std::string dict_entries, std::string_view data) {
    objects[number] = "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                      std::string(data) + "\nendstream";
}

void PdfBuilder::add_compressed(int number, std::string body) { compressed[number] = std::move(body); }

std::string PdfBuilder::build_classic(std::string_view trailer_entries) const {
    std::map<int, size_t> offsets;
    std::string out = write_objects(*this, offsets, header);
    // Size is one past the highest written number. Any number without an offset gets a free row,
    // and that includes compressed members.
    int size = offsets.empty() ? 1 : offsets.rbegin()->first + 1;
    size_t xref_at = out.size();
    // Each row is exactly 20 bytes, as the classic table format requires.
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int number = 1; number < size; ++number) {
        char line[32];
        auto found = offsets.find(number);
        if (found == offsets.end()) {
            std::snprintf(line, sizeof line, "0000000000 00000 f \n");
        } else {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", found->second);
        }
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " " + std::string(trailer_entries) + " >>\nstartxref\n" +
           std::to_string(xref_at) + "\n%%EOF\n";
    return out;
}

std::string PdfBuilder::build_with_xref_stream(std::string_view trailer_entries, int xref_number) const {
    std::map<int, size_t> offsets;
    std::string out = write_objects(*this, offsets, header);
    int size = std::max(offsets.empty() ? 0 : offsets.rbegin()->first,
                        compressed.empty() ? 0 : compressed.rbegin()->first);
    size = std::max(size, xref_number) + 1;
    size_t xref_at = out.size();
    // The stream indexes itself, so its number raises /Size and gets a type 1 row.
    offsets[xref_number] = xref_at;
    // Every number below kDenseXrefRows has a row (free where no object is); a number past it
    // (one a test writes out of damage) gets a subsection of its own, so that the stream stays
    // small whatever number a test gives.
    constexpr int kDenseXrefRows = 1 << 16;
    std::string rows;
    std::string index = "0 " + std::to_string(std::min(size, kDenseXrefRows));
    // Rows follow /W [1 4 2]. Type 1 is an offset with generation 0, and type 0 marks a free
    // number. Type 2 is the object stream number plus the member's position in compressed, the
    // same map order write_objects used.
    auto put_row = [&](int number) {
        auto found = offsets.find(number);
        auto member = compressed.find(number);
        if (found != offsets.end()) {
            put_big_endian(rows, 1, 1);
            put_big_endian(rows, found->second, 4);
            put_big_endian(rows, 0, 2);
        } else if (member != compressed.end()) {
            put_big_endian(rows, 2, 1);
            put_big_endian(rows, static_cast<uint64_t>(object_stream_number), 4);
            put_big_endian(rows, static_cast<uint64_t>(std::distance(compressed.begin(), member)), 2);
        } else {
            put_big_endian(rows, 0, 1);
            put_big_endian(rows, 0, 4);
            put_big_endian(rows, 0, 2);
        }
    };
    for (int number = 0; number < std::min(size, kDenseXrefRows); ++number) put_row(number);
    std::set<int> sparse;
    for (const auto& entry : offsets) {
        if (entry.first >= kDenseXrefRows) sparse.insert(entry.first);
    }
    for (const auto& entry : compressed) {
        if (entry.first >= kDenseXrefRows) sparse.insert(entry.first);
    }
    // Objects up to 3 with xref_number 70000 give /Size 70001 and /Index [0 65536 70000 1].
    // Without such numbers, /Index is left out because its default [0 Size] already covers the
    // dense rows.
    for (int number : sparse) {
        index += " " + std::to_string(number) + " 1";
        put_row(number);
    }
    std::string data = deflate_bytes(rows);
    const std::string index_entry = sparse.empty() ? "" : "/Index [" + index + "] ";
    out += object_text(xref_number, "<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] " + index_entry +
                                        "/Filter /FlateDecode " +
                                        std::string(trailer_entries) + " /Length " + std::to_string(data.size()) +
                                        " >>\nstream\n" + data + "\nendstream");
    out += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return out;
}

std::string PdfBuilder::build_update_with_xref_stream(const std::string& base, std::string_view trailer_entries,
                                                      int xref_number) const {
    std::map<int, size_t> offsets;
    std::string out = write_objects(*this, offsets, base);
    // Takes the number after the base's last "startxref" (9 characters); std::stoll skips the
    // newline before it.
    const size_t previous = static_cast<size_t>(std::stoll(base.substr(base.rfind("startxref") + 9)));
    const size_t xref_at = out.size();
    offsets[xref_number] = xref_at;
    std::map<int, std::string> rows;  // by object number: this update's entries only
    for (const auto& [number, offset] : offsets) {
        std::string& row = rows[number];
        put_big_endian(row, 1, 1);
        put_big_endian(row, offset, 4);
        put_big_endian(row, 0, 2);
    }
    int index = 0;
    // Compressed members overwrite any offset row with the same number. Their index counts in map
    // order, which is the object stream's order.
    for (const auto& [number, text] : compressed) {
        std::string& row = rows[number];
        row.clear();
        put_big_endian(row, 2, 1);
        put_big_endian(row, static_cast<uint64_t>(object_stream_number), 4);
        put_big_endian(row, static_cast<uint64_t>(index++), 2);
    }
    std::string data;
    std::string subsections;
    // Each entry becomes its own one-object subsection in ascending order, so the section lists
    // only this update's objects.
    for (const auto& [number, row] : rows) {
        data += row;
        subsections += std::to_string(number) + " 1 ";
    }
    // /Size never drops below the base's last /Size: a base of 12 with rows up to 20 gives 21.
    const int size = std::max(rows.rbegin()->first + 1, static_cast<int>(std::stoll(base.substr(base.rfind("/Size") + 5))));
    out += object_text(xref_number, "<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Index [" + subsections +
                                        "] /Prev " + std::to_string(previous) + " " + std::string(trailer_entries) +
                                        " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                                        "\nendstream");
    out += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    return out;
}

PdfBuilder make_simple_document(int page_count) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    // Pages take even numbers from 10, with their content streams at the next odd number. Two
    // pages give kids "10 0 R 12 0 R " and contents 11 and 13, and every page inherits the tree's
    // MediaBox.
    for (int i = 0; i < page_count; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    builder.add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) +
                       " /MediaBox [0 0 612 792] >>");
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < page_count; ++i) {
        int page = 10 + 2 * i;
        builder.add(page, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                              std::to_string(page + 1) + " 0 R >>");
        builder.add_stream(page + 1, "", "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    }
    return builder;
}

std::string deflate_bytes(std::string_view data) {
    // compressBound gives the worst-case size. compress2 writes zlib-wrapped data, shrinks size to
    // the bytes it used, and any failure becomes an exception.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace CorTest
