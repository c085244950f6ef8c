// Form XObjects of a page: for every Form its decoded content, the resource maps its content is
// interpreted with (its parent's overlaid with its own), its /Matrix and the Forms it can draw in
// turn. Built once per distinct resources text and shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/color_spaces.h"
#include "core/document.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// Forms nested deeper than this below a page are not loaded; the content interpreter stops
// drawing Forms at the same depth, so nothing it could draw is missing.
inline constexpr int32_t kMaxFormNestingDepth = 32;
// Work allowed for the Forms of one page (one unit per record and per entry of the maps it
// holds). Forms that reach each other through shared resources can otherwise demand records
// without end; past the budget further Forms are left out.
inline constexpr size_t kMaxFormLoadWork = size_t{1} << 21;

struct CorFormXObject {
    std::shared_ptr<const std::vector<uint8_t>> content;  // decoded; never empty when loaded
    CorFontMaps fonts;
    CorColorSpacesByName color_spaces;
    CorGStateFontsByName gstate_fonts;
    CorMatrix matrix;  // form space to the space of the Do
    int32_t object_number = -1;
    std::shared_ptr<const CorFormXObjectsByName> nested;  // never null when loaded
};

// The Forms of a page, keyed by XObject resource name. Never null (an empty map when the page
// has none). Holds object_mutex for its whole run; cached per page index and resources text.
void load_page_form_xobjects(CorPdfDocument& document, std::shared_ptr<const CorFormXObjectsByName>& out,
                             int32_t page_index);

// Book-keeping of one page's Form loading; see form_xobjects.cpp.
struct CorFormLoadState;

// The Forms of one resources text, with `parent` carrying the font maps, colour spaces and
// ExtGState fonts they inherit (its content, matrix and nested fields are not read). Called only
// under object_mutex.
CorFormXObjectsByName load_form_xobjects(CorPdfDocument& document, std::string_view resources_text,
                                         const CorFormXObject& parent, CorFormLoadState& state);

// The /XObject dictionary of a resources dictionary (through a reference or inline), or "".
std::string find_xobject_dictionary(CorPdfDocument& document, std::string_view resources_text);
// The resources dictionary that applies to a Form: its own /Resources (reference or inline),
// else the resources text it was found in.
std::string find_xobject_resources(CorPdfDocument& document, std::string_view form_dict_text,
                                   std::string_view parent_resources_text);

}  // namespace CorExtract
