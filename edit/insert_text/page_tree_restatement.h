// The page tree as this module reads it, written out again for readers that read the file's own
// tree differently (a damaged node: a /Kids array left open, a catalog without /Pages): a flat
// root that lists every page, and pages that hold the attributes they inherited.
#pragma once

#include <cstdint>
#include <vector>

#include "core/document.h"

namespace CorExtract {

// The document followed by one incremental update that restates its page tree: the catalog's
// page tree root (a new object, and the catalog rewritten, when the catalog names none) becomes
// << /Type /Pages /Kids [every page] /Count n >>, and every page gets that root as /Parent and,
// where it has none of its own, the /MediaBox, /CropBox, /Rotate and /Resources it inherited.
// Empty when the document has no pages, its catalog cannot be rewritten, a page dictionary's
// /Parent cannot be replaced unambiguously, or the update cannot be written.
std::vector<uint8_t> restate_page_tree(CorPdfDocument& document);

}  // namespace CorExtract
