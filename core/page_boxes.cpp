#include "core/page_boxes.h"

#include <algorithm>
#include <utility>

#include "core/document.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

// A PDF rectangle is any two opposite corners: [0 792 612 0] and [612 792 0 0] are the same
// page as [0 0 612 792]. Corners are put in order here, where every box is read, so the page
// matrix, the clip of extraction, redaction, insertion and the page size all start from one box.
// A NaN compares false and stays where it was written; the page matrix treats it as no box.
void order_corners(float box[4]) {
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
}

// The box the page takes for `key` (its own or an ancestor's), corners in order; false when no
// node gives four numbers.
bool read_inherited_box(CorPdfDocument& document, int32_t page_number, CorInheritedKey key, float box[4]) {
    const CorInheritedEntry entry = find_inherited_page_entry(document, page_number, key);
    if (entry.holder == 0 || !parse_page_box_array(entry.value, box)) return false;
    order_corners(box);
    return true;
}

}  // namespace

CorPageBoxes read_page_boxes(CorPdfDocument& document, int32_t page_index) {
    CorPageBoxes boxes;
    if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) return boxes;
    const int32_t page_number = document.page_objects[static_cast<size_t>(page_index)];
    if (page_number <= 0) return boxes;

    float media[4];
    float crop[4];
    const bool media_found = read_inherited_box(document, page_number, CorInheritedKey::media_box, media);
    const bool crop_found = read_inherited_box(document, page_number, CorInheritedKey::crop_box, crop);
    const CorInheritedEntry rotate = find_inherited_page_entry(document, page_number, CorInheritedKey::rotate);
    if (rotate.holder != 0) boxes.rotate = read_int_value(rotate.value, 0);
    std::copy(media_found ? media : kTreePageDefaultBox, (media_found ? media : kTreePageDefaultBox) + 4,
              boxes.media_box);
    std::copy(crop_found ? crop : boxes.media_box, (crop_found ? crop : boxes.media_box) + 4, boxes.crop_box);
    return boxes;
}

CorRect visible_page_box(const CorPageBoxes& boxes) {
    const float* media = boxes.media_box;
    const float* crop = boxes.crop_box;
    // std::max and std::min give their first argument when the other is NaN: a CropBox
    // coordinate that is no number leaves the MediaBox's.
    CorRect box{std::max(media[0], crop[0]), std::max(media[1], crop[1]), std::min(media[2], crop[2]),
                std::min(media[3], crop[3])};
    // A CropBox wholly beside the MediaBox shows nothing of the page: its edges are held at the
    // MediaBox's nearest edge, which leaves the box no width (or no height).
    if (box.x0 > box.x1) box.x0 = box.x1 = crop[0] > media[2] ? media[2] : media[0];
    if (box.y0 > box.y1) box.y0 = box.y1 = crop[1] > media[3] ? media[3] : media[1];
    return box;
}

}  // namespace CorExtract
