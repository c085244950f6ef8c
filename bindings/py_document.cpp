#include "bindings/py_document.h"

#include <stdexcept>
#include <string_view>

#include "bindings/python_strings.h"
#include "content/font_code_loaders.h"
#include "content/page_geometry.h"
#include "content/page_resources.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "platform/allocator_thresholds.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

// Paths reach the operating system as C strings: an embedded NUL would silently name another
// file, so such a path is refused.
void reject_embedded_nul(const std::string& file_path) {
    if (file_path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
}

}  // namespace

PyCorDocument::PyCorDocument(const py::bytes& bytes) : path("<memory>") {
    CorPlatform::settle_allocator_thresholds();
    std::string_view view = bytes;
    data.assign(view.begin(), view.end());
    doc = open_document_from_bytes(std::vector<uint8_t>(view.begin(), view.end()));
    if (!doc) throw std::runtime_error("Cannot open PDF from bytes or xref not found");
}

PyCorDocument::PyCorDocument(const std::string& file_path) : path(file_path) {
    CorPlatform::settle_allocator_thresholds();
    reject_embedded_nul(file_path);
    std::string failure;
    doc = open_document_from_path(path, &failure);
    // The fixed text first, then why in words ("the file does not exist", "the path is a folder").
    if (!doc) throw std::runtime_error("Cannot open PDF file or xref not found" + (failure.empty() ? "" : ": " + failure));
}

int32_t PyCorDocument::page_count() const { return static_cast<int32_t>(count_pages(*doc)); }

bool PyCorDocument::is_encrypted() const { return doc->encrypted; }

// The engine's caches live as long as the document; there is nothing to release per page.
void PyCorDocument::clear_page_cache() {}

void check_page_index(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index) {
    int32_t pages = document ? static_cast<int32_t>(count_pages(*document)) : 0;
    if (page_index < 0 || page_index >= pages) throw std::runtime_error("page_index out of range");
}

std::array<float, 4> PyCorDocument::page_rect(int32_t page_index) const {
    check_page_index(doc, page_index);
    CorPageBoxes boxes = read_page_boxes(*doc, page_index);
    CorMatrix matrix = compute_page_matrix(boxes);
    CorRect mapped = transform_rect_bounds(visible_page_box(boxes), matrix);
    float width = mapped.x1 - mapped.x0;
    float height = mapped.y1 - mapped.y0;
    // "Greater than 0" also turns a NaN extent into 0.
    return {0.0f, 0.0f, width > 0 ? width : 0.0f, height > 0 ? height : 0.0f};
}

py::dict PyCorDocument::get_page_font_basenames(int32_t page_index) const {
    check_page_index(doc, page_index);
    // Only the metrics of the page's fonts are needed: the other font maps are not read here.
    py::dict result;
    for (const auto& [name, number] : list_page_fonts(*doc, page_index)) {
        // Fonts that only an ExtGState selects have no resource name of their own.
        if (name.starts_with('\0')) continue;
        const CorFontVerticalMetrics metrics = cached_font_metrics(*doc, number);
        if (metrics.base_name.empty()) continue;
        // PDF names may hold any bytes; ill-formed UTF-8 is replaced rather than failing the call.
        result[python_text(name)] = python_text(metrics.base_name);
    }
    return result;
}

}  // namespace CorExtract
