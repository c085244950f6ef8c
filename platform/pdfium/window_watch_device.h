// A device between MuPDF's interpreter and its draw device while a window of a page is drawn:
// it forwards every call, and stops the drawing (through the cookie) at the first call whose
// pixels inside the window could differ from those of a drawing of the whole page.
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

// `drawn`: the pixels the target draws, `page`: the pixels of the whole page, both in the
// page's pixel grid. `crossed` is set, and `cookie->abort` with it, when an image, shading,
// pattern or Type 3 text reaches across the edge of `drawn` inside `page`: MuPDF decodes and
// places those by the visible part, so the window alone gives other pixels. Throws MuPDF
// errors.
fz_device* new_window_watch_device(fz_context* ctx, fz_device* target, fz_irect drawn, fz_irect page,
                                   fz_cookie* cookie, bool* crossed);

}  // namespace CorPdfium
