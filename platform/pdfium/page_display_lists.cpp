/*
 * Keeps recently drawn pages of a document as MuPDF display lists, keyed by page object, transform
 * and annotation flag, with the most recently used entry first. find_page_list moves a hit to the
 * front, and keep_page_list inserts at the front and evicts from the back to stay within 8 entries
 * and 32 MiB. The same record can also hold the document's page-tree maps between drawings:
 * drop_page_tree takes them over, and load_page_tree hands them back. clear releases the lists,
 * the maps and the document reference.
 */
#include "platform/pdfium/page_display_lists.h"

#include <algorithm>

namespace CorPdfium {
namespace {

constexpr size_t kMaxLists = 8;
constexpr size_t kMaxListBytes = size_t{32} << 20;

bool same_matrix(const fz_matrix& a, const fz_matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Each entry holds one reference to its display list and one to its page object.
void drop_entry(fz_context* ctx, CorPageList& entry) {
    fz_drop_display_list(ctx, entry.list);
    pdf_drop_obj(ctx, entry.page_obj);
}

}  // namespace

// The lists are dropped before the document that their page objects belong to. doc is set to null
// before the drop so a second clear does nothing, and a MuPDF error during the drop is swallowed.
void CorPageLists::clear() {
    for (CorPageList& entry : entries) drop_entry(ctx, entry);
    entries.clear();
    bytes = 0;
    if (ctx != nullptr) {
        fz_free(ctx, rev_page_map);
        fz_free(ctx, fwd_page_map);
    }
    rev_page_map = nullptr;
    fwd_page_map = nullptr;
    map_page_count = 0;
    if (doc != nullptr) {
        fz_context* context = ctx;
        pdf_document* document = doc;
        doc = nullptr;
        fz_try(context) pdf_drop_document(context, document);
        fz_catch(context) {}
    }
}

// The saved maps are handed back only while the document has no page tree of its own (nesting 0,
// no maps). Nesting is then set to 1, as a single pdf_load_page_tree would leave it. In every
// other case the tree is loaded normally.
void load_page_tree(CorPageLists& lists, fz_context* ctx, pdf_document* doc) {
    if (lists.fwd_page_map != nullptr && doc->page_map_nesting == 0 && doc->fwd_page_map == nullptr &&
        doc->rev_page_map == nullptr) {
        doc->rev_page_map = lists.rev_page_map;
        doc->fwd_page_map = lists.fwd_page_map;
        doc->map_page_count = lists.map_page_count;
        doc->page_map_nesting = 1;
        lists.rev_page_map = nullptr;
        lists.fwd_page_map = nullptr;
        lists.map_page_count = 0;
        return;
    }
    pdf_load_page_tree(ctx, doc);
}

// The maps are kept only at the outermost level (nesting 1) and when no maps are saved yet;
// otherwise the normal drop runs.
void drop_page_tree(CorPageLists& lists, fz_context* ctx, pdf_document* doc, bool keep) {
    if (keep && doc->page_map_nesting == 1 && doc->fwd_page_map != nullptr && lists.fwd_page_map == nullptr) {
        lists.ctx = ctx;
        lists.rev_page_map = doc->rev_page_map;
        lists.fwd_page_map = doc->fwd_page_map;
        lists.map_page_count = doc->map_page_count;
        doc->rev_page_map = nullptr;
        doc->fwd_page_map = nullptr;
        doc->map_page_count = 0;
        doc->page_map_nesting = 0;
        return;
    }
    pdf_drop_page_tree(ctx, doc);
}

// A hit needs all six matrix numbers to be exactly equal. The hit moves to the front, and the
// caller gets a new reference that it must drop.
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
    // A list larger than the whole byte budget is not kept.
    if (bytes > kMaxListBytes) return;
    // The first kept list takes a reference to the document, so the page objects in the entries
    // stay valid.
    if (lists.doc == nullptr) {
        lists.ctx = ctx;
        lists.doc = pdf_keep_document(ctx, doc);
    }
    lists.entries.insert(lists.entries.begin(), CorPageList{pdf_keep_obj(ctx, page_obj), ctm, annotations,
                                                            fz_keep_display_list(ctx, list), bytes});
    lists.bytes += bytes;
    // The oldest entries are evicted until both limits hold: a ninth insert drops the back entry.
    // The new front entry always fits, since its size was checked above.
    while (lists.entries.size() > kMaxLists || lists.bytes > kMaxListBytes) {
        lists.bytes -= lists.entries.back().bytes;
        drop_entry(ctx, lists.entries.back());
        lists.entries.pop_back();
    }
}

}  // namespace CorPdfium
