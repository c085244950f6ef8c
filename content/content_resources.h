// The resources one content stream is interpreted with: a page's, or a Form's (its parent's
// overlaid with its own), or a pattern cell's (its own alone). The content walk gives every run
// its resources, and a consumer asks them what the content names: fonts, colour spaces and Forms
// through the maps, and by object number the XObjects, patterns and fonts of the resources
// dictionary itself, and its property lists (CorResourceObjects), so that no consumer reads
// resources text of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "content/color_spaces.h"
#include "core/document.h"
#include "core/font_maps.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// What one resources dictionary names, by object number: its /XObject entries (Forms, images,
// and what the Form loader left out), its /Pattern entries, its fonts (/Font and the fonts its
// ExtGState entries set), and its /Properties. Each name is the entry written last under any of
// its spellings, as every resource name is read (parse_resource_refs).
struct CorResourceObjects {
    // The dictionary as written: the Form or page's own, or for a Form without /Resources the one
    // it inherits. A writer that copies such a Form names it in the copy's dictionary.
    std::string text;
    CorResourceRefs xobjects;
    CorResourceRefs patterns;
    CorResourceRefs fonts;   // as list_resource_font_objects gives them
    std::string properties;  // the /Properties dictionary (inline, or the object it refers to), or ""
};

struct CorContentResources {
    CorFontMaps fonts;
    CorColorSpacesByName color_spaces;
    CorGStateFontsByName gstate_fonts;                   // the fonts gs selects through ExtGState /Font
    std::shared_ptr<const CorFormXObjectsByName> forms;  // the Forms a Do can draw; never null when loaded
    // The resources dictionary these come from; null for resources not read from a document.
    std::shared_ptr<const CorResourceObjects> objects;
};

// What the resources dictionary `resources_text` names (an empty text names nothing).
std::shared_ptr<const CorResourceObjects> read_resource_objects(CorPdfDocument& document,
                                                                std::string_view resources_text);

}  // namespace CorExtract
