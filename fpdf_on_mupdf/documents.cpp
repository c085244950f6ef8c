// Loading, creating and closing documents.
#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_hints.h"
#include "fpdf_on_mupdf/glyph_cache.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/lenient_objects.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/xref_repair.h"

namespace CorPdfium {
namespace {

// The outcome of a load: FPDF_GetLastError's code and FPDF_GetLastFailureReason's words.
void set_load_outcome(unsigned long code, const std::string& reason = std::string()) {
    set_last_error(code);
    set_failure_reason(reason);
}

// Why MuPDF would not open the bytes, in words: for bytes that hold a version marker, what
// MuPDF could not read (`mupdf_message`).
std::string open_failure_reason(unsigned long code, const char* password, bool marked, const std::string& mupdf_message) {
    if (code == FPDF_ERR_PASSWORD)
        return password == nullptr || *password == '\0' ? "a password is needed" : "the password given does not open it";
    if (!marked) return "the bytes are not a PDF";
    return "the PDF cannot be read: " + (mupdf_message.empty() ? std::string("MuPDF gives no reason") : mupdf_message);
}

// Readers look for the file's version marker within its first 1024 bytes and count offsets from
// it: bytes before it (a byte-order mark, a mail header) are not part of the PDF. A file with no
// marker there (its header line lost or damaged) is read from its first byte, its offsets
// counted from there.
constexpr size_t kVersionMarkerSearchBytes = 1024;
constexpr std::string_view kVersionMarker = "%PDF-";
// The header line supplied to a file that has none: the version MuPDF gives such a file.
constexpr std::string_view kSuppliedHeader = "%PDF-1.7\n";

// Where the version marker starts; `size` when there is none within the bytes searched.
size_t version_marker_offset(const unsigned char* data, size_t size) {
    const std::string_view start(reinterpret_cast<const char*>(data), std::min(size, kVersionMarkerSearchBytes));
    const size_t found = start.find(kVersionMarker);
    return found == std::string_view::npos ? size : found;
}

// Bytes with no version marker, read in place, with a header line standing before their first
// byte. MuPDF 1.21 requires the marker at the first byte: without it, it rebuilds the index by
// scanning the file even when the file's own index is whole (and a scan can take another
// object for one the index names); other readers read the index, counting its offsets from the
// file's first byte. The header line is served once, to the first read from the start (MuPDF's
// version check, the first read of a document it opens), at the positions just before 0: every
// byte of the file keeps its offset, and every later read (the repair's scan from the start
// included) reads the file's own bytes.
struct HeadedBytes {
    const unsigned char* data;
    size_t size;
    bool header_pending;
    unsigned char header[kSuppliedHeader.size()];
};

int next_headed(fz_context*, fz_stream* stream, size_t) {
    auto* bytes = static_cast<HeadedBytes*>(stream->state);
    if (bytes->header_pending && stream->pos == 0) {
        // The position stays 0: the header's bytes read as positions -9 to -1.
        bytes->header_pending = false;
        stream->rp = bytes->header;
        stream->wp = bytes->header + sizeof bytes->header;
        return *stream->rp++;
    }
    // MuPDF never writes through a stream's read pointers.
    auto* end = const_cast<unsigned char*>(bytes->data) + bytes->size;
    const size_t at = static_cast<size_t>(stream->pos);
    if (at >= bytes->size) {
        // MuPDF's lexer steps back over the end it read (fz_unread_byte moves the read pointer
        // back by one): the pointers stand just past the last byte, as in its own memory
        // streams, never at null after a seek.
        stream->rp = stream->wp = end;
        return EOF;
    }
    stream->rp = const_cast<unsigned char*>(bytes->data) + at;
    stream->wp = end;
    stream->pos = static_cast<int64_t>(bytes->size);
    return *stream->rp++;
}

void seek_headed(fz_context*, fz_stream* stream, int64_t offset, int whence) {
    const auto size = static_cast<int64_t>(static_cast<HeadedBytes*>(stream->state)->size);
    if (whence == SEEK_END) offset += size;  // fz_seek makes SEEK_CUR absolute before calling
    stream->pos = std::clamp<int64_t>(offset, 0, size);
    stream->rp = stream->wp = nullptr;
}

void drop_headed(fz_context*, void* state) { delete static_cast<HeadedBytes*>(state); }

// A stream of the bytes MuPDF is to read: from the version marker, or headed by one.
fz_stream* open_from_version_marker(fz_context* ctx, const unsigned char* data, size_t size) {
    const size_t marker = version_marker_offset(data, size);
    if (marker < size) return fz_open_memory(ctx, data + marker, size - marker);
    auto* bytes = new (std::nothrow) HeadedBytes{data, size, true, {}};
    if (bytes == nullptr) fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory");
    std::copy(kSuppliedHeader.begin(), kSuppliedHeader.end(), bytes->header);
    fz_stream* stream = fz_new_stream(ctx, bytes, next_headed, drop_headed);  // drops `bytes` when it fails
    stream->seek = seek_headed;
    return stream;
}

// Opens the document from the bytes given, which MuPDF reads in place from their version marker
// on. Returns an FPDF_ERR_ code; on success `state.doc` is set, else `reason` says why.
unsigned long open_pdf(CorDocumentState& state, const unsigned char* data, size_t size, const char* password,
                       std::string& reason) {
    fz_context* ctx = state.ctx();
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    bool locked = false;
    fz_var(stream);
    fz_var(doc);
    const bool opened = mupdf_guard(ctx, [&] {
        stream = open_from_version_marker(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
        // Encrypted files open with the password given, or with the empty one.
        if (pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, password != nullptr ? password : ""))
            locked = true;
    });
    // MuPDF's message of the error that stopped the opening, before anything else can throw.
    const std::string message = opened ? std::string() : std::string(fz_caught_message(ctx));
    fz_drop_stream(ctx, stream);
    if (!opened || locked) {
        if (doc != nullptr) {
            mupdf_guard(ctx, [&] { pdf_drop_document(ctx, doc); });
            forget_lenient_reads(doc);
        }
        const unsigned long code = opened ? FPDF_ERR_PASSWORD : FPDF_ERR_FORMAT;
        reason = open_failure_reason(code, password, version_marker_offset(data, size) < size, message);
        return code;
    }
    if (version_marker_offset(data, size) == size) restore_object_at_first_byte(ctx, doc);
    repair_chain_cut_short(ctx, doc);
    repair_misnumbered_cross_reference_streams(ctx, doc);
    repair_when_objects_are_lost(ctx, doc);
    state.doc = doc;
    return FPDF_ERR_SUCCESS;
}

// Only regular files are opened: a FIFO or a device could block or never end. Non-blocking
// open keeps a FIFO from blocking before it is refused. `reason` says why none is returned.
FILE* open_regular_file(const char* path, struct stat& info, std::string& reason) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = std::string("the file cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "the path names no regular file";
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        reason = std::string("the file cannot be opened: ") + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

// Documents are kept after they are closed, unchanged, so that loading the same file or bytes
// again (rendering page after page, each call opening the PDF anew) reuses what MuPDF has
// parsed and the fonts it has loaded. A file is the same while its device, inode, size and
// modification and change times are (and, when it was modified just before it was read, while
// its bytes are); bytes are the same when they compare equal to the
// private copy the kept document reads (bytes are copied only up to a size). A document is
// handed out again only when no other handle holds it and nothing has changed it.
constexpr size_t kReusableDocuments = 4;
constexpr size_t kMaxReusableBytes = size_t{64} << 20;

struct ReusableDocument {
    bool from_file;
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    // The file was modified so shortly before it was read that a change right after might
    // have kept the same times: the file's bytes are compared before the document is reused.
    bool racy;
    CorDocumentRef state;
};

std::vector<ReusableDocument>* const reusable_documents = new std::vector<ReusableDocument>;  // never destroyed

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const ReusableDocument& kept, const struct stat& info) {
    return kept.from_file && kept.device == info.st_dev && kept.inode == info.st_ino && kept.size == info.st_size &&
           same_time(kept.modified, info.st_mtim) && same_time(kept.changed, info.st_ctim);
}

bool same_bytes(const ReusableDocument& kept, const unsigned char* data, size_t size) {
    const std::vector<unsigned char>& bytes = kept.state->bytes;
    return !kept.from_file && bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data);
}

// `info` for a file, else `data` and `size`. For a file, `data` and `size` are its bytes when
// they have been read (a kept document of a racy file is reused only when they are the same),
// else null.
CorDocumentRef take_reusable_document(const struct stat* info, const unsigned char* data, size_t size,
                                      const CorContextRef& context) {
    auto& kept = *reusable_documents;
    std::erase_if(kept, [&](const ReusableDocument& entry) { return entry.state->edited || entry.state->context != context; });
    for (auto entry = kept.begin(); entry != kept.end(); ++entry) {
        if (entry->state.use_count() != 1) continue;
        if (info != nullptr) {
            if (!same_file(*entry, *info)) continue;
            if (entry->racy) {
                const std::vector<unsigned char>& bytes = entry->state->bytes;
                if (data == nullptr || bytes.size() != size || !std::equal(bytes.begin(), bytes.end(), data)) continue;
            }
        } else if (!same_bytes(*entry, data, size)) {
            continue;
        }
        std::rotate(kept.begin(), entry, entry + 1);  // most recently used first
        return kept.front().state;
    }
    return nullptr;
}

void keep_for_reuse(const struct stat* info, const CorDocumentRef& state, bool racy = false) {
    fz_context* ctx = state->ctx();
    pdf_document* doc = state->doc;
    bool encrypted = true;
    mupdf_guard(ctx, [&] { encrypted = pdf_needs_password(ctx, doc) != 0; });
    // A document opened with a password is not handed to a caller that may not know it.
    if (encrypted) return;
    ReusableDocument entry{};
    entry.from_file = info != nullptr;
    if (info != nullptr) {
        entry.device = info->st_dev;
        entry.inode = info->st_ino;
        entry.size = info->st_size;
        entry.modified = info->st_mtim;
        entry.changed = info->st_ctim;
        entry.racy = racy;
    }
    entry.state = state;
    auto& kept = *reusable_documents;
    kept.insert(kept.begin(), std::move(entry));
    if (kept.size() > kReusableDocuments) kept.pop_back();
}

// Reads what is left of a file; false on a read error. A file that shrinks gives what was there.
bool read_rest_of_file(int fd, std::vector<unsigned char>& out) {
    unsigned char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.insert(out.end(), buffer, buffer + got);
    }
}

// Whether a change made now could leave the file's times as they were: timestamps move in
// coarse steps (a clock tick, or whole seconds on some file systems).
bool modified_recently(const struct stat& info) {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    constexpr time_t kTimestampSlack = 2;
    return info.st_mtim.tv_sec + kTimestampSlack >= now.tv_sec || info.st_ctim.tv_sec + kTimestampSlack >= now.tv_sec;
}

FPDF_DOCUMENT reuse_document(const struct stat* info, const unsigned char* data, size_t size) {
    try {
        if (CorDocumentRef kept = take_reusable_document(info, data, size, library_context())) {
            auto* handle = new CorPdfiumDocument{std::move(kept)};
            set_load_outcome(FPDF_ERR_SUCCESS);
            return handle;
        }
    } catch (...) {
        // Not reused: loaded afresh.
    }
    return nullptr;
}

// Loads `data`, read in place; with `owned`, loads those bytes instead, taken over by the
// document (which can then be reused).
FPDF_DOCUMENT load_document(const unsigned char* data, size_t size, FPDF_BYTESTRING password,
                            std::vector<unsigned char>* owned = nullptr) {
    CorContextRef context = library_context();
    if (!context) {
        set_load_outcome(FPDF_ERR_UNKNOWN, "the library is not initialised");
        return nullptr;
    }
    CorPdfiumDocument* handle = nullptr;
    try {
        auto state = std::make_shared<CorDocumentState>();
        state->context = context;
        if (owned != nullptr) {
            state->bytes = std::move(*owned);
            data = state->bytes.data();
            size = state->bytes.size();
        }
        std::string reason;
        const unsigned long error = open_pdf(*state, data, size, password, reason);
        if (error != FPDF_ERR_SUCCESS) {
            set_load_outcome(error, reason);
            return nullptr;
        }
        handle = new CorPdfiumDocument{std::move(state)};
    } catch (...) {
        set_load_outcome(FPDF_ERR_UNKNOWN, "memory ran out");
        return nullptr;
    }
    set_load_outcome(FPDF_ERR_SUCCESS);
    return handle;
}

}  // namespace

void forget_reusable_documents() { reusable_documents->clear(); }

CorDocumentState::~CorDocumentState() {
    if (doc != nullptr) {
        fz_context* context = ctx();
        pdf_document* document = doc;
        forget_cached_glyphs(context, document);
        mupdf_guard(context, [&] { pdf_drop_document(context, document); });
        forget_lenient_reads(document);
    }
}

}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

// The file is read whole into the document's private copy: a file truncated or rewritten in
// place after loading changes nothing the document reads. A document kept from an earlier load
// of the same, unchanged file is handed out again without reading it.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password) {
    std::lock_guard lock(library_mutex());
    struct stat info {};
    std::string reason = "no path was given";
    FILE* file = file_path != nullptr ? open_regular_file(file_path, info, reason) : nullptr;
    if (file == nullptr) {
        set_load_outcome(FPDF_ERR_FILE, reason);
        return nullptr;
    }
    if (FPDF_DOCUMENT reused = reuse_document(&info, nullptr, 0)) {
        std::fclose(file);
        return reused;
    }
    std::vector<unsigned char> bytes;
    bool read = false;
    try {
        bytes.reserve(static_cast<size_t>(info.st_size));
        CorPlatform::advise_huge_pages(bytes.data(), bytes.capacity());
        read = read_rest_of_file(::fileno(file), bytes);
    } catch (...) {
        read = false;
    }
    struct stat after {};
    // Kept for reuse only when the file stayed the same while it was read.
    const bool unchanged = ::fstat(::fileno(file), &after) == 0 && after.st_size == info.st_size &&
                           after.st_ino == info.st_ino && after.st_dev == info.st_dev &&
                           same_time(after.st_mtim, info.st_mtim) && same_time(after.st_ctim, info.st_ctim) &&
                           bytes.size() == static_cast<size_t>(info.st_size);
    std::fclose(file);
    if (!read || bytes.empty()) {
        if (read) set_load_outcome(FPDF_ERR_FORMAT, "the file is empty");
        else set_load_outcome(FPDF_ERR_FILE, "the file cannot be read");
        return nullptr;
    }
    const bool racy = modified_recently(info);
    if (racy && unchanged) {
        if (FPDF_DOCUMENT reused = reuse_document(&info, bytes.data(), bytes.size())) return reused;
    }
    FPDF_DOCUMENT document = load_document(nullptr, 0, password, &bytes);
    if (document != nullptr && unchanged) {
        try {
            keep_for_reuse(&info, document->state, racy);
        } catch (...) {
        }
    }
    return document;
}

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password) {
    std::lock_guard lock(library_mutex());
    if (data_buf == nullptr || size == 0) {
        set_load_outcome(FPDF_ERR_FORMAT, "there are no bytes to read");
        return nullptr;
    }
    const auto* data = static_cast<const unsigned char*>(data_buf);
    const bool reusable = size <= kMaxReusableBytes;
    // A reusable document reads a private copy of the bytes.
    std::vector<unsigned char> copy;
    if (reusable) {
        if (FPDF_DOCUMENT reused = reuse_document(nullptr, data, size)) return reused;
        try {
            copy.reserve(size);
            CorPlatform::advise_huge_pages(copy.data(), size);
            copy.assign(data, data + size);
        } catch (...) {
            set_load_outcome(FPDF_ERR_UNKNOWN, "memory ran out");
            return nullptr;
        }
    }
    FPDF_DOCUMENT document = load_document(data, size, password, reusable ? &copy : nullptr);
    if (document != nullptr && reusable) {
        try {
            keep_for_reuse(nullptr, document->state);
        } catch (...) {
        }
    }
    return document;
}

FPDF_DOCUMENT FPDF_LoadMemDocument(const void* data_buf, int size, FPDF_BYTESTRING password) {
    if (size < 0) {
        set_load_outcome(FPDF_ERR_FORMAT, "the size given is negative");
        return nullptr;
    }
    return FPDF_LoadMemDocument64(data_buf, static_cast<size_t>(size), password);
}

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

void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    std::lock_guard lock(library_mutex());
    // An edited document is never handed out again: it leaves the reuse list, with its copy of
    // the bytes, when its last handle closes rather than at the next load.
    const bool edited = document != nullptr && document->state->edited;
    delete document;
    if (edited) std::erase_if(*reusable_documents, [](const ReusableDocument& entry) { return entry.state->edited; });
}

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    std::lock_guard lock(library_mutex());
    if (document == nullptr) return 0;
    fz_context* ctx = document->state->ctx();
    pdf_document* doc = document->state->doc;
    int count = 0;
    if (!mupdf_guard(ctx, [&] { count = pdf_count_pages(ctx, doc); })) return 0;
    return count > 0 ? count : 0;
}

}  // extern "C"
