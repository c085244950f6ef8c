// Reads a page's content stream as page objects: one object per painted path, text-showing
// operator, image, shading and Form XObject (Forms are not entered), in drawing order, each
// with the graphics state it was painted in. The same reader, given edits, writes the content
// anew: removed objects disappear, transformed ones are redrawn through an extra matrix, and
// everything else goes through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/handle_records.h"

namespace CorPdfium {

// Hostile content can hold any number of objects and path points: past these, objects and
// points are still counted but no longer stored.
inline constexpr int kMaxPageObjects = 1 << 20;
inline constexpr size_t kMaxStoredPathPoints = size_t{1} << 22;

// What content generation does to one object read from the content.
struct CorObjectEdit {
    bool removed = false;
    bool transformed = false;
    fz_matrix transform = fz_identity;  // applied after the object's own matrix
    std::string image_name;  // when set, this XObject is drawn in place of the object's image
};

struct CorContentObjects {
    std::vector<std::unique_ptr<CorPdfiumPageObject>> objects;
    int object_count = 0;  // objects the content holds, those past the cap included
};

// The page's objects. `page_box` (user space) bounds shadings that have no bounds of their own.
// False when MuPDF failed outright.
bool read_content_objects(const CorDocumentRef& document, pdf_obj* contents, pdf_obj* resources, fz_rect page_box,
                          uint64_t page_serial, CorContentObjects& result);

// Appends the content, with `edits` applied (index = position among the content's objects;
// objects past the end of `edits` are kept), to `out`, leaving the graphics state balanced.
bool rewrite_content(const CorDocumentRef& document, pdf_obj* contents, pdf_obj* resources, fz_rect page_box,
                     const std::vector<CorObjectEdit>& edits, fz_buffer* out);

// Numbers for content streams: the shortest text that reads back as the same float, without an
// exponent and whatever the process locale; 0 for values that are not finite.
void append_content_number(fz_context* ctx, fz_buffer* out, float value);
void append_content_matrix(fz_context* ctx, fz_buffer* out, fz_matrix m);

// Bounds of `rect` under `m` (all four corners), keeping degenerate rectangles such as a
// horizontal line's.
fz_rect transform_bounds(fz_rect rect, fz_matrix m);

}  // namespace CorPdfium
