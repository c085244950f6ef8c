// The Python module corvane_core: the classes Document and PdfiumEditorDoc. Importing creates no
// engine state and starts no thread.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>

#include "bindings/all_pages_methods.h"
#include "bindings/insert_text_method.h"
#include "bindings/page_text_methods.h"
#include "bindings/pdfium_editor_binding.h"
#include "bindings/py_document.h"
#include "bindings/python_strings.h"
#include "bindings/render_drawings_methods.h"
#include "bindings/redaction_methods.h"

namespace py = pybind11;
using namespace CorExtract;

namespace {

// The help of the redaction methods: what each does, then the rule that decides what goes, which
// the three share. (The binding copies the text.)
std::string redaction_help(std::string_view what) {
    // The caller's text ends with its own full stop and the shared rule follows after one space.
    // The string is returned by value, so each c_str() below points into a temporary that lives
    // until the end of the whole registration statement.
    return std::string(what) +
           " Rectangles are in page points, origin at the top left of the visible page. A glyph is removed when a "
           "rectangle meets its outline (its box when the outline is not known) and reaches the glyph's body (from "
           "the baseline to half an em; for vertical writing, the column's axis), however little of the glyph it "
           "covers. min_overlap_ratio is accepted and has no effect.";
}

// Free functions bound as methods take the Document as their first parameter, which pybind11 fills
// from self. The py::arg names make every later parameter usable as a keyword, with the defaults
// given here.
void register_document_class(py::module_& module) {
    // The bytes constructor is registered first because pybind11 tries overloads in order and its
    // std::string caster also accepts bytes. With the order reversed, a bytes argument would be
    // taken as a path. A str fails the bytes overload and reaches the path constructor.
    py::class_<PyCorDocument>(module, "Document")
        .def(py::init<const py::bytes&>())
        .def(py::init<const std::string&>())
        // Through a reference, not the member pointer: Document.page_count(None) must raise, not
        // call the member function on no object.
        .def("page_count", [](const PyCorDocument& self) { return self.page_count(); })
        .def("is_encrypted", [](const PyCorDocument& self) { return self.is_encrypted(); })
        .def("clear_page_cache", [](PyCorDocument& self) { self.clear_page_cache(); },
             "Clear document cache to release memory after processing a page.")
        .def("page_rect", &PyCorDocument::page_rect, py::arg("page_index") = 0)
        .def("get_text_plain", &get_text_plain, py::arg("page_index") = 0, py::arg("sort") = false)
        .def("get_dict", &get_dict, py::arg("page_index") = 0, py::arg("sort") = false)
        .def("get_rawdict", &get_rawdict, py::arg("page_index") = 0, py::arg("sort") = false)
        .def("get_blocks", &get_blocks, py::arg("page_index") = 0, py::arg("sort") = false)
        .def("extract_text", &extract_text, py::arg("page_index") = 0)
        .def("get_all_text", &get_all_text)
        .def("get_json", &get_json, py::arg("page_index") = 0, py::arg("include_chars") = false,
             py::arg("sort") = false)
        .def("get_all_dicts_json", &get_all_dicts_json, py::arg("include_chars") = false, py::arg("sort") = false)
        .def("get_drawings", &get_drawings, py::arg("page_index") = 0)
        .def("redact_pages_bytes", &redact_pages_bytes, py::arg("page_rects_map"), py::arg("min_overlap_ratio") = 0.0f,
             redaction_help("Removes the glyphs under the rectangles of each page and returns the updated file as "
                            "bytes.").c_str())
        .def("redact_pages", &redact_pages, py::arg("output_pdf"), py::arg("page_rects_map"),
             py::arg("min_overlap_ratio") = 0.0f,
             redaction_help("Removes the glyphs under the rectangles of each page and writes the updated file to "
                            "output_pdf; returns an empty dict.").c_str())
        .def("redact_rects", &redact_rects, py::arg("output_pdf"), py::arg("page_index"), py::arg("rects"),
             py::arg("min_overlap_ratio") = 0.0f,
             redaction_help("Removes the glyphs under the rectangles of one page and writes the updated file to "
                            "output_pdf. Returns {'scanned_objects': the text objects read (in the page's content "
                            "and in the Forms and patterns it draws), 'removed_text_objects': those of them that "
                            "lost a glyph, 'removed_annotations': 0 (annotations are never touched)}.")
                 .c_str())
        .def("insert_text_to_pages_json", &handle_insert_text_request, py::arg("json_str"), py::arg("fonts_dir") = "")
        .def("get_page_font_basenames", &PyCorDocument::get_page_font_basenames, py::arg("page_index") = 0)
        .def("render_page", &render_page_to_dict, py::arg("page_index") = 0, py::arg("scale") = 1.0f,
             py::arg("clip") = py::none());
}

}  // namespace

// With not_supported, pybind11 refuses an import into a sub-interpreter with its own lock. The
// dict keys that page_dict.cpp interns once per process are made in whichever interpreter first
// builds a dict.
PYBIND11_MODULE(corvane_core, module, py::multiple_interpreters::not_supported()) {
    module.doc() = "Corvane Python bridge (Pybind11)";
    // Set up at import, before any class is registered: handle_insert_text_request counts on this
    // translation to make parse errors with ill-formed UTF-8 valid text.
    register_exception_texts();
    // Document is registered before PdfiumEditorDoc, but neither class's bound signatures name the
    // other, so this order has no effect on argument conversion.
    register_document_class(module);
    register_pdfium_editor_class(module);
}
