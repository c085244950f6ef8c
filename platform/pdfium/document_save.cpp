// FPDF_SaveAsCopy: the whole document written through the caller's FPDF_FILEWRITE.
#include <cstdint>

#include "platform/pdfium/handle_records.h"
#include "platform/pdfium/mupdf_guard.h"

using namespace CorPdfium;

namespace {

// Block size of the output buffer between MuPDF's writer and the caller's WriteBlock.
constexpr int kWriteBufferBytes = 64 * 1024;

// The writer and how much it has taken: MuPDF's PDF writer asks for the offset of every object.
struct CallerSink {
    FPDF_FILEWRITE* writer;
    int64_t written;
};

void write_to_caller(fz_context* ctx, void* state, const void* data, size_t size) {
    auto* sink = static_cast<CallerSink*>(state);
    if (size == 0) return;
    if (sink->writer->WriteBlock(sink->writer, data, static_cast<unsigned long>(size)) == 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the writer refused a block");
    sink->written += static_cast<int64_t>(size);
}

int64_t tell_caller(fz_context*, void* state) { return static_cast<CallerSink*>(state)->written; }

}  // namespace

extern "C" {

FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* file_write, FPDF_DWORD flags) {
    std::lock_guard lock(library_mutex());
    if (document == nullptr || file_write == nullptr || file_write->WriteBlock == nullptr) return false;
    fz_context* ctx = document->state->ctx();
    pdf_document* doc = document->state->doc;
    document->state->edited = true;  // writing may renumber or finish objects in memory
    fz_output* out = nullptr;
    CallerSink sink{file_write, 0};
    const bool ok = mupdf_guard(ctx, [&] {
        pdf_write_options options = pdf_default_write_options;
        if (flags == FPDF_INCREMENTAL && pdf_can_be_saved_incrementally(ctx, doc)) {
            options.do_incremental = 1;
        } else {
            // A complete file without the objects that nothing reaches.
            options.do_garbage = 1;
            if (flags == FPDF_REMOVE_SECURITY) options.do_encrypt = PDF_ENCRYPT_NONE;
        }
        out = fz_new_output(ctx, kWriteBufferBytes, &sink, write_to_caller, nullptr, nullptr);
        out->tell = tell_caller;
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    });
    fz_drop_output(ctx, out);
    return ok;
}

}  // extern "C"
