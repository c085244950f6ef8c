// Loading, creating and closing documents.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/pdfium/handle_records.h"
#include "platform/pdfium/mupdf_guard.h"

namespace CorPdfium {
namespace {

// Opens the document from a file (when `file` is set) or from the caller's bytes, which MuPDF
// reads in place. Returns an FPDF_ERR_ code; on success `state.doc` is set.
unsigned long open_pdf(CorDocumentState& state, FILE* file, const unsigned char* data, size_t size,
                       const char* password) {
    // fz_var keeps stream and doc valid after MuPDF's longjmp out of the guarded block, so what
    // was opened before a throw can still be released.
    fz_context* ctx = state.ctx();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool locked = false;
    fz_var(stream);
    fz_var(doc);
    const bool opened = mupdf_guard(ctx, [&] {
        stream = file != nullptr ? fz_open_file_ptr_no_close(ctx, file) : fz_open_memory(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
        // Encrypted files open with the password given, or with the empty one.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password != nullptr ? password : ""))
            locked = true;
    });
    // The stream is dropped on every path. MuPDF's document holds its own reference to its stream,
    // so this drop releases only the local one.
    fz_drop_stream(ctx, stream);
    // doc may be set even when a later step failed. A wrong password gives FPDF_ERR_PASSWORD, and
    // any MuPDF error while opening gives FPDF_ERR_FORMAT.
    if (!opened || locked) {
        if (doc != nullptr) mupdf_guard(ctx, [&] { pdf_drop_document(ctx, doc); });
        return opened ? FPDF_ERR_PASSWORD : FPDF_ERR_FORMAT;
    }
    state.doc = doc;
    return FPDF_ERR_SUCCESS;
}

// Only regular files are opened: a FIFO or a device could block or never end. Non-blocking
// open keeps a FIFO from blocking before it is refused.
FILE* open_regular_file(const char* path) {
    // O_CLOEXEC keeps the descriptor out of any program the host process later starts.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    // On success the FILE owns the descriptor, so only a failed fdopen closes it here.
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

// Takes ownership of `file` on every path. It is closed here when there is no library context or
// when an exception comes before the hand-over; after that the state closes it. Every path records
// an error code.
FPDF_DOCUMENT load_document(FILE* file, const unsigned char* data, size_t size, FPDF_BYTESTRING password) {
    CorContextRef context = library_context();
    if (!context) {
        if (file != nullptr) std::fclose(file);
        set_last_error(FPDF_ERR_UNKNOWN);
        return nullptr;
    }
    CorPdfiumDocument* handle = nullptr;
    try {
        auto state = std::make_shared<CorDocumentState>();
        state->context = context;
        state->file = file;
        // From here the file belongs to the state. When open_pdf fails, the state is released on
        // return and its destructor closes the file.
        file = nullptr;  // the state closes it now
        const unsigned long error = open_pdf(*state, state->file, data, size, password);
        if (error != FPDF_ERR_SUCCESS) {
            set_last_error(error);
            return nullptr;
        }
        // If this allocation throws, the shared state is destroyed, which drops the document and
        // closes the file, and the catch records FPDF_ERR_UNKNOWN.
        handle = new CorPdfiumDocument{std::move(state)};
    } catch (...) {
        if (file != nullptr) std::fclose(file);
        set_last_error(FPDF_ERR_UNKNOWN);
        return nullptr;
    }
    set_last_error(FPDF_ERR_SUCCESS);
    return handle;
}

}  // namespace

// The document is dropped inside the guard so that a MuPDF error cannot leave the destructor. The
// file is closed afterwards because the document reads from it.
CorDocumentState::~CorDocumentState() {
    if (doc != nullptr) {
        fz_context* context = ctx();
        pdf_document* document = doc;
        mupdf_guard(context, [&] { pdf_drop_document(context, document); });
    }
    if (file != nullptr) std::fclose(file);
}

}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

// A null path gets the same FPDF_ERR_FILE as a path that cannot be opened or is not a regular
// file.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password) {
    std::lock_guard lock(library_mutex());
    FILE* file = file_path != nullptr ? open_regular_file(file_path) : nullptr;
    if (file == nullptr) {
        set_last_error(FPDF_ERR_FILE);
        return nullptr;
    }
    return load_document(file, nullptr, 0, password);
}

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password) {
    std::lock_guard lock(library_mutex());
    // An empty buffer is refused as a format error before MuPDF sees it.
    if (data_buf == nullptr || size == 0) {
        set_last_error(FPDF_ERR_FORMAT);
        return nullptr;
    }
    return load_document(nullptr, static_cast<const unsigned char*>(data_buf), size, password);
}

// Takes no lock itself; the 64-bit call it forwards to takes it.
FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size, FPDF_BYTESTRING password) {
    if (size < 0) {
        set_last_error(FPDF_ERR_FORMAT);
        return nullptr;
    }
    return FPDF_LoadMemDocument64(data_buf, static_cast<size_t>(size), password);
}

// Unlike the loaders, this records no last error on failure.
FPDF_DOCUMENT FPDF_CreateNewDocument(void) {
    std::lock_guard lock(library_mutex());
    CorContextRef context = library_context();
    if (!context) return nullptr;
    try {
        auto state = std::make_shared<CorDocumentState>();
        state->context = context;
        fz_context* ctx = context->ctx;
        pdf_document* doc = nullptr;
        fz_var(doc);
        if (!mupdf_guard(ctx, [&] { doc = pdf_create_document(ctx); })) return nullptr;
        state->doc = doc;
        return new CorPdfiumDocument{std::move(state)};
    } catch (...) {
        return nullptr;
    }
}

// Deleting runs the state's destructor, which drops MuPDF objects, so it is done under the library
// lock.
void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    std::lock_guard lock(library_mutex());
    delete document;
}

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    std::lock_guard lock(library_mutex());
    if (document == nullptr) return 0;
    fz_context* ctx = document->state->ctx();
    pdf_document* doc = document->state->doc;
    int count = 0;
    // A MuPDF error or a negative count both give 0 pages.
    if (!mupdf_guard(ctx, [&] { count = pdf_count_pages(ctx, doc); })) return 0;
    return count > 0 ? count : 0;
}

}  // extern "C"
