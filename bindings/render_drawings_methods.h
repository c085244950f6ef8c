// The bodies of Document.render_page and Document.get_drawings: PDFium opens the PDF anew on
// every call, from the Document's bytes or its path. Both keep the Python lock.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "bindings/py_document.h"

namespace CorExtract {

// A dict with "width", "height", "channels", "stride" and "samples" (RGBA bytes).
pybind11::dict render_page_to_dict(const PyCorDocument& document, int32_t page_index, float scale,
                                   const pybind11::object& clip);
pybind11::list get_drawings(const PyCorDocument& document, int32_t page_index);

}  // namespace CorExtract
