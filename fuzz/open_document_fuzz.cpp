// Opens arbitrary bytes as a PDF, lists pages and boxes, loads every object and decodes every
// stream: nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "core/page_boxes.h"
#include "core/stream_filters.h"
#include "core/xref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    int64_t pages = count_pages(*document);
    for (int64_t i = 0; i < pages; ++i) read_page_boxes(*document, static_cast<int32_t>(i));

    std::vector<int32_t> numbers;
    for (const auto& entry : document->xref) numbers.push_back(entry.first);
    for (const auto& entry : document->compressed_objects) numbers.push_back(entry.first);
    for (int32_t number : numbers) {
        auto object = load_object_shared(*document, number);
        if (object->has_stream) decode_stream(object->stream, object->dict_text, document.get());
    }
    compute_max_object_number(*document);
    return 0;
}
