// Scans arbitrary bytes for object headers and checks that the engine's header reader reads each
// header the scan finds where the scan places it: at its first digit the same number and
// generation, and, for the headers a repair takes (those beginning their line, at the offset the
// repaired index gives them), the same object. The MuPDF layer's repair takes its headers from
// the same scan, so what it finds is what the engine reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document_open.h"
#include "core/object_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    const std::string_view bytes = document_bytes(*document);
    std::unordered_map<int32_t, CorObjectHeader> last_on_a_line;
    for (const CorObjectHeader& header : find_object_headers(bytes)) {
        if (find_header_keyword(bytes, header.offset) != header.keyword) std::abort();
        int32_t number = 0;
        int32_t generation = 0;
        if (!read_header_at(bytes, header.offset, number, generation) || number != header.number ||
            generation != header.generation) {
            std::abort();
        }
        if (header.starts_line) last_on_a_line[header.number] = header;
    }
    const CorXrefMap scanned = scan_object_headers(*document);
    if (scanned.size() != last_on_a_line.size()) std::abort();
    for (const auto& [number, offset] : scanned) {
        const auto last = last_on_a_line.find(number);
        if (last == last_on_a_line.end() || offset > last->second.offset) std::abort();
        if (find_header_keyword(bytes, offset) != last->second.keyword || !header_names(bytes, offset, number)) std::abort();
    }
    return 0;
}
