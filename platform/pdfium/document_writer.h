// A complete PDF file written from a MuPDF document without recursion: the objects the trailer
// reaches are found with an explicit work list, renumbered 1..n in the order they are reached,
// and printed with an explicit stack. Reference chains, outline lists and nested arrays of any
// length or depth (hostile files are made of them) cost heap, never stack.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {

// Writes `doc` to `out`: a classic cross-reference table, the trailer's /Root, /Info, /ID and
// /Encrypt kept (with `keep_encryption`, an encrypted document stays encrypted with its own key;
// without, it is written in the clear), every stream copied
// with its filters as stored and a direct /Length. Objects nothing reaches are left out; a
// reference to an object that cannot be loaded becomes null. False when MuPDF or the output
// fails (what was written so far stays written) or the nesting is beyond any real file's.
bool write_reachable_objects(fz_context* ctx, pdf_document* doc, fz_output* out, bool keep_encryption);

}  // namespace CorPdfium
