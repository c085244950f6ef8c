// Display lists of pages whose windows were drawn, kept per unchanged document: drawing the same
// page at the same transform again (another window of it, or the whole page) replays the list
// instead of interpreting the content stream anew, and a window replays only what reaches it.
// Bounded by a count and by the bytes MuPDF allocated while recording; emptied as soon as the
// document changes, and with the document. Touched only with library_mutex() held.
#pragma once

#include <cstddef>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {

struct CorPageList {
    pdf_obj* page_obj = nullptr;  // kept reference: the pointer is not reused while kept
    fz_matrix ctm = fz_identity;
    bool annotations = false;
    fz_display_list* list = nullptr;
    size_t bytes = 0;
};

struct CorPageLists {
    // The document the lists belong to, kept while any list is: a list may hold Type 3 fonts
    // whose glyphs run the document's objects, so it must go before the document does.
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    std::vector<CorPageList> entries;  // most recently used first
    size_t bytes = 0;

    CorPageLists() = default;
    CorPageLists(const CorPageLists&) = delete;
    CorPageLists& operator=(const CorPageLists&) = delete;
    ~CorPageLists() { clear(); }

    void clear();
};

// The list recorded for this page, transform and annotation choice, kept for the caller (drop
// it), or null.
fz_display_list* find_page_list(CorPageLists& lists, pdf_obj* page_obj, fz_matrix ctm, bool annotations);

// Whether a list whose recording allocated `bytes` can be kept.
bool page_list_fits(size_t bytes);

// Keeps `list` (a new reference is taken) for later draws; `bytes` is what recording it
// allocated. Lists past the bounds are dropped, least recently used first. Throws MuPDF errors.
void keep_page_list(CorPageLists& lists, fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, fz_matrix ctm,
                    bool annotations, fz_display_list* list, size_t bytes);

}  // namespace CorPdfium
