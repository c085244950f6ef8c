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

// Whether other readers may count the pages otherwise than this module: the catalog names no
// page tree node, or the node's /Count is not the number of pages this module reads in the tree
// (a /Count past what the file holds makes some readers find no page at all).
bool page_tree_counts_otherwise(CorPdfDocument& document);

// `written` (an update of a document in whose tree this module reads `pages` pages) followed by
// one more update that restates that tree; `written` itself when the restatement cannot be
// written or would not read back with every page.
std::vector<uint8_t> with_page_tree_restated(std::vector<uint8_t> written, size_t pages);

}  // namespace CorExtract
