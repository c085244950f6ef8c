// Text extraction of one page: the entry behind every text output. It checks the page index,
// loads the page's content and resources, runs the content interpreter over a fresh text
// assembler and returns the finished layout.
#pragma once

#include <cstdint>
#include <memory>

#include "content/page_layout.h"
#include "content/text_showing.h"
#include "core/document.h"

namespace CorExtract {

// The layout of one page, owned by the caller. Throws std::runtime_error("page_index out of
// range") when the index is negative or not below the page count (a null document has no
// pages); every other failure is silent and gives fewer or no characters.
//
// Safe to call for several pages of one document at once: the call's own state is private, and
// the resource loaders guard the document's shared caches with its object_mutex.
//
// `work_allowance` bounds the interpretation (see kMaxPageWork); when it is used up the layout
// holds the characters found until then.
CorPageLayout extract_page_layout(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index,
                                  int64_t work_allowance = kMaxPageWork);

}  // namespace CorExtract
