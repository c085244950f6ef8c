// Page tree kids typed /Pages that hold no kids, read as the pages other readers take them for.
#pragma once

#include "fpdf_on_mupdf/handle_records.h"

namespace CorPdfium {

// Retypes /Page, in memory, every kid below the page tree's root that says /Type /Pages and has
// no /Kids (or a direct /Kids that is no array). It holds no page, and MuPDF 1.21's page lookup
// passes over it (or fails at it, when its /Count says it holds one); qpdf, pdfinfo, mutool's
// count and the engine's reader take it for a page (qpdf: "/Type key should be /Page"), and
// number the pages after it so. Done once per document, before its pages are listed for an
// import or written (walks of the whole tree): every walk of the tree (MuPDF's and this
// layer's) then reads such a kid as a page. The walk enters each node once (a cycle or a shared
// node adds no work) and stops after kMaxChildlessWalkKids kids. Call with library_mutex() held.
void read_childless_nodes_as_pages(CorDocumentState& state);

// The same for the kids MuPDF's lookup of page `index` meets on its way down the tree (the
// kids before the page in every node it enters): one page is looked up without reading the
// whole tree, and the lookup, and the page's number found from the page, then count such a
// kid as a page. Throws MuPDF errors.
void read_childless_nodes_on_lookup_path(fz_context* ctx, pdf_document* doc, int index);

// Kids looked at before the walk gives up (a page tree bigger than any real one).
inline constexpr int64_t kMaxChildlessWalkKids = int64_t{1} << 26;
// Levels a lookup goes down before it gives up (MuPDF's own lookup fails there too: a cycle).
inline constexpr int kMaxLookupLevels = 4096;

}  // namespace CorPdfium
