#include "pdfium/pdfium_editor_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string_view>

#include "pdfium/pdfium_init.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// An image larger than this many bytes of RGBA is refused before a bitmap is made for it.
constexpr int64_t kMaxImageBytes = int64_t{1} << 31;
// Names tried for the temporary file of save_to_file before giving up.
constexpr int kTemporaryNameAttempts = 100;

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

std::vector<uint8_t> save_document(FPDF_DOCUMENT doc) {
    VectorFileWrite writer;
    if (!FPDF_SaveAsCopy(doc, &writer, 0)) throw std::runtime_error("FPDF_SaveAsCopy failed");
    return std::move(writer.bytes);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Creates a new file beside `target` (same folder, so the rename stays on one file system);
// -1 when none can be created.
int create_temporary_beside(const std::filesystem::path& target, std::string& temporary) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "." +
                                 std::to_string(counter.fetch_add(1)) + "." + std::to_string(entropy() % 1000000);
        temporary = (folder / name).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Writes `bytes` to `path` through a temporary file renamed over it: readers of the old file
// (a Document mapping it) keep their copy, and a failed write leaves the old file untouched.
void replace_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path target(path);
    std::string temporary;
    const int fd = create_temporary_beside(target, temporary);
    if (fd < 0) throw std::runtime_error("Cannot open file for writing");
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) ::fchmod(fd, existing.st_mode & 07777);
    bool ok = write_all(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("Cannot write file");
    }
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
    if (doc == nullptr) throw std::runtime_error("FPDF_LoadMemDocument64 failed");
}

PyPdfiumEditorDoc::PyPdfiumEditorDoc(const std::string& path) {
    reject_embedded_nul(path);
    ensure_pdfium_initialized(PdfiumFeature::editor);
    doc = FPDF_LoadDocument(path.c_str(), "");
    if (doc == nullptr) throw std::runtime_error("FPDF_LoadDocument failed");
}

PyPdfiumEditorDoc::~PyPdfiumEditorDoc() { close(); }

void PyPdfiumEditorDoc::close() {
    if (doc != nullptr) FPDF_CloseDocument(doc);
    doc = nullptr;
    data.clear();
    data.shrink_to_fit();
}

void PyPdfiumEditorDoc::import_pages(PyPdfiumEditorDoc& source, const std::string& page_range) {
    require_open(doc);
    require_open(source.doc);
    // PDFium reads the range as a C string: text after an embedded NUL would be ignored.
    if (page_range.find('\0') != std::string::npos) throw std::runtime_error("FPDF_ImportPages failed");
    const char* range = page_range.empty() ? nullptr : page_range.c_str();
    if (!FPDF_ImportPages(doc, source.doc, range, 0)) throw std::runtime_error("FPDF_ImportPages failed");
}

py::bytes PyPdfiumEditorDoc::save() {
    require_open(doc);
    const std::vector<uint8_t> bytes = save_document(doc);
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void PyPdfiumEditorDoc::save_to_file(const std::string& path) {
    reject_embedded_nul(path);
    require_open(doc);
    replace_file(path, save_document(doc));
}

void PyPdfiumEditorDoc::clean_contents(int32_t page_index) {
    require_open(doc);
    PageHandle page{FPDF_LoadPage(doc, page_index)};
    if (page.page == nullptr) return;
    for (int i = FPDFPage_CountObjects(page.page) - 1; i >= 0; --i) {
        FPDF_PAGEOBJECT object = FPDFPage_GetObject(page.page, i);
        if (FPDFPage_RemoveObject(page.page, object)) FPDFPageObj_Destroy(object);
    }
    if (!FPDFPage_GenerateContent(page.page)) throw std::runtime_error("FPDFPage_GenerateContent failed");
}

void PyPdfiumEditorDoc::insert_image_rgba(int32_t page_index, int32_t width, int32_t height, const py::bytes& rgba,
                                          const std::array<float, 4>& rect) {
    require_open(doc);
    PageHandle page{FPDF_LoadPage(doc, page_index)};
    if (page.page == nullptr) throw std::runtime_error("Failed to load page");
    ImageObjectHandle image{FPDFPageObj_NewImageObj(doc)};
    if (image.object == nullptr) throw std::runtime_error("Failed to create image object");

    // Sizes and the buffer are checked before a bitmap is made for them.
    const std::string_view samples(rgba);
    const int64_t needed = int64_t{width} * int64_t{height} * 4;
    if (width <= 0 || height <= 0) throw std::runtime_error("Failed to create bitmap");
    if (static_cast<int64_t>(samples.size()) < needed) throw std::runtime_error("RGBA buffer too small");
    if (needed > kMaxImageBytes) throw std::runtime_error("Failed to create bitmap");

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

    const auto [x0, y0, x1, y1] = rect;
    FPDFPageObj_Transform(image.object, x1 - x0, 0, 0, y1 - y0, x0, y0);
    FPDFPage_InsertObject(page.page, image.object);
    image.object = nullptr;  // the page owns it now
    if (!FPDFPage_GenerateContent(page.page)) throw std::runtime_error("FPDFPage_GenerateContent failed");
}

void PyPdfiumEditorDoc::show_pdf_page(int32_t, PyPdfiumEditorDoc&, int32_t, const std::array<float, 4>&, bool) {}

}  // namespace CorExtract
