#include "bindings/insert_text_method.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "edit/insert_text/insert.h"
#include "edit/insert_text/insert_request.h"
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

// True when every page of the document loads. A page that the re-save cannot read (an object
// nested deeper than its parser goes) would be written as null, and the saved file would lose
// it, where the engine's own update keeps it.
bool every_page_loads(FPDF_DOCUMENT doc) {
    const int pages = FPDF_GetPageCount(doc);
    for (int i = 0; i < pages; ++i) {
        FPDF_PAGE page = FPDF_LoadPage(doc, i);
        if (page == nullptr) return false;
        FPDF_ClosePage(page);
    }
    return true;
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
    py::bytes engine_bytes = py::bytes(reinterpret_cast<const char*>(updated.data()), updated.size());
    updated = {};
    // Written anew as a complete file through a temporary editor document; whatever goes wrong
    // there, or when the re-save would lose a page, the engine's own update is the result. The
    // editor closes its document on every way out of this block.
    try {
        PyPdfiumEditorDoc editor(engine_bytes);
        if (!every_page_loads(editor.doc)) return engine_bytes;
        return editor.save();
    } catch (...) {
        return engine_bytes;
    }
}

}  // namespace CorExtract
