// A device passing every call to two devices in turn: a page drawn once is recorded into a
// display list on the side, for drawing it again without interpreting its content anew.
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

// Passes every call to `first`, then to `second` (neither is kept, closed nor dropped). A tile
// the second device has cached (begin_tile returning nonzero) is still passed whole to the
// first, the second seeing only its end. Throws MuPDF errors.
fz_device* new_tee_device(fz_context* ctx, fz_device* first, fz_device* second);

}  // namespace CorPdfium
