// What MuPDF's draw device leaves in the shared resource store while it draws, kept from making
// one rendering's pixels depend on an earlier one: a rendering's pixels depend only on the
// file, the page, the scale and the window.
//
// - Pattern tiles: the draw device keeps each tile it draws, keyed by the pattern's object
//   number and the scale alone (not the document: the same number in another file finds it).
//   They serve the rest of the rendering that drew them and leave the store when it ends.
// - Decoded images: MuPDF keeps an image decoded at a power-of-two reduction and, asked for a
//   reduction, takes a finer one it kept (from a drawing at a larger scale) in its place, which
//   then scales to other pixels. While the draw device asks for an image's pixels, only a
//   decoding at the reduction it asked for is found.
//
// resource_store_guard.cpp passes every store call of MuPDF through here; the library is linked
// so that the draw device's fz_get_pixmap_from_image comes here first (CMakeLists.txt, --wrap).
#pragma once

#include <mupdf/fitz.h>

namespace CorPdfium {

// Notes an item MuPDF stores (called before it is stored).
void note_stored_item(const fz_store_type* type);

// Whether MuPDF may find the item of `key`; false makes the lookup a miss.
bool item_may_be_found(const void* key, const fz_store_type* type);

// Drops the pattern tiles kept since the last call; call when a rendering ends.
void forget_pattern_tiles(fz_context* ctx);

}  // namespace CorPdfium
