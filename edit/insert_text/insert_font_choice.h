// Which loaded font draws an insertion item: one font must cover every character of the item;
// the requested family comes first, then the requested style.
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

}  // namespace CorExtract
