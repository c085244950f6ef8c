// Block-separated plain text of a page: lines of a block separated by a line feed (none after a
// joined line, whose final word-breaking hyphen is left out), blocks by an empty line.
#pragma once

#include <string>

#include "content/page_layout.h"

namespace CorExtract {

std::string layout_plain_text(const CorPageLayout& layout);

}  // namespace CorExtract
