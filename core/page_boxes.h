// MediaBox, CropBox and /Rotate of a page, inherited through the page tree. Each box comes with
// its corners in order (x0 <= x1, y0 <= y1), whichever two opposite corners the file wrote.
#pragma once

#include <cstdint>

namespace CorExtract {

struct CorPdfDocument;

struct CorPageBoxes {
    float media_box[4] = {0, 0, 595, 842};
    float crop_box[4] = {0, 0, 595, 842};
    int32_t rotate = 0;
};

CorPageBoxes read_page_boxes(CorPdfDocument& document, int32_t page_index);

}  // namespace CorExtract
