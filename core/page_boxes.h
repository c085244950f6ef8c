// MediaBox, CropBox and /Rotate of a page, inherited through the page tree (see
// core/inherited_page_entries.h for which node an entry comes from). Each box comes with
// its corners in order (x0 <= x1, y0 <= y1), whichever two opposite corners the file wrote.
// The visible box, which every page size and page matrix starts from, is derived here too.
#pragma once

#include <cstdint>

#include "core/object_text.h"

namespace CorExtract {

struct CorPdfDocument;

// A page read from a loose content stream (a file without a catalog) has the A4 box below; a page
// of the page tree without a MediaBox that can be read has kTreePageDefaultBox (see
// read_page_boxes).
struct CorPageBoxes {
    float media_box[4] = {0, 0, 595, 842};
    float crop_box[4] = {0, 0, 595, 842};
    int32_t rotate = 0;
};

// The box of a page of the page tree whose /MediaBox no node gives as four numbers (absent on the
// page and its ancestors, three numbers, a reference to an object the file lacks, a box of no
// area): US Letter, as pdfinfo, pdftotext and mutool take it and as rendering draws it.
inline constexpr float kTreePageDefaultBox[4] = {0, 0, 612, 792};

CorPageBoxes read_page_boxes(CorPdfDocument& document, int32_t page_index);

// The part of the page that readers show: the intersection of the CropBox and the MediaBox, so
// that a CropBox reaching past the MediaBox shows the MediaBox's part only. A CropBox wholly
// outside the MediaBox leaves an empty box (no width, or no height) on the MediaBox's nearest
// edge: a page of size 0, as pdfinfo reports it.
CorRect visible_page_box(const CorPageBoxes& boxes);

}  // namespace CorExtract
