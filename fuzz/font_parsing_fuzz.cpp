// CMap and font-dictionary parsing on arbitrary bytes: the bytes as a CMap stream, and as a PDF
// whose every dictionary is taken as a resources dictionary whose fonts are loaded.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "content/resource_fonts.h"
#include "core/document_open.h"
#include "core/objects.h"
#include "fonts/cmap_parser.h"
#include "fonts/codespace_ranges.h"

namespace {

// Objects whose dictionaries are tried as resources, so one input stays quick.
constexpr size_t kMaxObjectsTried = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_cmap(text);
    parse_codespace_ranges(text);

    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    std::lock_guard<std::recursive_mutex> lock(document->object_mutex);
    size_t tried = 0;
    for (const auto& [number, offset] : document->xref) {
        if (++tried > kMaxObjectsTried) break;
        auto object = load_object_shared(*document, number);
        if (object->dict_text.empty()) continue;
        CorFontMaps fonts;
        load_resource_fonts(*document, object->dict_text, fonts);
    }
    return 0;
}
