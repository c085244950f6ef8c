// The page-range text of FPDF_ImportPages.
#pragma once

#include <string_view>
#include <vector>

namespace CorPdfium {

// A range text that would import more pages than this is refused ("1-100000" repeated).
inline constexpr size_t kMaxImportedPages = size_t{1} << 20;

// Parses "1,3,5-7": 1-based pages and inclusive ranges separated by commas, spaces allowed
// around every number and separator, repeats allowed. Appends the 0-based indexes in range
// order. False (and `pages` unspecified) for an empty or malformed text, a range that runs
// backwards, a page outside 1..page_count, or more than kMaxImportedPages pages.
bool parse_page_range(std::string_view text, int page_count, std::vector<int>& pages);

}  // namespace CorPdfium
