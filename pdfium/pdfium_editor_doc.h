// PyPdfiumEditorDoc: a PDF held open in PDFium for page-level editing (the object behind the
// Python class PdfiumEditorDoc). Every operation runs with the Python lock held; failures are
// std::runtime_error with fixed texts ("Invalid document", ...), an embedded NUL in a path
// std::invalid_argument.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorExtract {

// The sink of FPDF_SaveAsCopy: collects the written blocks in order.
struct VectorFileWrite : FPDF_FILEWRITE {
    std::vector<uint8_t> bytes;
    VectorFileWrite();
};

// The WriteBlock callback: appends `size` bytes; 0 (the save fails) when memory runs out.
int write_block_to_vector(FPDF_FILEWRITE* writer, const void* data, unsigned long size);

struct PyPdfiumEditorDoc {
    FPDF_DOCUMENT doc = nullptr;  // null when never opened or after close
    std::string data;             // the bytes a memory-loaded document reads in place
    // The pages a save must keep: those the engine's own reader finds in the bytes loaded, plus
    // those imported since. A save whose output holds fewer in its page tree (counted through
    // its catalog and tree alone, as other readers count them) fails.
    int64_t pages_to_keep = 0;

    PyPdfiumEditorDoc();                                 // a new empty document
    // "FPDF_LoadMemDocument64 failed: <reason>" and "FPDF_LoadDocument failed: <reason>", the
    // reason the PDFium layer gives ("a password is needed", "the bytes are not a PDF", ...).
    explicit PyPdfiumEditorDoc(const pybind11::bytes& bytes);
    explicit PyPdfiumEditorDoc(const std::string& path);
    PyPdfiumEditorDoc(const PyPdfiumEditorDoc&) = delete;
    PyPdfiumEditorDoc& operator=(const PyPdfiumEditorDoc&) = delete;
    ~PyPdfiumEditorDoc();

    void close();
    // Pages of `source` ("1,3,5-7", 1-based; empty for all) go in front of the existing ones.
    void import_pages(PyPdfiumEditorDoc& source, const std::string& page_range);
    // The whole document, written anew. "FPDF_SaveAsCopy failed: <reason>" when the PDFium layer
    // cannot write it, when the output would hold fewer pages than the document (the reason
    // says how many would be lost), or when an encrypted output would not open with the empty
    // password the document was opened with.
    pybind11::bytes save();
    // Writes a temporary file beside `path` and renames it over `path` (see
    // replace_file_contents for links, FIFOs and the rest). Failures: "Cannot open file for
    // writing: <reason>" or "Cannot write file: <reason>", the operating system's reason.
    void save_to_file(const std::string& path);
    // Removes every object from the page; a page of the document that cannot be read is left
    // as it is. "Failed to load page: <reason>" for an index naming no page (the reason says
    // the index is out of range, or the file has no page tree).
    void clean_contents(int32_t page_index);
    // Draws `rgba` (rows from the top, R G B A) into `rect` x0 y0 x1 y1 of PDF user space. The
    // rectangle must be finite numbers, width and height at least 1; a page that cannot be
    // loaded fails with "Failed to load page: <reason>".
    void insert_image_rgba(int32_t page_index, int32_t width, int32_t height, const pybind11::bytes& rgba,
                           const std::array<float, 4>& rect);
    // Accepted for compatibility; does nothing.
    void show_pdf_page(int32_t page_index, PyPdfiumEditorDoc& source, int32_t source_page_index,
                       const std::array<float, 4>& rect, bool flag);
};

}  // namespace CorExtract
