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

namespace CorExtract {

// Fonts already read in one call, by object number (null: not vertical), so that the pages of
// a call read each font, and decode its CMap, once. Guarded by its mutex.
struct CorVerticalFontCache {
    std::mutex mutex;
    std::unordered_map<int32_t, std::shared_ptr<const CorVerticalFont>> fonts;
};

// The vertical fonts among the /Font entries of a resources dictionary.
CorVerticalFontsByName load_vertical_fonts(CorPdfDocument& document, std::string_view resources_text,
                                           CorVerticalFontCache* cache = nullptr);

}  // namespace CorExtract
