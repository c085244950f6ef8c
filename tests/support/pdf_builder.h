// Builds small PDF files in memory for tests: objects, streams, object streams, and either a
// classic cross-reference table or a cross-reference stream with correct offsets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace CorTest {

struct PdfBuilder {
    std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Object number to the text between "N 0 obj" and "endobj".
    std::map<int, std::string> objects;
    // Objects to be stored in object stream `object_stream_number` instead of at an offset.
    std::map<int, std::string> compressed;
    int object_stream_number = 0;

    void add(int number, std::string body);
    // A stream object; /Length is added to the dictionary entries given.
    void add_stream(int number, std::string dict_entries, std::string_view data);
    // A member of the object stream (written when the file is built).
    void add_compressed(int number, std::string body);

    // The file with a classic "xref" table; `trailer_entries` go into the trailer beside /Size.
    std::string build_classic(std::string_view trailer_entries) const;
    // The file with a cross-reference stream (object `xref_number`), Flate-compressed.
    std::string build_with_xref_stream(std::string_view trailer_entries, int xref_number) const;
    // An incremental update of `base` holding this builder's objects (and its object stream),
    // indexed by a cross-reference stream (object `xref_number`, unfiltered) with a /Prev link
    // to the base's newest section. `header` is not written.
    std::string build_update_with_xref_stream(const std::string& base, std::string_view trailer_entries,
                                              int xref_number) const;
};

// A minimal catalog, page tree and `page_count` pages, each showing its index as text.
PdfBuilder make_simple_document(int page_count);

std::string deflate_bytes(std::string_view data);
std::vector<uint8_t> to_bytes(std::string_view text);

}  // namespace CorTest
