// A device between MuPDF's interpreter and its draw device: it forwards every call, and stops
// the drawing (through the cookie) at the first call it must not let through:
// - a JBIG2 image whose segments declare more decoding work than its size allows (see
//   jbig2_work.h): the image is left out and `status.refused` set;
// - when a window of the page is drawn (`exact_window`), a call whose pixels inside the window
//   could differ from those of a drawing of the whole page: `status.crossed` is set;
// - a call past the work bound of the drawing running (drawing_bounds.h): every call counts the
//   drawn pixels it covers, a tiling pattern every tile the draw device would paint.
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

struct DrawWatchStatus {
    bool crossed = false;
    bool refused = false;
};

// `drawn`: the pixels the target draws, `page`: the pixels of the whole page, both in the
// page's pixel grid. With `exact_window`, an image, shading, pattern, Type 3 or large text, or a
// slanted path edge reaching across the edge of `drawn` inside `page` stops the drawing: MuPDF
// decodes, places and cuts those by the visible part, so the window alone gives other pixels.
// Glyphs wholly outside `drawn` are then not passed on. A tile's content draws into the tile's
// own pixmap: it is passed on whole, and a tile begun once the drawing stopped is not passed on
// at all (the draw device would keep it unfinished). Throws MuPDF errors.
fz_device* new_window_watch_device(fz_context* ctx, fz_device* target, fz_irect drawn, fz_irect page,
                                   bool exact_window, fz_cookie* cookie, DrawWatchStatus* status);

}  // namespace CorPdfium
