// Form XObjects of a page: for every Form its decoded content, the resources its content is
// interpreted with (its parent's maps overlaid with its own, and the Forms it can draw in turn)
// and its /Matrix. Built once per distinct resources text and shared read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/color_spaces.h"
#include "content/content_resources.h"
#include "core/document.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// Forms nested deeper than this below a page are not prewarmed (see collect_page_font_objects);
// the content interpreter draws no deeper either.
inline constexpr int32_t kMaxFormNestingDepth = 32;
// Work allowed for loading the Forms of one page: one unit per XObject entry read and per map
// entry copied into the resources that the Forms of a scope share (about 120 bytes each).
// Shared resources are read once, so real documents use a small part of it; only scopes whose
// inherited maps differ along every path multiply, and those past the budget go unbuilt.
inline constexpr size_t kMaxFormLoadWork = size_t{1} << 21;

struct CorFormXObject {
    std::shared_ptr<const std::vector<uint8_t>> content;  // decoded; never empty when loaded
    // Shared by the records of one scope whose own resources are one text; never null, and its
    // forms never null, when loaded.
    std::shared_ptr<const CorContentResources> resources;
    CorMatrix matrix;               // form space to the space of the Do
    int32_t object_number = -1;
};

// The Forms of a page into page.forms, keyed by XObject resource name; never null (an empty map
// when the page has none). They inherit page's font maps, colour spaces and ExtGState fonts,
// which the caller has loaded. A map may hold a Form that draws it (Forms sharing resources):
// whoever follows the records stops at a Form drawn again inside itself, as readers do. Holds
// object_mutex for its whole run; cached per page index and resources text.
void load_page_form_xobjects(CorPdfDocument& document, CorContentResources& page, int32_t page_index);

// The Forms of one resources text, with `parent` carrying the font maps, colour spaces and
// ExtGState fonts they inherit (its forms are not read). The pointer owns every map reachable
// from it; the records' nested pointers own nothing.
std::shared_ptr<const CorFormXObjectsByName> load_form_xobjects(CorPdfDocument& document,
                                                                std::string_view resources_text,
                                                                const CorContentResources& parent);

// The /XObject dictionary of a resources dictionary (through a reference or inline), or "".
std::string find_xobject_dictionary(CorPdfDocument& document, std::string_view resources_text);
// The resources dictionary that applies to a Form: its own /Resources (reference or inline),
// else the resources text it was found in.
std::string find_xobject_resources(CorPdfDocument& document, std::string_view form_dict_text,
                                   std::string_view parent_resources_text);

// The fonts, colour spaces and graphics-state fonts that one resources dictionary gives (not its
// Forms), and what it names (`objects`, read_resource_objects): what a Form's own resources add
// to those it inherits, or all that a pattern cell's are.
void load_own_content_resources(CorPdfDocument& document, std::shared_ptr<const CorResourceObjects> objects,
                                CorContentResources& maps);

// A tiling pattern (/PatternType 1, a stream): its cell's content is painted at every step of a
// lattice over what the pattern fills, in pattern space (see pattern_space in content_walk.h).
struct CorTilingPattern {
    int32_t object_number = 0;
    CorMatrix matrix;            // /Matrix: pattern space to the space the pattern is placed in
    std::optional<CorRect> box;  // /BBox, when it reads as a rectangle: the cell
    double step_x = 0;           // /XStep and /YStep as written
    double step_y = 0;
};

// The tiling pattern that object `number` is; false when it is none (another pattern type, no
// stream).
bool read_tiling_pattern(CorPdfDocument& document, int32_t number, CorTilingPattern& out);

// The resources a tiling pattern's cell is read in: the pattern's own alone (a cell inherits
// nothing from the content that paints with it) and no Form (the Forms a cell draws are not
// entered). Holds object_mutex for its run.
std::shared_ptr<const CorContentResources> load_pattern_cell_resources(CorPdfDocument& document, int32_t number);

}  // namespace CorExtract
