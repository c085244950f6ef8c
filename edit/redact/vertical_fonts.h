// Reading which fonts are written in vertical mode (composite fonts whose CMap has WMode 1) and
// their vertical metrics (content/vertical_metrics.h); redaction places, tests and carries their
// glyphs over that way.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/vertical_metrics.h"
#include "core/document.h"
#include "core/object_text.h"

namespace CorExtract {

// Fonts already read in one call, by object number (null: not vertical), so that the pages of
// a call read each font, and decode its CMap, once. Guarded by its mutex.
struct CorVerticalFontCache {
    std::mutex mutex;
    std::unordered_map<int32_t, std::shared_ptr<const CorVerticalFont>> fonts;
};

// The vertical fonts among the fonts of a resources dictionary (CorResourceObjects::fonts: its
// /Font entries and the fonts its ExtGState entries set), by name.
CorVerticalFontsByName load_vertical_fonts(CorPdfDocument& document, const CorResourceRefs& fonts,
                                           CorVerticalFontCache* cache = nullptr);

}  // namespace CorExtract
