// Redaction on arbitrary input. Bytes that start like a PDF are opened as a document whose first
// pages are redacted and written as an update, which must open again; other bytes are rewritten
// as a content stream that also serves as the content of a Form it draws (directly and through
// itself, so Forms nest). Nothing may crash, hang, read out of bounds or allocate without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/page_geometry.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "edit/redact/content_rewriter.h"
#include "edit/redact/page_redaction.h"
#include "edit/redact/redaction_update.h"
#include "edit/write/incremental_writers.h"

namespace {

using namespace CorExtract;

// Pages redacted per document; enough to reach every path, few enough to keep runs fast.
constexpr int32_t kMaxFuzzPages = 8;

void redact_document(const uint8_t* data, size_t size) {
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    const int32_t pages = static_cast<int32_t>(std::min<int64_t>(count_pages(*document), kMaxFuzzPages));
    std::map<int32_t, CorPageRedaction> results;
    CorFormContentCache form_contents;
    for (int32_t page = 0; page < pages; ++page) {
        const CorMatrix view = compute_page_matrix(read_page_boxes(*document, page));
        // The top half of the page and a thin strip: glyphs go and glyphs stay.
        const CorRect rects[] = {{0, 0, 1000, 400}, {100, 600, 300, 601}};
        CorPageRedaction result;
        if (!redact_page_content(*document, page, rects, &view, form_contents, result)) continue;
        results[page] = std::move(result);
    }
    // As the redaction methods finish a call.
    CorRedactionUpdate update;
    try {
        update = compose_redaction_update(*document, std::move(results));
    } catch (const std::runtime_error&) {
        return;
    }
    std::vector<uint8_t> out;
    save_multiple_pages_content_incremental_to_bytes(*document, out, update.page_contents, update.replaced_streams,
                                                     nullptr, &update.modified_objects, &update.new_streams);
    if (out.empty()) return;
    // The update opens again: a file that no longer opens is a fault of the writer. Page counts of
    // damaged inputs are judged by other readers, in bench/mutation_campaign.py: this module's own
    // count of a damaged page tree may differ between input and update where theirs do not.
    if (open_document_from_bytes(std::move(out)) == nullptr) std::abort();
}

void redact_stream(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> content(data, size);
    CorFontMaps fonts;
    fonts.widths["F1"] = std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 0.5f}});
    fonts.code_bytes = {{"F1", 1}, {"F2", 2}};
    fonts.codespaces["F2"] =
        std::make_shared<const CorCodeSpaceRanges>(CorCodeSpaceRanges{{2, 0x8140, 0x9FFC}, {1, 0, 0x80}});

    // Form X draws the input; its nested map names X again as Y, three levels deep.
    auto content_copy = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    std::shared_ptr<const CorFormXObjectsByName> forms = std::make_shared<const CorFormXObjectsByName>();
    for (int level = 0; level < 3; ++level) {
        CorFormXObject form;
        form.object_number = 100 + level;
        form.content = content_copy;
        auto resources = std::make_shared<CorContentResources>();
        resources->fonts = fonts;
        resources->forms = forms;
        form.resources = std::move(resources);
        form.matrix = CorMatrix{1, 0, 0, 1, 10, 10};
        CorFormXObjectsByName map;
        map["X"] = form;
        map["Y"] = form;
        forms = std::make_shared<const CorFormXObjectsByName>(std::move(map));
    }
    const CorRect rects[] = {{0, 0, 50, 50}, {-100, 10, 100, 12}};
    ReplacedStreamMap replaced;
    rewrite_content_stream(content, CorMatrix{}, rects, fonts, forms, &replaced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 5 && std::memcmp(data, "%PDF-", 5) == 0) {
        redact_document(data, size);
    } else {
        redact_stream(data, size);
    }
    return 0;
}
