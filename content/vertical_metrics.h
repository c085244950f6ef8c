// Vertical metrics of fonts written in vertical mode (composite fonts whose CMap has WMode 1):
// their glyphs hang from a vertical origin below the pen and advance down the y axis of text
// space, and TJ numbers move them along that axis. The content interpreter places a glyph by
// them when the font selected has them (edit/redact/vertical_fonts.h reads them from a font).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace CorExtract {

// Vertical metrics of a run of CIDs (from /W2), in em.
struct CorVerticalMetric {
    uint32_t first = 0;
    uint32_t last = 0;
    float advance = -1.0f;  // w1y: the pen's move along y (negative: down)
    float origin_x = 0.0f;  // the position vector from the glyph's horizontal origin
    float origin_y = 0.88f;  // to its vertical origin
};

struct CorVerticalFont {
    // /DW2: every glyph's advance and the y of its position vector; x is half its width.
    float advance = -1.0f;
    float origin_y = 0.88f;
    // /W2, sorted by first CID: a code is looked up by its CID (CorWidthMap::glyph_key).
    std::vector<CorVerticalMetric> metrics;
};

// By font resource name; only vertical fonts are listed.
using CorVerticalFontsByName = std::unordered_map<std::string, std::shared_ptr<const CorVerticalFont>>;

// A glyph's advance and position vector (em) for its CID and its horizontal width.
void vertical_glyph_metrics(const CorVerticalFont& font, uint32_t cid, float width, float& advance, float& origin_x,
                            float& origin_y);

}  // namespace CorExtract
