// Helpers for the tests of the PDFium layer: documents built in memory, handles released on
// every path, pages rendered to BGRA.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpdf_on_mupdf/pdfium_api.h"
#include "tests/support/pdf_builder.h"

namespace CorTest {

struct DocumentCloser {
    void operator()(FPDF_DOCUMENT doc) const { FPDF_CloseDocument(doc); }
};
struct PageCloser {
    void operator()(FPDF_PAGE page) const { FPDF_ClosePage(page); }
};
struct BitmapCloser {
    void operator()(FPDF_BITMAP bitmap) const { FPDFBitmap_Destroy(bitmap); }
};
using DocumentPtr = std::unique_ptr<std::remove_pointer_t<FPDF_DOCUMENT>, DocumentCloser>;
using PagePtr = std::unique_ptr<std::remove_pointer_t<FPDF_PAGE>, PageCloser>;
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<FPDF_BITMAP>, BitmapCloser>;

// A one-page PDF (612 x 792 unless `page_entries` says otherwise) with `content` and the
// resource dictionary entries given; object 4 onwards are free for `extra` objects.
inline std::string one_page_pdf(const std::string& content, const std::string& resources = "",
                                const std::string& page_entries = "", const std::map<int, std::string>& extra = {}) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    builder.add(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add(10, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R >> " + resources + " >> " +
                        page_entries + " /Contents 11 0 R >>");
    builder.add_stream(11, "", content);
    for (const auto& [number, body] : extra) {
        if (body.rfind("stream:", 0) == 0) {
            const size_t split = body.find('|');
            builder.add_stream(number, body.substr(7, split - 7), body.substr(split + 1));
        } else {
            builder.add(number, body);
        }
    }
    return builder.build_classic("/Root 1 0 R");
}

class PdfiumTest : public testing::Test {
protected:
    void SetUp() override { FPDF_InitLibrary(); }

    // Loads from bytes kept alive by the fixture (the library reads them in place).
    DocumentPtr load(const std::string& bytes) {
        buffers_.push_back(std::make_unique<std::string>(bytes));
        const std::string& kept = *buffers_.back();
        return DocumentPtr(FPDF_LoadMemDocument64(kept.data(), kept.size(), nullptr));
    }

private:
    std::vector<std::unique_ptr<std::string>> buffers_;
};

inline std::string save_document(FPDF_DOCUMENT doc, FPDF_DWORD flags = 0) {
    struct Sink : FPDF_FILEWRITE {
        std::string bytes;
    } sink;
    sink.version = 1;
    sink.WriteBlock = [](FPDF_FILEWRITE* self, const void* data, unsigned long size) {
        static_cast<Sink*>(self)->bytes.append(static_cast<const char*>(data), size);
        return 1;
    };
    if (!FPDF_SaveAsCopy(doc, &sink, flags)) return {};
    return sink.bytes;
}

// The page drawn on opaque white at 1 pixel per point (BGRA rows, packed).
inline std::vector<uint8_t> render_page(FPDF_PAGE page, int width = 0, int height = 0, int rotate = 0) {
    if (width == 0) width = static_cast<int>(FPDF_GetPageWidthF(page) + 0.5f);
    if (height == 0) height = static_cast<int>(FPDF_GetPageHeightF(page) + 0.5f);
    BitmapPtr bitmap(FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, nullptr, 0));
    FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, width, height, rotate, FPDF_ANNOT);
    const auto* buffer = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bitmap.get()));
    return std::vector<uint8_t>(buffer, buffer + static_cast<size_t>(FPDFBitmap_GetStride(bitmap.get())) * height);
}

// B, G, R, A of one pixel of a render_page result.
inline std::vector<int> pixel_at(const std::vector<uint8_t>& pixels, int width, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

}  // namespace CorTest
