// Repairs of a damaged file's index that lose nothing the file still holds (xref_repair.cpp
// also wraps MuPDF's own repair at link time).
#pragma once

#include <unordered_set>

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

// Repairs the index of a document just opened whose trailer names a catalog the index does not
// lead to (a free entry, or one in use at offset 0, which MuPDF 1.21 reads as free), or whose
// catalog names a page tree the index holds as free while the file holds its header: MuPDF reads
// it as null and finds no page, where the engine and other readers rebuild the index from the
// objects' headers.
void repair_when_objects_are_lost(fz_context* ctx, pdf_document* doc);

// Repairs the index of a document not yet repaired when it holds object `number` as free while a
// header of it begins a line of the file at other than its first byte (an entry in use at offset
// 0, read by MuPDF 1.21 as free): a page tree kid so lost would be drawn as nothing and saved as
// an empty page. True when the document was repaired (objects read before are read again).
// `headers` keeps the numbers whose headers the file holds, read on the first call that needs
// them.
struct HeaderNumbers {
    bool read = false;
    std::unordered_set<int> numbers;
};
bool repair_if_object_lost(fz_context* ctx, pdf_document* doc, int number, HeaderNumbers& headers);

// Puts back the object whose header stands at the first byte of a file with no version marker.
// Such a file counts its offsets from that byte, and its index gives the object the offset 0,
// which MuPDF 1.21 reads as a free entry (some producers write "0000000000 00000 n" for free
// objects: no object of a file that starts with its header can stand there). Call on a document
// just opened from bytes with no version marker.
void restore_object_at_first_byte(fz_context* ctx, pdf_document* doc);

}  // namespace CorPdfium
