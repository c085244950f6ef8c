// Fonts written in vertical mode: composite fonts whose CMap has WMode 1. Their glyphs hang
// from a vertical origin below the pen and advance down the y axis of text space, and TJ numbers
// move them along that axis; redaction must place, test and carry them over that way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.h"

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

// Fonts already read in one call, by object number (null: not vertical), so that the pages of
// a call read each font, and decode its CMap, once. Guarded by its mutex.
struct CorVerticalFontCache {
    std::mutex mutex;
    std::unordered_map<int32_t, std::shared_ptr<const CorVerticalFont>> fonts;
};

// The vertical fonts among the /Font entries of a resources dictionary.
CorVerticalFontsByName load_vertical_fonts(CorPdfDocument& document, std::string_view resources_text,
                                           CorVerticalFontCache* cache = nullptr);

// A glyph's advance and position vector (em) for its CID and its horizontal width.
void vertical_glyph_metrics(const CorVerticalFont& font, uint32_t cid, float width, float& advance, float& origin_x,
                            float& origin_y);

}  // namespace CorExtract
