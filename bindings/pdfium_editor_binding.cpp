#include "bindings/pdfium_editor_binding.h"

#include <pybind11/stl.h>

#include "pdfium/pdfium_editor_doc.h"

namespace py = pybind11;

namespace CorExtract {

// Every argument is positional (no keyword names) and every call keeps the Python lock, which
// is what serialises the use of PDFium.
void register_pdfium_editor_class(py::module_& module) {
    py::class_<PyPdfiumEditorDoc>(module, "PdfiumEditorDoc")
        .def(py::init<>())
        .def(py::init<const py::bytes&>())
        .def(py::init<const std::string&>())
        .def("close", &PyPdfiumEditorDoc::close)
        .def("import_pages", &PyPdfiumEditorDoc::import_pages)
        .def("save", &PyPdfiumEditorDoc::save)
        .def("save_to_file", &PyPdfiumEditorDoc::save_to_file)
        .def("clean_contents", &PyPdfiumEditorDoc::clean_contents)
        .def("insert_image_rgba", &PyPdfiumEditorDoc::insert_image_rgba)
        .def("show_pdf_page", &PyPdfiumEditorDoc::show_pdf_page);
}

}  // namespace CorExtract
