#include "pdfium/drawings_list.h"

#include "pdfium/page_drawings.h"
#include "pdfium/pdfium_init.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

py::dict color_dict(const PdfiumDrawingColor& color) {
    py::list components;
    for (float component : color.components) components.append(py::float_(component));
    py::dict dict;
    dict["components"] = components;
    dict["alpha"] = py::float_(color.alpha);
    return dict;
}

}  // namespace

py::list build_drawings_list(const std::string& path, std::string_view data, int32_t page_index) {
    ensure_pdfium_initialized(PdfiumFeature::drawings);
    py::list result;
    FPDF_DOCUMENT document = data.empty() ? FPDF_LoadDocument(path.c_str(), "")
                                          : FPDF_LoadMemDocument64(data.data(), data.size(), "");
    if (document == nullptr) return result;
    if (page_index < 0 || page_index >= FPDF_GetPageCount(document)) {
        FPDF_CloseDocument(document);
        return result;
    }
    FPDF_PAGE page = FPDF_LoadPage(document, page_index);
    if (page == nullptr) {
        FPDF_CloseDocument(document);
        return result;
    }
    std::vector<PdfiumDrawing> drawings;
    try {
        drawings = collect_page_drawings(page);
    } catch (...) {
        FPDF_ClosePage(page);
        FPDF_CloseDocument(document);
        throw;
    }
    FPDF_ClosePage(page);
    FPDF_CloseDocument(document);

    for (const PdfiumDrawing& drawing : drawings) {
        py::dict item;
        item["type"] = py::str(drawing.type);
        item["scissor_clip"] = py::make_tuple(drawing.rect[0], drawing.rect[1], drawing.rect[2], drawing.rect[3]);
        if (!drawing.fill.components.empty()) item["fill_color"] = color_dict(drawing.fill);
        if (!drawing.stroke.components.empty()) item["stroke_color"] = color_dict(drawing.stroke);
        result.append(item);
    }
    return result;
}

}  // namespace CorExtract
