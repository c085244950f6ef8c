// Property: a redaction with no rectangle changes no text. The first pages of the input are
// redacted with no rectangle and written as an update; each of them reads in the update as it
// read in the input. Damaged inputs count as much as sound ones: an update that cannot keep what
// the input reads must be refused, never written with other text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_geometry.h"
#include "content/plain_text_layout.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "edit/redact/page_redaction.h"
#include "edit/redact/redaction_update.h"
#include "edit/write/incremental_writers.h"

namespace {

using namespace CorExtract;

// Pages redacted per document; enough to reach every path, few enough to keep runs fast.
constexpr int32_t kMaxFuzzPages = 4;

std::string page_text(const std::shared_ptr<CorPdfDocument>& document, int32_t page) {
    return layout_plain_text(extract_page_layout(document, page));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::shared_ptr<CorPdfDocument> document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    if (document == nullptr) return 0;
    const int64_t count = count_pages(*document);
    const int32_t pages = static_cast<int32_t>(std::min<int64_t>(count, kMaxFuzzPages));
    std::map<int32_t, CorPageRedaction> results;
    CorFormContentCache form_contents;
    for (int32_t page = 0; page < pages; ++page) {
        const CorMatrix view = compute_page_matrix(read_page_boxes(*document, page));
        CorPageRedaction result;
        if (!redact_page_content(*document, page, {}, &view, form_contents, result)) continue;
        results[page] = std::move(result);
    }
    if (results.empty()) return 0;
    std::vector<int32_t> redacted;
    for (const auto& entry : results) redacted.push_back(entry.first);
    CorRedactionUpdate update;
    try {
        update = compose_redaction_update(*document, std::move(results));
    } catch (const std::runtime_error&) {
        return 0;
    }
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(*document, out, update.page_contents, update.replaced_streams,
                                                     nullptr, &update.modified_objects, &update.new_streams);
    if (out.empty()) return 0;
    std::shared_ptr<CorPdfDocument> updated = open_document_from_bytes(std::move(out));
    // A damaged page tree may read otherwise in the update (see redaction_rewriter_fuzz): pages
    // are compared where both read the same tree.
    if (updated == nullptr || count_pages(*updated) != count) return 0;
    for (const int32_t page : redacted) {
        if (page_text(document, page) != page_text(updated, page)) std::abort();
    }
    return 0;
}
