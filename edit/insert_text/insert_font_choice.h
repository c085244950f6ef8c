// Which loaded fonts draw an insertion item: one font that covers every character of the item
// when there is one, else a font per run of characters; the requested family comes first, then
// the requested style.
#pragma once

#include <cstdint>
#include <vector>

#include "edit/insert_text/insert_fonts.h"

namespace CorExtract {

// True when every code point is below 0x110000 and in the coverage; line feeds and carriage
// returns, which are never drawn, need not be.
bool coverage_covers_all(const CorCodepointCoverage& coverage, const std::vector<uint32_t>& codepoints);

// The first font of table [bold][italic] that covers the code points, or null.
CorInsertFont* find_covering_font(const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts,
                                  const std::vector<uint32_t>& codepoints, int bold, int italic);

// The font for an item, or null when its text is empty or no loaded font covers it all.
CorInsertFont* choose_insert_font(const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts,
                                  const CorInsertTextItem& item, const std::vector<uint32_t>& codepoints);

// For an item that no single font covers (choose_insert_font gave null): the font of each code
// point, null for the code points that no loaded font covers (they are not drawn). The item's
// own font is the one that covers most of its code points (among the fonts of the requested
// family when one of them covers any; the first in the choice order of choose_insert_font
// among equals) and draws everything it covers; each run of code points that
// it does not cover gets the first font in the same order that covers the whole run, and a run
// that no single font covers is split, from its start, into the longest pieces that one font
// covers. Line feeds and carriage returns go with any font. Empty when no font covers any code
// point.
std::vector<CorInsertFont*> choose_insert_fonts_per_code_point(const CorInsertCoverageGrid& coverage,
                                                              CorInsertFontGrid& fonts, const CorInsertTextItem& item,
                                                              const std::vector<uint32_t>& codepoints);

}  // namespace CorExtract
