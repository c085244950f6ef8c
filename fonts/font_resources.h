// The fonts a resources dictionary makes available: the entries of its /Font dictionary
// (references or dictionaries written inline) and the fonts that its ExtGState dictionaries
// set with /Font, which `gs` selects without a Tf.
#pragma once

#include <string>
#include <string_view>

#include "core/document.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// ExtGState entries read per resources dictionary; real ones hold a few dozen.
inline constexpr size_t kMaxGStateEntries = 4096;

// The name under which the per-name font maps hold the font of the ExtGState `gs_name`. It
// starts with a NUL byte, which no font resource name holds.
std::string gstate_font_key(std::string_view gs_name);

// Font resource name -> font object number (below -1 for an inline dictionary, see
// register_inline_object), with the ExtGState fonts under gstate_font_key names.
CorResourceRefs list_resource_font_objects(CorPdfDocument& document, std::string_view resources_text);

// ExtGState name -> the font it sets, for the ExtGState entries that set one.
CorGStateFontsByName list_gstate_fonts(CorPdfDocument& document, std::string_view resources_text);

}  // namespace CorExtract
