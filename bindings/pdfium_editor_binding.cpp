#include "bindings/pdfium_editor_binding.h"

#include <pybind11/stl.h>

#include "pdfium/pdfium_editor_doc.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// The instance and an editor argument come in as pointers: None passes the conversion and is
// then refused with the binding library's reference-conversion error (RuntimeError), before
// anything runs, instead of a member function being called on no object.
PyPdfiumEditorDoc& editor_of(PyPdfiumEditorDoc* editor) {
    if (editor == nullptr) throw py::reference_cast_error();
    return *editor;
}

}  // namespace

// Every argument is positional (no keyword names) and every call keeps the Python lock, which
// is what serialises the use of PDFium.
void register_pdfium_editor_class(py::module_& module) {
    py::class_<PyPdfiumEditorDoc>(module, "PdfiumEditorDoc")
        .def(py::init<>())
        .def(py::init<const py::bytes&>())
        .def(py::init<const std::string&>())
        .def("close", [](PyPdfiumEditorDoc* self) { editor_of(self).close(); })
        .def("import_pages",
             [](PyPdfiumEditorDoc* self, PyPdfiumEditorDoc* source, const std::string& page_range) {
                 PyPdfiumEditorDoc& target = editor_of(self);
                 target.import_pages(editor_of(source), page_range);
             })
        .def("save", [](PyPdfiumEditorDoc* self) { return editor_of(self).save(); })
        .def("save_to_file", [](PyPdfiumEditorDoc* self, const std::string& path) { editor_of(self).save_to_file(path); })
        .def("clean_contents", [](PyPdfiumEditorDoc* self, int32_t page_index) { editor_of(self).clean_contents(page_index); })
        .def("insert_image_rgba",
             [](PyPdfiumEditorDoc* self, int32_t page_index, int32_t width, int32_t height, const py::bytes& rgba,
                const std::array<float, 4>& rect) {
                 editor_of(self).insert_image_rgba(page_index, width, height, rgba, rect);
             })
        .def("show_pdf_page",
             [](PyPdfiumEditorDoc* self, int32_t page_index, PyPdfiumEditorDoc* source, int32_t source_page_index,
                const std::array<float, 4>& rect, bool flag) {
                 PyPdfiumEditorDoc& target = editor_of(self);
                 target.show_pdf_page(page_index, editor_of(source), source_page_index, rect, flag);
             });
}

}  // namespace CorExtract
