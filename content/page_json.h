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

// The text of the library's default dump of that document (compact, UTF-8, keys sorted),
// written straight into `out` without building the document: same member order, number forms
// and escapes.
void append_page_json(std::string& out, const CorPageLayout& layout, int page_index, bool include_chars, bool sort);

// append_page_json into a new string.
std::string page_json_text(const CorPageLayout& layout, int page_index, bool include_chars, bool sort);

}  // namespace CorExtract
