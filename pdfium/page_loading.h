// Opening one page of a PDF in the PDFium layer, as rendering and the drawings both do: from the
// document's own bytes when it holds them, else from its file, with the same failure texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorExtract {

// The document and page one call opened, released on every way out.
struct PdfiumPageHandles {
    FPDF_DOCUMENT document = nullptr;
    FPDF_PAGE page = nullptr;
    int32_t document_pages = 0;  // the pages the layer finds in the file (also on failure)
    PdfiumPageHandles() = default;
    PdfiumPageHandles(const PdfiumPageHandles&) = delete;
    PdfiumPageHandles& operator=(const PdfiumPageHandles&) = delete;
    ~PdfiumPageHandles();
};

// ": " and why the PDFium layer's last load or drawing failed, in words; empty when it gives no
// reason.
std::string pdfium_failure_reason();

// Opens page `page_index` from `data` when it is not empty, else from the file at `path`. On
// failure returns false with the message in `error` (when given): "page_index out of range",
// "FPDF_LoadDocument failed, error=" or "FPDF_LoadPage failed, error=" with the layer's code and
// reason.
bool load_pdfium_page(const std::string& path, std::string_view data, int32_t page_index, PdfiumPageHandles& handles,
                      std::string* error);

}  // namespace CorExtract
