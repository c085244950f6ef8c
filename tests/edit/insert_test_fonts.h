// The built-in font folder that scripts/setup.sh fills, for tests that need real fonts.
#pragma once

#include <string>

namespace CorTestFonts {

inline std::string font_folder() { return std::string(CORVANE_SOURCE_ROOT) + "/corvane/fonts"; }
inline std::string font_path(const std::string& name) { return font_folder() + "/" + name; }

}  // namespace CorTestFonts
