#include "bindings/insert_text_method.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/document_open.h"
#include "edit/insert_text/insert.h"
#include "edit/insert_text/insert_request.h"
#include "edit/write/page_tree_restatement.h"
#include "pdfium/pdfium_editor_doc.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// The input PDF as it stands: the private copy of a Document opened from bytes, else the file
// read again from its path (empty when it cannot be read).
py::bytes unchanged_input(const PyCorDocument& self) {
    if (!self.data.empty()) return py::bytes(self.data.data(), self.data.size());
    std::ifstream file(self.path, std::ios::binary);
    if (!file) return py::bytes("", 0);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) return py::bytes("", 0);
    return py::bytes(bytes.data(), bytes.size());
}

// The bytes of a written file; empty when they cannot be had.
std::vector<uint8_t> bytes_of(const py::bytes& bytes) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0 || size < 0) {
        PyErr_Clear();
        return {};
    }
    const auto* first = reinterpret_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(first, first + static_cast<size_t>(size));
}

// The number of pages that this module reads in a written file: the pages of its page tree (the
// content streams that stand in for pages when there is no tree do not count).
size_t pages_read_back(const py::bytes& bytes) {
    return open_document_from_bytes(bytes_of(bytes))->page_objects.size();
}

// The engine's update for a page tree that the editor cannot read or save as this module reads it
// (a damaged node; its re-save would write the tree as null), followed by a second update that
// restates the tree as this module reads it, so that other readers find every page too; the
// update alone when that cannot be written or would not read back with every page.
py::bytes with_tree_restated(const py::bytes& engine_bytes, size_t input_pages) {
    std::vector<uint8_t> written = bytes_of(engine_bytes);
    if (written.empty()) return engine_bytes;
    const std::vector<uint8_t> result = with_page_tree_restated(std::move(written), input_pages);
    return py::bytes(reinterpret_cast<const char*>(result.data()), result.size());
}

}  // namespace

py::bytes handle_insert_text_request(PyCorDocument& self, const std::string& json_str, const std::string& fonts_dir) {
    CorInsertTextRequest request;
    try {
        request = parse_insert_text_request(json_str);
    } catch (const std::exception& error) {
        // The parser quotes the bytes it read last, which may be ill-formed UTF-8: the module's
        // exception translation makes that valid text.
        throw std::runtime_error(std::string("JSON parse error: ") + error.what());
    }
    // The folder reaches the operating system as a C string: an embedded NUL would name another
    // folder (as for the path of a Document).
    if (fonts_dir.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
    std::vector<uint8_t> updated;
    {
        py::gil_scoped_release release;
        updated = insert_text_into_pages(self.doc.get(), request, fonts_dir, {}, 0);
    }
    if (updated.empty()) return unchanged_input(self);
    const size_t input_pages = self.doc->page_objects.size();
    py::bytes engine_bytes = py::bytes(reinterpret_cast<const char*>(updated.data()), updated.size());
    updated = {};
    // Written anew as a complete file through a temporary editor document; whatever goes wrong
    // there, or when the re-saved file would not read back with every page of the input, the
    // engine's own update is the result. The save walks the page tree once and refuses a page it
    // cannot read or would write cut (nested deeper than its parser goes); a page it passes over
    // is missing when the result is read back. Pages are not loaded one by one beforehand: each
    // load looks its page up from the start of its node's kids, which on a flat tree of
    // thousands of pages costs the square of their number. The editor closes its document on
    // every way out of this block.
    try {
        PyPdfiumEditorDoc editor(engine_bytes);
        const int editor_pages = FPDF_GetPageCount(editor.doc);
        if (editor_pages < 0 || static_cast<size_t>(editor_pages) < input_pages) {
            return with_tree_restated(engine_bytes, input_pages);
        }
        py::bytes saved = editor.save();
        if (pages_read_back(saved) != input_pages) return with_tree_restated(engine_bytes, input_pages);
        return saved;
    } catch (...) {
        return with_tree_restated(engine_bytes, input_pages);
    }
}

}  // namespace CorExtract
