// The fonts of a Form XObject's own /Resources: to-Unicode map, bytes per code, codespace
// ranges, FontMatrix, vertical metrics and widths per font resource name, computed once per
// font object and shared through the document's per-font caches.
#pragma once

#include <string_view>

#include "core/document.h"
#include "core/font_maps.h"

namespace CorExtract {

// Adds or replaces, for every font of the resources' /Font dictionary, the entry of its name in
// the six font maps. Takes no lock: the caller holds document.object_mutex.
void load_resource_fonts(CorPdfDocument& document, std::string_view resources_text, CorFontMaps& fonts);

}  // namespace CorExtract
