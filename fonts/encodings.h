// Simple-font encodings: the four predefined base encodings as glyph-name tables, their code to
// code point maps, the identity fallback, /Differences arrays and the Type3 ASCII fix-up.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/font_types.h"

namespace CorExtract {

// Glyph name per code 0..255; nullptr where the encoding names no glyph.
using CorBaseEncodingTable = std::array<const char*, 256>;

// Code 0..255 to one code point.
using CorEncodingMap = std::map<int32_t, int32_t>;
// Code 0..255 to the glyph name written in /Differences (without "/", possibly empty).
using CorGlyphNameMap = std::map<int32_t, std::string>;

// The predefined encodings, named after their PDF names.
extern const CorBaseEncodingTable kStandardEncoding;
extern const CorBaseEncodingTable kMacRomanEncoding;
extern const CorBaseEncodingTable kWinAnsiEncoding;
extern const CorBaseEncodingTable kMacExpertEncoding;

// The table of an exact PDF encoding name ("WinAnsiEncoding"), or nullptr.
const CorBaseEncodingTable* find_base_encoding_table(std::string_view name);

// build_encoding_map of the named table; an empty map for any other name.
CorEncodingMap load_base_encoding(std::string_view name);

// Each named code to its glyph's code point, when that lies in 1..0x10FFFF.
CorEncodingMap build_encoding_map(const CorBaseEncodingTable& table);

// 0..255 each to itself, for fonts that name no known base encoding.
CorEncodingMap build_identity_encoding();

// The encoding built into the standard Symbol or ZapfDingbats font, for a font of that name
// (a subset tag and a ",Style" suffix aside); an empty map for every other name.
CorEncodingMap load_standard_font_builtin_encoding(std::string_view base_font);
// Whether the name is that of the standard Symbol or ZapfDingbats font, read as above.
bool is_standard_symbol_font_name(std::string_view base_font);

// Walks the /Differences array of an encoding dictionary text: names set the code point of the
// running code (when they resolve to a value above 0) and, when `names` is given, record the
// name. Only codes 0..255 are written.
void apply_differences(std::string_view dict_text, CorEncodingMap& codes, CorGlyphNameMap* names);

// Type3 fonts often map printable ASCII codes to U+FFFD; when every code 0..255 has an entry,
// such entries of codes 32..126 become the code itself.
void fix_type3_ascii_unicode(CorToUnicodeMap& map);

}  // namespace CorExtract
