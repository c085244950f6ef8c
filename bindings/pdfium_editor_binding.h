// Registration of the Python class PdfiumEditorDoc (its operations are in pdfium/).
#pragma once

#include <pybind11/pybind11.h>

namespace CorExtract {

void register_pdfium_editor_class(pybind11::module_& module);

}  // namespace CorExtract
