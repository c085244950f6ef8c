// PostScript glyph names to Unicode: the Adobe Glyph List plus the name forms fonts use in
// practice (suffixes, ligature names, uniXXXX, uXXXX[XX], aNN, gNN and plain numbers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace CorExtract {

struct CorGlyphListEntry {
    const char* name;
    int32_t code_point;
};

struct CorGlyphNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Glyph name (byte for byte, no leading "/") to the first code point of its glyph-list entry.
using CorGlyphList = std::unordered_map<std::string, int32_t, CorGlyphNameHash, std::equal_to<>>;

inline constexpr size_t kGlyphListSize = 4281;

// The compiled-in list in its published order (ascending byte order of the names).
extern const CorGlyphListEntry glyph_list_entries[kGlyphListSize];

// The process-wide glyph list, built on the first call (thread-safe) and never changed after.
const CorGlyphList& get_glyph_list();

// One code point for a glyph name, 0 when no rule gives one. The value is not limited to the
// Unicode range (the "u" form reaches 0xFFFFFF, the decimal forms 2147483647) and is not tested
// for surrogates: each caller applies its own range test.
int32_t glyph_name_to_unicode(std::string_view name);

}  // namespace CorExtract
