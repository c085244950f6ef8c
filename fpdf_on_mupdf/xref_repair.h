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

// Puts back the object whose header stands at the first byte of a file with no version marker.
// Such a file counts its offsets from that byte, and its index gives the object the offset 0,
// which MuPDF 1.21 reads as a free entry (some producers write "0000000000 00000 n" for free
// objects: no object of a file that starts with its header can stand there). Call on a document
// just opened from bytes with no version marker.
void restore_object_at_first_byte(fz_context* ctx, pdf_document* doc);

}  // namespace CorPdfium
