// Searches for the keywords that end an object body or stream data.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/document.h"

namespace CorExtract {

enum class CorKeyword { endobj, endstream };

// Position of the first occurrence of the keyword at or after `from` in the document's
// bytes, or npos. Near matches are found by a direct search; farther ones through a
// per-document index, so the cost per call stays bounded on any file.
size_t find_keyword_from(CorPdfDocument& document, CorKeyword keyword, size_t from);

// First occurrence of needle in text[from, limit) (limit clamped to the text), or npos.
size_t find_within(std::string_view text, std::string_view needle, size_t from, size_t limit);

}  // namespace CorExtract
