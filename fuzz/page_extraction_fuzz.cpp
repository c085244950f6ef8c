// Opens arbitrary bytes as a PDF and extracts the text layout of its first pages, then builds
// the page JSON and the plain text from each layout: nothing may crash, hang, read out of bounds
// or make the JSON serialisation fail, and the JSON written straight into its buffer must be the
// JSON library's dump of the same document, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/page_extraction.h"
#include "content/page_json.h"
#include "content/plain_text_layout.h"
#include "core/document_open.h"

namespace {

// Pages extracted per input; enough to reach every code path, few enough to keep runs fast.
constexpr int64_t kMaxFuzzPages = 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    const int64_t pages = std::min(count_pages(*document), kMaxFuzzPages);
    for (int64_t i = 0; i < pages; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        const CorPageLayout layout = extract_page_layout(document, index);
        const std::string written = page_json_text(layout, index, true, true);
        if (written != build_page_json(layout, index, true, true).dump()) __builtin_trap();
        layout_plain_text(layout);
    }
    return 0;
}
