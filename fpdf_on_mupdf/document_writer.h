// A complete PDF file written from a MuPDF document without recursion: the objects the trailer
// reaches are found with an explicit work list, renumbered 1..n in the order they are reached,
// and printed with an explicit stack. Reference chains, outline lists and nested arrays of any
// length or depth (hostile files are made of them) cost heap, never stack.
#pragma once

#include <string>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {

// Writes `doc` to `out`: a classic cross-reference table, the trailer's /Root, /Info, /ID and
// /Encrypt kept (with `keep_encryption`, an encrypted document stays encrypted with its own key;
// without, it is written in the clear), every stream copied with its filters as stored and a
// direct /Length. Objects nothing reaches are left out; a reference to an object that cannot be
// loaded becomes null, but every page is kept: a page tree kid naming an object the file lacks
// becomes an empty page, and each page tree node states the pages written under it as its
// /Count. Nothing is written, and false returned with the reason in `failure`, when a page
// cannot be kept (the page tree or one of its kids is in the file but cannot be read, or the
// tree holds fewer pages than the document counts) or the catalog cannot be read. False also
// when MuPDF or the output fails (what was written so far stays written) or the nesting is
// beyond any real file's.
bool write_reachable_objects(fz_context* ctx, pdf_document* doc, fz_output* out, bool keep_encryption,
                             std::string* failure);

}  // namespace CorPdfium
