/*
 * Finds one glyph's vertical advance and position vector: the font's /DW2 values, with x half the
 * glyph's width, unless a /W2 run covers its CID.
 */
#include "content/vertical_metrics.h"

#include <algorithm>

namespace CorExtract {

void vertical_glyph_metrics(const CorVerticalFont& font, uint32_t cid, float width, float& advance, float& origin_x,
                            float& origin_y) {
    advance = font.advance;
    origin_x = width / 2;
    origin_y = font.origin_y;
    // upper_bound returns the first run that starts after the CID, so the run before it is the
    // only one that can hold it. Example: with runs 10-20 and 30-40, CID 25 finds 10-20, is past
    // its last CID, and keeps the defaults.
    const auto run = std::upper_bound(font.metrics.begin(), font.metrics.end(), cid,
                                      [](uint32_t value, const CorVerticalMetric& entry) { return value < entry.first; });
    if (run == font.metrics.begin()) return;
    const CorVerticalMetric& found = *(run - 1);
    if (cid > found.last) return;
    advance = found.advance;
    origin_x = found.origin_x;
    origin_y = found.origin_y;
}

}  // namespace CorExtract
