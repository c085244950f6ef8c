/*
 * Opens one page through the shared PDFium loader, collects its path drawings as plain records,
 * then turns each into a Python dict of type, clip rectangle and any fill or stroke colour.
 */
#include "pdfium/drawings_list.h"

#include <utility>
#include <vector>

#include "pdfium/page_drawings.h"
#include "pdfium/page_loading.h"
#include "pdfium/pdfium_init.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// Colour components, each from 0 to 1 per channel, go into a list of floats, with alpha beside
// them.
py::dict color_dict(const PdfiumDrawingColor& color) {
    py::list components;
    for (float component : color.components) components.append(py::float_(component));
    py::dict dict;
    dict["components"] = components;
    dict["alpha"] = py::float_(color.alpha);
    return dict;
}

}  // namespace

bool build_drawings_list(const std::string& path, std::string_view data, int32_t page_index, py::list& out,
                         std::string& error, int32_t& document_pages) {
    ensure_pdfium_initialized(PdfiumFeature::drawings);
    std::vector<PdfiumDrawing> drawings;
    {
        PdfiumPageHandles handles;
        const bool loaded = load_pdfium_page(path, data, page_index, handles, &error);
        // This is set before the check, so the caller learns the page count even when loading
        // fails.
        document_pages = handles.document_pages;
        if (!loaded) return false;
        drawings = collect_page_drawings(handles.page);
    }

    py::list result;
    for (const PdfiumDrawing& drawing : drawings) {
        py::dict item;
        item["type"] = py::str(drawing.type);
        item["scissor_clip"] = py::make_tuple(drawing.rect[0], drawing.rect[1], drawing.rect[2], drawing.rect[3]);
        // Empty components mean no colour was set, so that key is left out of the dict.
        if (!drawing.fill.components.empty()) item["fill_color"] = color_dict(drawing.fill);
        if (!drawing.stroke.components.empty()) item["stroke_color"] = color_dict(drawing.stroke);
        result.append(item);
    }
    // This is written only on success; a failed load leaves out as it was.
    out = std::move(result);
    return true;
}

}  // namespace CorExtract
