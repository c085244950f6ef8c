// A device passing every call to two devices in turn: a page drawn once is recorded into a
// display list on the side, for drawing it again without interpreting its content anew.
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

// Passes every call to `first`, then to `second` (neither is kept, closed nor dropped). A tile
// the second device has cached (begin_tile returning nonzero) is still passed whole to the
// first, the second seeing only its end. With `first_goes_on`, asked before each call to the
// first device: once it answers false, the first device gets no further call (what it received
// is then incomplete). Throws MuPDF errors.
fz_device* new_tee_device(fz_context* ctx, fz_device* first, fz_device* second,
                          bool (*first_goes_on)(void* arg) = nullptr, void* arg = nullptr);

// Whether the tee's first device received every call.
bool tee_first_complete(fz_device* tee);

}  // namespace CorPdfium
