// Built-in knowledge of the standard 14 fonts and their usual substitutes: the font files that
// may stand in for a font whose program is not embedded, family ascent and descent, default
// glyph widths and the style flags derived from a font's descriptor and name. Every operation is
// a pure function of its arguments (and, for the file list, of WINDIR); none touches a document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/font_types.h"

namespace CorExtract {

// Widths in em of codes 0..255 for fonts that are neither Courier, Times, Symbol nor
// ZapfDingbats (Helvetica's widths; the upper half follows its Latin-1 glyphs).
extern const std::array<float, 256> default_width_table;

// Font file paths, in order of preference, that may stand in for a font whose program is not
// embedded: a URW substitute under resources/fonts/urw/ relative to the current directory and
// up to five parents, then at most one Windows core font, then the system folder's arial.ttf and
// times.ttf. When a URW file was chosen, its path in the data folder installed beside the module
// (corvane_core_data/resources/fonts/urw/) follows last, so that it is found from any directory.
// Files are not tested for existence; callers open the candidates in order and stop at the first
// that opens.
std::vector<std::string> list_substitute_font_files(std::string_view base_name);

// Appends the six relative paths of a file of resources/fonts/urw/ ("", "../", ... "../../../../../").
void add_resource_font_candidates(std::vector<std::string>& candidates, std::string_view file_name);

// Appends folder + file name.
void add_system_font_candidate(std::vector<std::string>& candidates, std::string_view folder,
                               std::string_view file_name);

// The name of the font whose program and widths stand in for a simple font that embeds none:
// the font's own name when it is of a standard family (Courier, Helvetica, Times, Symbol,
// ZapfDingbats, and the names that stand for them, such as Arial); otherwise a standard font
// chosen by the descriptor's /Flags, as readers lay such a font out: Courier when it is fixed
// pitch, Times when it is serif or has no descriptor (a name alone says nothing of its shape),
// Helvetica otherwise; bold with ForceBold, italic with Italic. `flags` is 0 without a descriptor.
std::string stand_in_font_name(std::string_view base_name, bool has_descriptor, int32_t flags);

// Ascent and descent by family; base_name empty, flags 0, weight 400, no style flag set.
CorFontVerticalMetrics make_default_vertical_metrics(std::string_view base_name);

// A width in em for a code that neither the font dictionary nor the font program gives one.
float get_default_glyph_width(std::string_view base_name, int32_t code);

// Overwrites bold, italic, serif and monospace from flags, weight and base_name.
void set_font_style_flags(CorFontVerticalMetrics& metrics);

}  // namespace CorExtract
