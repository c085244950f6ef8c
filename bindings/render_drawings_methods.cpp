#include "bindings/render_drawings_methods.h"

#include <pybind11/stl.h>

#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pdfium/drawings_list.h"
#include "pdfium/page_render.h"
#include "platform/file_access.h"
#include "platform/memory_hints.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// The bytes the PDFium layer reads for this document. A Document opened from bytes gives its
// copy. One opened from a path gives nothing (the layer loads the file, and reuses what it
// loaded from call to call) while the file is still the one the document read; once the file
// has been changed or replaced, the document's own copy, so that what is rendered or listed is
// always what the document opened.
std::string_view pdfium_source_bytes(const PyCorDocument& document) {
    if (!document.data.empty()) return {document.data.data(), document.data.size()};
    CorPlatform::FileIdentity now;
    if (CorPlatform::query_file_identity(document.path.c_str(), now) && now == document.doc->file_identity) return {};
    return document_bytes(*document.doc);
}

// The message of a failed rendering or listing. A damaged file whose page tree the layer cannot
// follow as far as the Document's reader does: the page exists, and the message says why it is
// not read.
std::string pdfium_failure_message(const PyCorDocument& document, int32_t page_index, std::string message,
                                   int32_t document_pages) {
    const int32_t pages = document.page_count();
    if (message == "page_index out of range" && page_index >= 0 && page_index < pages) {
        message = "page " + std::to_string(page_index) + " is one of the " + std::to_string(pages) +
                  " pages the Document reads, but the renderer finds " + std::to_string(document_pages) +
                  " in the file's page tree";
    }
    return message;
}

}  // namespace

py::dict render_page_to_dict(const PyCorDocument& document, int32_t page_index, float scale, const py::object& clip) {
    if (!(scale > 0)) throw std::runtime_error("scale must be > 0");
    std::array<float, 4> clip_rect{};
    const bool clipped = !clip.is_none();
    if (clipped) clip_rect = clip.cast<std::array<float, 4>>();

    // The page is drawn straight into the bytes object returned: made uninitialised at the
    // final size, filled by the rendering, never copied.
    py::object samples;
    const RenderBufferProvider provide = [&](size_t bytes) {
        if (bytes > static_cast<size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
        PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes));
        if (made == nullptr) throw py::error_already_set();
        samples = py::reinterpret_steal<py::object>(made);
        // Filled at once by the rendering: on fresh memory, huge pages spare a fault per 4 KiB.
        CorPlatform::advise_huge_pages(PyBytes_AS_STRING(made), bytes);
        return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(made));
    };
    RenderedLayout layout;
    std::string message;
    const std::string_view data = pdfium_source_bytes(document);
    if (!render_page_into(document.path, data, page_index, scale, clipped ? clip_rect.data() : nullptr, provide, layout,
                          &message)) {
        throw std::runtime_error("render_page_to_bytes failed: " +
                                 pdfium_failure_message(document, page_index, message, layout.document_pages));
    }

    py::dict result;
    result["width"] = layout.width;
    result["height"] = layout.height;
    result["channels"] = layout.channels;
    result["stride"] = layout.stride;
    result["samples"] = std::move(samples);
    return result;
}

py::list get_drawings(const PyCorDocument& document, int32_t page_index) {
    // Read as render_page reads the document (its own bytes when it holds them), and refused
    // as render_page refuses it: an empty list means a page without paths.
    py::list drawings;
    std::string message;
    int32_t document_pages = 0;
    if (!build_drawings_list(document.path, pdfium_source_bytes(document), page_index, drawings, message,
                             document_pages)) {
        throw std::runtime_error("get_drawings failed: " +
                                 pdfium_failure_message(document, page_index, message, document_pages));
    }
    return drawings;
}

}  // namespace CorExtract
