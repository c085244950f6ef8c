#include "pdfium/pdfium_editor_doc.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/document_open.h"
#include "pdfium/pdfium_init.h"
#include "platform/file_replace.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// An image larger than this many bytes of RGBA is refused before a bitmap is made for it.
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;

// Paths reach the operating system as C strings: an embedded NUL would name another file.
void reject_embedded_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
}

void require_open(FPDF_DOCUMENT doc) {
    if (doc == nullptr) throw std::runtime_error("Invalid document");
}

struct PageHandle {
    FPDF_PAGE page = nullptr;
    ~PageHandle() {
        if (page != nullptr) FPDF_ClosePage(page);
    }
};

struct BitmapHandle {
    FPDF_BITMAP bitmap = nullptr;
    ~BitmapHandle() {
        if (bitmap != nullptr) FPDFBitmap_Destroy(bitmap);
    }
};

// An image object until a page owns it.
struct ImageObjectHandle {
    FPDF_PAGEOBJECT object = nullptr;
    ~ImageObjectHandle() {
        if (object != nullptr) FPDFPageObj_Destroy(object);
    }
};

// The fixed text of a failed call, followed by the reason the PDFium layer gave, if any.
std::runtime_error call_failure(const char* text) {
    std::string reason(FPDF_GetLastFailureReason(nullptr, 0), '\0');
    FPDF_GetLastFailureReason(reason.data(), static_cast<unsigned long>(reason.size()));
    reason.resize(reason.size() - 1);  // the NUL
    return std::runtime_error(reason.empty() ? std::string(text) : std::string(text) + ": " + reason);
}

// "a, b, c, d" of the rectangle given, as Python prints floats closely enough to tell them.
std::string number_list(const std::array<float, 4>& values) {
    std::string text;
    for (float value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
        text += (text.empty() ? "" : ", ") + std::string(number);
    }
    return text;
}

// The pages the engine's own reader finds in a file: the judge of what a save keeps, since the
// PDFium layer may read a damaged file with fewer pages than the other readers do.
int64_t engine_pages(const std::shared_ptr<CorPdfDocument>& document) {
    return document != nullptr ? count_pages(*document) : 0;
}

// The pages of a written file as other readers count them: through its catalog and page tree
// only. The engine's last-resort scan (content streams taken for pages when the tree yields
// none) would count a page the output's tree has lost.
int64_t page_tree_pages(const std::shared_ptr<CorPdfDocument>& document) {
    return document != nullptr ? static_cast<int64_t>(document->page_objects.size()) : 0;
}

// Whether `bytes`, an encrypted file, opens with the empty password, as the editor opened the
// document it was written from: a file that does not loses every page.
bool opens_with_empty_password(const std::vector<uint8_t>& bytes) {
    FPDF_DOCUMENT reopened = FPDF_LoadMemDocument64(bytes.data(), bytes.size(), "");
    if (reopened == nullptr) return false;
    FPDF_CloseDocument(reopened);
    return true;
}

// The whole document written anew; nothing is returned when the output's page tree holds fewer
// pages than the document must keep, or when an encrypted output does not open as the document
// did.
std::vector<uint8_t> save_document(FPDF_DOCUMENT doc, int64_t pages_to_keep) {
    VectorFileWrite writer;
    if (!FPDF_SaveAsCopy(doc, &writer, 0)) throw call_failure("FPDF_SaveAsCopy failed");
    const std::shared_ptr<CorPdfDocument> written = open_document_from_bytes(writer.bytes);
    if (pages_to_keep > 0) {
        const int64_t kept = page_tree_pages(written);
        if (kept < pages_to_keep) {
            throw std::runtime_error("FPDF_SaveAsCopy failed: the output would hold " + std::to_string(kept) +
                                     " of the document's " + std::to_string(pages_to_keep) + " pages; " +
                                     std::to_string(pages_to_keep - kept) + " would be lost");
        }
    }
    if (written != nullptr && written->encrypted && !opens_with_empty_password(writer.bytes)) {
        throw std::runtime_error(
            "FPDF_SaveAsCopy failed: the output is encrypted with a key the document was not opened with");
    }
    return std::move(writer.bytes);
}

}  // namespace

VectorFileWrite::VectorFileWrite() : FPDF_FILEWRITE{1, write_block_to_vector} {}

int write_block_to_vector(FPDF_FILEWRITE* writer, const void* data, unsigned long size) {
    auto* sink = static_cast<VectorFileWrite*>(writer);
    try {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sink->bytes.insert(sink->bytes.end(), bytes, bytes + size);
    } catch (...) {
        return 0;
    }
    return 1;
}

PyPdfiumEditorDoc::PyPdfiumEditorDoc() {
    ensure_pdfium_initialized(PdfiumFeature::editor);
    doc = FPDF_CreateNewDocument();
}

PyPdfiumEditorDoc::PyPdfiumEditorDoc(const py::bytes& bytes) {
    ensure_pdfium_initialized(PdfiumFeature::editor);
    data = std::string(std::string_view(bytes));
    doc = FPDF_LoadMemDocument64(data.data(), data.size(), "");
    if (doc == nullptr) throw call_failure("FPDF_LoadMemDocument64 failed");
    pages_to_keep = engine_pages(open_document_from_bytes(std::vector<uint8_t>(data.begin(), data.end())));
}

PyPdfiumEditorDoc::PyPdfiumEditorDoc(const std::string& path) {
    reject_embedded_nul(path);
    ensure_pdfium_initialized(PdfiumFeature::editor);
    doc = FPDF_LoadDocument(path.c_str(), "");
    if (doc == nullptr) throw call_failure("FPDF_LoadDocument failed");
    pages_to_keep = engine_pages(open_document_from_path(path));
}

PyPdfiumEditorDoc::~PyPdfiumEditorDoc() { close(); }

void PyPdfiumEditorDoc::close() {
    if (doc != nullptr) FPDF_CloseDocument(doc);
    doc = nullptr;
    pages_to_keep = 0;
    data.clear();
    data.shrink_to_fit();
}

void PyPdfiumEditorDoc::import_pages(PyPdfiumEditorDoc& source, const std::string& page_range) {
    require_open(doc);
    require_open(source.doc);
    // PDFium reads the range as a C string: text after an embedded NUL would be ignored.
    if (page_range.find('\0') != std::string::npos) throw std::runtime_error("FPDF_ImportPages failed");
    const char* range = page_range.empty() ? nullptr : page_range.c_str();
    const int before = FPDF_GetPageCount(doc);
    if (!FPDF_ImportPages(doc, source.doc, range, 0)) throw call_failure("FPDF_ImportPages failed");
    pages_to_keep += FPDF_GetPageCount(doc) - before;
}

py::bytes PyPdfiumEditorDoc::save() {
    require_open(doc);
    const std::vector<uint8_t> bytes = save_document(doc, pages_to_keep);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void PyPdfiumEditorDoc::save_to_file(const std::string& path) {
    reject_embedded_nul(path);
    require_open(doc);
    const std::vector<uint8_t> bytes = save_document(doc, pages_to_keep);
    // A temporary file renamed over the target: a Document mapping the old file keeps its copy,
    // and a failed write leaves the old file untouched. The Python lock is let go meanwhile: a
    // FIFO given as the target takes the bytes as fast as its reader reads them.
    CorPlatform::CorReplaceFailure failure = CorPlatform::CorReplaceFailure::none;
    std::string reason;
    bool written = false;
    {
        py::gil_scoped_release release;
        written = CorPlatform::replace_file_contents(path, bytes.data(), bytes.size(), &reason, &failure);
    }
    if (!written) {
        const char* step = failure == CorPlatform::CorReplaceFailure::cannot_open ? "Cannot open file for writing"
                                                                                 : "Cannot write file";
        throw std::runtime_error(std::string(step) + ": " + reason);
    }
}

void PyPdfiumEditorDoc::clean_contents(int32_t page_index) {
    require_open(doc);
    PageHandle page{FPDF_LoadPage(doc, page_index)};
    if (page.page == nullptr) {
        // A page of the document that cannot be read has no objects to remove (a save writes it
        // as an empty page); an index naming no page is the caller's mistake.
        if (page_index >= 0 && page_index < FPDF_GetPageCount(doc)) return;
        throw call_failure("Failed to load page");
    }
    for (int i = FPDFPage_CountObjects(page.page) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page.page, i);
        if (FPDFPage_RemoveObject(page.page, object)) FPDFPageObj_Destroy(object);
    }
    if (!FPDFPage_GenerateContent(page.page)) throw std::runtime_error("FPDFPage_GenerateContent failed");
}

void PyPdfiumEditorDoc::insert_image_rgba(int32_t page_index, int32_t width, int32_t height, const py::bytes& rgba,
                                          const std::array<float, 4>& rect) {
    require_open(doc);
    // The arguments are checked before the page is touched: a rectangle that is not four finite
    // numbers would place the image with a matrix no reader can draw.
    const auto [x0, y0, x1, y1] = rect;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        throw std::runtime_error("rect must be four finite numbers x0, y0, x1, y1, got " + number_list(rect));
    }
    if (width <= 0 || height <= 0) {
        throw std::runtime_error("Failed to create bitmap: width and height must be at least 1, got " +
                                 std::to_string(width) + " x " + std::to_string(height));
    }
    PageHandle page{FPDF_LoadPage(doc, page_index)};
    if (page.page == nullptr) throw call_failure("Failed to load page");
    ImageObjectHandle image{FPDFPageObj_NewImageObj(doc)};
    if (image.object == nullptr) throw std::runtime_error("Failed to create image object");

    // Sizes and the buffer are checked before a bitmap is made for them.
    const std::string_view samples(rgba);
    const int64_t needed = int64_t{width} * int64_t{height} * 4;
    if (static_cast<int64_t>(samples.size()) < needed) throw std::runtime_error("RGBA buffer too small");
    if (needed > kMaxImageBytes) {
        throw std::runtime_error("Failed to create bitmap: width x height x 4 must be at most " +
                                 std::to_string(kMaxImageBytes) + " bytes, got " + std::to_string(needed));
    }

    BitmapHandle bitmap{FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRA, nullptr, 0)};
    if (bitmap.bitmap == nullptr) throw std::runtime_error("Failed to create bitmap");
    auto* buffer = static_cast<uint8_t*>(FPDFBitmap_GetBuffer(bitmap.bitmap));
    const int stride = FPDFBitmap_GetStride(bitmap.bitmap);
    const auto* source = reinterpret_cast<const uint8_t*>(samples.data());
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = buffer + static_cast<size_t>(stride) * static_cast<size_t>(y);
        const uint8_t* from = source + 4 * static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x, from += 4) {
            uint8_t* to = row + 4 * static_cast<size_t>(x);
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    FPDF_PAGE pages[1] = {page.page};
    if (!FPDFImageObj_SetBitmap(pages, 1, image.object, bitmap.bitmap)) throw std::runtime_error("Failed to set bitmap");
    FPDFBitmap_Destroy(bitmap.bitmap);
    bitmap.bitmap = nullptr;

    FPDFPageObj_Transform(image.object, x1 - x0, 0, 0, y1 - y0, x0, y0);
    FPDFPage_InsertObject(page.page, image.object);
    image.object = nullptr;  // the page owns it now
    if (!FPDFPage_GenerateContent(page.page)) throw std::runtime_error("FPDFPage_GenerateContent failed");
}

void PyPdfiumEditorDoc::show_pdf_page(int32_t, PyPdfiumEditorDoc&, int32_t, const std::array<float, 4>&, bool) {}

}  // namespace CorExtract
