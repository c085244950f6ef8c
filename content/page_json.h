// The page JSON document: blocks, lines, spans and (on request) characters of one page with
// positions in page view space. Its members are those of the Python dict tree.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "content/page_layout.h"

namespace CorExtract {

// include_chars adds "chars" to every span; sort orders the blocks bottom-then-left (their
// lines, spans and characters keep layout order). Every string in the document is valid UTF-8,
// so the library's default dump of it never fails.
nlohmann::json build_page_json(const CorPageLayout& layout, int page_index, bool include_chars, bool sort);

// The document serialised by the library's default dump (compact, UTF-8, keys sorted).
std::string page_json_text(const CorPageLayout& layout, int page_index, bool include_chars, bool sort);

}  // namespace CorExtract
