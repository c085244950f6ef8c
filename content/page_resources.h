// Page resource loading: the page's resources dictionary and font list, the per-font document
// caches, the content-stream loader, and the resource loaders that a page's extraction runs.
//
// Locking: every resource loader holds the document's recursive object_mutex for its whole run
// (object_mutex guards the object cache and the nine per-font and per-Form caches). The content
// loader takes no lock of its own. load_page_resources first computes the page's fonts with the
// lock taken only around cache look-ups and stores (so pages on several threads compute their
// fonts at once), then runs all resource loaders under a single hold, so no other thread's
// loading can interleave between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/color_spaces.h"
#include "content/content_resources.h"
#include "content/font_code_loaders.h"
#include "content/form_xobjects.h"
#include "content/resource_fonts.h"
#include "content/to_unicode_loader.h"
#include "content/width_loader.h"
#include "core/document.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"
#include "fonts/font_resources.h"

namespace CorExtract {

// Decoded content of one page; streams past this are not appended.
inline constexpr size_t kMaxPageContentBytes = size_t{1} << 30;

// The page's resources dictionary text (its own or inherited, see find_inherited_page_entry), or "".
// A loose content stream read as a page (a file without a catalog) has those of the page object
// whose /Contents names it, when the file holds one.
std::string find_page_resources(CorPdfDocument& document, int32_t page_index);
// Name -> font object number of the resources' /Font dictionary (reference or inline; an
// inline dictionary gets a number below -1) and of the fonts its ExtGState entries set (under
// gstate_font_key names, see fonts/font_resources.h).
CorResourceRefs list_font_resources(CorPdfDocument& document, std::string_view resources_text);
// The font list of a page (empty for an invalid index); ordered by name, as the loaders walk it.
CorResourceRefs list_page_fonts(CorPdfDocument& document, int32_t page_index);

// The font objects of a page and of the Forms it can draw (nested, each Form once, at most
// kMaxPrewarmedForms of them), in the order they are found, so that they can be computed ahead
// of the page's loaders, outside the document lock. Empty when a page with the same resources
// dictionary was walked before (its fonts are in the caches already, or on their way).
inline constexpr size_t kMaxPrewarmedForms = 1024;
std::vector<int32_t> collect_page_font_objects(CorPdfDocument& document, int32_t page_index);

// Computes every kind of per-font data that the document caches do not yet hold for this font
// object, as load_font_maps would (see resource_fonts.h), without filling any map. Takes
// object_mutex only to look up and store (see font_cache.h).
void complete_font_caches(CorPdfDocument& document, int32_t font_number);

// The decoded content streams of a page (those of list_page_content_streams), joined as readers
// join them and followed by a newline (a fallback page: its one stream, no newline). Takes no
// lock of its own.
void load_page_contents(CorPdfDocument& document, std::vector<uint8_t>& out, int32_t page_index);

// The six font maps of a page, each holding exactly the page's fonts (load_resource_fonts over
// the page's resources; nothing for an invalid index). Holds object_mutex for its run.
void load_page_font_maps(CorPdfDocument& document, CorFontMaps& out, int32_t page_index);

// The page's colour spaces. Holds object_mutex for its run.
void load_page_color_spaces(CorPdfDocument& document, CorColorSpacesByName& out, int32_t page_index);

// The resource loaders of one page under one hold of object_mutex: the font maps, the colour
// spaces and the ExtGState fonts, then the Forms, which inherit them.
void load_page_resources(CorPdfDocument& document, CorContentResources& out, int32_t page_index);

}  // namespace CorExtract
