#include "bindings/pdfium_editor_binding.h"

#include <pybind11/stl.h>

#include "pdfium/pdfium_editor_doc.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// The instance and an editor argument come in as pointers, so that no member function is ever
// called on no object; None passes the conversion of both. The instance given as None is then
// refused with the binding library's reference-cast error, which it turns into TypeError (no
// overload matches). An editor argument given as None is refused, before anything runs, with
// an empty RuntimeError: a plain cast error, which the library does not retry as another
// overload.
PyPdfiumEditorDoc& instance_of(PyPdfiumEditorDoc* self) {
    if (self == nullptr) throw py::reference_cast_error();
    return *self;
}

PyPdfiumEditorDoc& editor_of(PyPdfiumEditorDoc* editor) {
    if (editor == nullptr) throw py::cast_error("");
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
        .def("close", [](PyPdfiumEditorDoc* self) { instance_of(self).close(); })
        .def("import_pages",
             [](PyPdfiumEditorDoc* self, PyPdfiumEditorDoc* source, const std::string& page_range) {
                 PyPdfiumEditorDoc& target = instance_of(self);
                 target.import_pages(editor_of(source), page_range);
             })
        .def("save", [](PyPdfiumEditorDoc* self) { return instance_of(self).save(); })
        .def("save_to_file", [](PyPdfiumEditorDoc* self, const std::string& path) { instance_of(self).save_to_file(path); })
        .def("clean_contents", [](PyPdfiumEditorDoc* self, int32_t page_index) { instance_of(self).clean_contents(page_index); })
        .def("insert_image_rgba",
             [](PyPdfiumEditorDoc* self, int32_t page_index, int32_t width, int32_t height, const py::bytes& rgba,
                const std::array<float, 4>& rect) {
                 instance_of(self).insert_image_rgba(page_index, width, height, rgba, rect);
             })
        .def("show_pdf_page",
             [](PyPdfiumEditorDoc* self, int32_t page_index, PyPdfiumEditorDoc* source, int32_t source_page_index,
                const std::array<float, 4>& rect, bool flag) {
                 PyPdfiumEditorDoc& target = instance_of(self);
                 target.show_pdf_page(page_index, editor_of(source), source_page_index, rect, flag);
             });
}

}  // namespace CorExtract
