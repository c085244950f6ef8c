/*
 * Opens a PDF and one of its pages through the PDFium layer into a PdfiumPageHandles whose
 * destructor releases them. load_pdfium_page stores each handle as soon as it is opened, so
 * whatever opened before a failure is still released with the handles; its failure texts end with
 * pdfium_failure_reason's suffix.
 */
#include "pdfium/page_loading.h"

#include <climits>

namespace CorExtract {

// Closes the page before the document it was loaded from.
PdfiumPageHandles::~PdfiumPageHandles() {
    if (page != nullptr) FPDF_ClosePage(page);
    if (document != nullptr) FPDF_CloseDocument(document);
}

std::string pdfium_failure_reason() {
    // Asked with no buffer, the layer gives the text's size including its terminating NUL.
    std::string reason(FPDF_GetLastFailureReason(nullptr, 0), '\0');
    FPDF_GetLastFailureReason(reason.data(), static_cast<unsigned long>(reason.size()));
    reason.resize(reason.size() - 1);  // the NUL
    return reason.empty() ? reason : ": " + reason;
}

bool load_pdfium_page(const std::string& path, std::string_view data, int32_t page_index, PdfiumPageHandles& handles,
                      std::string* error) {
    const auto failed = [&](const std::string& message) {
        if (error != nullptr) *error = message;
        return false;
    };
    if (!data.empty()) {
        // A buffer whose size fits an int, such as 5 MB, takes the int-sized loader; one past
        // INT_MAX, such as 3 GB, takes the 64-bit one.
        handles.document = data.size() <= static_cast<size_t>(INT_MAX)
                               ? FPDF_LoadMemDocument(data.data(), static_cast<int>(data.size()), "")
                               : FPDF_LoadMemDocument64(data.data(), data.size(), "");
    } else {
        handles.document = FPDF_LoadDocument(path.c_str(), "");
    }
    if (handles.document == nullptr)
        return failed("FPDF_LoadDocument failed, error=" + std::to_string(FPDF_GetLastError()) +
                      pdfium_failure_reason());
    // Stored before the range check, so the caller sees the page count even when the index fails.
    handles.document_pages = FPDF_GetPageCount(handles.document);
    if (page_index < 0 || page_index >= handles.document_pages) return failed("page_index out of range");
    handles.page = FPDF_LoadPage(handles.document, page_index);
    if (handles.page == nullptr)
        return failed("FPDF_LoadPage failed, error=" + std::to_string(FPDF_GetLastError()) + pdfium_failure_reason());
    return true;
}

}  // namespace CorExtract
