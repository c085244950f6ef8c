#include "core/page_boxes.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/document.h"
#include "core/objects.h"
#include "core/reference_lookup.h"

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

// A page box from the node's own entry (the key compares exactly: /mediabox is no page box);
// false when it gives no four numbers.
bool read_box(CorPdfDocument& document, std::string_view dict, std::string_view key, float box[4]) {
    std::string array;
    if (!get_array_value(document, dict, key, array) || !parse_page_box_array(array, box)) return false;
    order_corners(box);
    return true;
}

}  // namespace

CorPageBoxes read_page_boxes(CorPdfDocument& document, int32_t page_index) {
    CorPageBoxes boxes;
    if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) return boxes;
    int32_t node = document.page_objects[static_cast<size_t>(page_index)];
    if (node <= 0) return boxes;

    float media[4];
    float crop[4];
    bool media_found = false;
    bool crop_found = false;
    bool rotate_found = false;
    std::unordered_set<int32_t> visited;
    // The /Parent chain is walked iteratively; the visited set ends any loop.
    while (node > 0 && visited.insert(node).second) {
        std::shared_ptr<const CorPdfObject> object = load_object_shared(document, node);
        const std::string& dict = object->dict_text;
        if (!crop_found) crop_found = read_box(document, dict, "/CropBox", crop);
        if (!media_found) media_found = read_box(document, dict, "/MediaBox", media);
        if (!rotate_found) {
            // -999 is a placeholder some writers use for "not set".
            constexpr int32_t kUnset = -999;
            const int32_t rotate = get_int_value(document, dict, "/Rotate", kUnset);
            if (rotate != kUnset) {
                boxes.rotate = rotate;
                rotate_found = true;
            }
        }
        if (crop_found && media_found && rotate_found) break;
        node = get_ref_value(dict, "/Parent");
    }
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
