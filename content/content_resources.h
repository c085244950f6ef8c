// The resources one content stream is interpreted with: a page's, or a Form's (its parent's
// overlaid with its own).
#pragma once

#include <memory>

#include "content/color_spaces.h"
#include "core/font_maps.h"
#include "core/font_types.h"

namespace CorExtract {

struct CorContentResources {
    CorFontMaps fonts;
    CorColorSpacesByName color_spaces;
    CorGStateFontsByName gstate_fonts;                   // the fonts gs selects through ExtGState /Font
    std::shared_ptr<const CorFormXObjectsByName> forms;  // the Forms a Do can draw; never null when loaded
};

}  // namespace CorExtract
