// FPDF_ImportPages: pages copied (with everything they use) from another document.
#include <string_view>
#include <vector>

#include "platform/pdfium/handle_records.h"
#include "platform/pdfium/mupdf_guard.h"
#include "platform/pdfium/page_range.h"

using namespace CorPdfium;

extern "C" {

FPDF_BOOL FPDF_ImportPages(FPDF_DOCUMENT dest_doc, FPDF_DOCUMENT src_doc, FPDF_BYTESTRING pagerange, int index) {
    std::lock_guard lock(library_mutex());
    if (dest_doc == nullptr || src_doc == nullptr) return false;
    fz_context* ctx = dest_doc->state->ctx();
    if (src_doc->state->ctx() != ctx) return false;  // documents of another library lifetime
    pdf_document* dest = dest_doc->state->doc;
    pdf_document* src = src_doc->state->doc;
    int source_count = 0;
    int dest_count = 0;
    if (!mupdf_guard(ctx, [&] {
            source_count = pdf_count_pages(ctx, src);
            dest_count = pdf_count_pages(ctx, dest);
        }))
        return false;
    if (index < 0 || index > dest_count) return false;
    dest_doc->state->edited = true;

    std::vector<int> pages;
    try {
        if (pagerange == nullptr) {
            // The count comes from the file's page tree (/Count), which may claim billions of
            // pages: all pages are bounded like an explicit range.
            if (static_cast<size_t>(source_count) > kMaxImportedPages) return false;
            pages.reserve(static_cast<size_t>(source_count));
            for (int page = 0; page < source_count; ++page) pages.push_back(page);
        } else if (!parse_page_range(std::string_view(pagerange), source_count, pages)) {
            return false;
        }
    } catch (...) {
        return false;
    }

    // One graft map for the whole import: what several pages share is copied once.
    pdf_graft_map* map = nullptr;
    size_t inserted = 0;
    const int* page_numbers = pages.data();
    const size_t page_total = pages.size();
    // Importing from the document itself: the range names the pages as they were before the
    // call, so a source page at or after the insertion point has moved back by the pages
    // inserted so far.
    const bool same_document = dest == src;
    const bool ok = mupdf_guard(ctx, [&] {
        map = pdf_new_graft_map(ctx, dest);
        for (; inserted < page_total; ++inserted) {
            int from = page_numbers[inserted];
            if (same_document && from >= index) from += static_cast<int>(inserted);
            pdf_graft_mapped_page(ctx, map, index + static_cast<int>(inserted), src, from);
        }
    });
    pdf_drop_graft_map(ctx, map);
    if (!ok) {
        // All or nothing: the pages already inserted are taken out again.
        for (size_t i = 0; i < inserted; ++i) mupdf_guard(ctx, [&] { pdf_delete_page(ctx, dest, index); });
        return false;
    }
    return true;
}

}  // extern "C"
