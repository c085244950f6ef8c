#include "fpdf_on_mupdf/page_display_lists.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "fpdf_on_mupdf/library_state.h"

namespace CorPdfium {
namespace {

// Per document: a viewer's pages in reach, a few hundred kilobytes each for text pages.
constexpr size_t kMaxLists = 64;
constexpr size_t kMaxListBytes = size_t{32} << 20;

bool same_matrix(const fz_matrix& a, const fz_matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

void drop_entry(fz_context* ctx, CorPageList& entry) {
    fz_drop_display_list(ctx, entry.list);
    pdf_drop_obj(ctx, entry.page_obj);
}

// The documents kept for reuse leave with their lists when the process exits, whether or not the
// library was released: a list stores pointers at 4-byte alignment, where a leak checker looking
// for 8-byte-aligned pointers does not find them.
void drop_kept_documents_at_exit() {
    std::lock_guard lock(library_mutex());
    forget_reusable_documents();
}

}  // namespace

void CorPageLists::clear() {
    for (CorPageList& entry : entries) drop_entry(ctx, entry);
    entries.clear();
    bytes = 0;
    if (doc != nullptr) {
        fz_context* context = ctx;
        pdf_document* document = doc;
        doc = nullptr;
        fz_try(context) pdf_drop_document(context, document);
        fz_catch(context) {}
    }
}

bool page_list_fits(size_t bytes) { return bytes <= kMaxListBytes; }

fz_display_list* find_page_list(CorPageLists& lists, pdf_obj* page_obj, fz_matrix ctm, bool annotations) {
    for (auto entry = lists.entries.begin(); entry != lists.entries.end(); ++entry) {
        if (entry->page_obj != page_obj || entry->annotations != annotations || !same_matrix(entry->ctm, ctm)) continue;
        std::rotate(lists.entries.begin(), entry, entry + 1);
        return fz_keep_display_list(lists.ctx, lists.entries.front().list);
    }
    return nullptr;
}

void keep_page_list(CorPageLists& lists, fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, fz_matrix ctm,
                    bool annotations, fz_display_list* list, size_t bytes) {
    if (!page_list_fits(bytes)) return;
    static const bool exit_hook_set = std::atexit(drop_kept_documents_at_exit) == 0;
    (void)exit_hook_set;
    if (lists.doc == nullptr) {
        lists.ctx = ctx;
        lists.doc = pdf_keep_document(ctx, doc);
    }
    lists.entries.insert(lists.entries.begin(), CorPageList{pdf_keep_obj(ctx, page_obj), ctm, annotations,
                                                            fz_keep_display_list(ctx, list), bytes});
    lists.bytes += bytes;
    while (lists.entries.size() > kMaxLists || lists.bytes > kMaxListBytes) {
        lists.bytes -= lists.entries.back().bytes;
        drop_entry(ctx, lists.entries.back());
        lists.entries.pop_back();
    }
}

}  // namespace CorPdfium
