// Objects read past the syntax errors MuPDF's parser stops at (lenient_objects.cpp wraps
// MuPDF's object parsing at link time): what is known of the documents read that way.
#pragma once

#include <mupdf/pdf.h>

namespace CorPdfium {

// Whether an object of `doc` was read leniently: the file is damaged where MuPDF's parser
// failed, and the objects near it may have lost entries. Call with the library's lock held.
bool document_read_leniently(const pdf_document* doc);

// Whether object `number` of `doc`, read from the file, was read without the values it nests
// deeper than MuPDF's parser goes (a save does not write such a page cut). Members of object
// streams are not told. Call with the library's lock held.
bool object_read_without_deep_values(const pdf_document* doc, int number);

// Called when `doc` is dropped.
void forget_lenient_reads(const pdf_document* doc);

}  // namespace CorPdfium
