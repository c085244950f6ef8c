// Where the offsets an update writes are counted from. A file may hold bytes before its header
// ("%PDF-"): readers that find the header there (poppler, qpdf) count every cross-reference offset
// and "startxref" from it, and so do the sections such files were written with. An update counts
// its own offsets as the section it extends counts them, or it is read at the wrong place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document.h"
#include "core/xref.h"

namespace CorExtract {

// What an update subtracts from the file positions it writes: the header's offset, unless the
// file's newest section is found at its "startxref" counted from the start of the file and not
// counted from the header (a file written with that convention); 0 for a file that starts with
// its header.
uint64_t update_offset_base(const CorPdfDocument& document);

}  // namespace CorExtract
