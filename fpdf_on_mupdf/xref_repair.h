// Repairs of a damaged file's index that lose nothing the file still holds (xref_repair.cpp
// also wraps MuPDF's own repair at link time).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {

// Repairs the index of a document just opened when MuPDF took a cross-reference stream for
// another object (it read the stream's header from the middle of its number: a byte removed
// before the stream moved it under startxref).
void repair_misnumbered_cross_reference_streams(fz_context* ctx, pdf_document* doc);

// Repairs the index of a document just opened when MuPDF stopped following its chain of
// cross-reference sections before the chain's end: a /Prev that leads back to a section already
// read (MuPDF ignores it). The sections never reached may hold the page tree, which every other
// reader finds by rebuilding the index as a repair does.
void repair_chain_cut_short(fz_context* ctx, pdf_document* doc);

}  // namespace CorPdfium
