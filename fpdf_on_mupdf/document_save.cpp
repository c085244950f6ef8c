// FPDF_SaveAsCopy: the whole document written through the caller's FPDF_FILEWRITE.
#include <cstdint>
#include <string>

#include "fpdf_on_mupdf/childless_page_nodes.h"
#include "fpdf_on_mupdf/document_writer.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"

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
    set_failure_reason("");
    if (document == nullptr || file_write == nullptr || file_write->WriteBlock == nullptr) return false;
    fz_context* ctx = document->state->ctx();
    pdf_document* doc = document->state->doc;
    document->state->edited = true;  // writing may renumber or finish objects in memory
    read_childless_nodes_as_pages(*document->state);
    fz_output* out = nullptr;
    CallerSink sink{file_write, 0};
    if (!mupdf_guard(ctx, [&] {
            out = fz_new_output(ctx, kWriteBufferBytes, &sink, write_to_caller, nullptr, nullptr);
            out->tell = tell_caller;
        }))
        return false;
    bool incremental = false;
    if (flags == FPDF_INCREMENTAL) mupdf_guard(ctx, [&] { incremental = pdf_can_be_saved_incrementally(ctx, doc) != 0; });
    bool ok = false;
    if (incremental) {
        ok = mupdf_guard(ctx, [&] {
            pdf_write_options options = pdf_default_write_options;
            options.do_incremental = 1;
            pdf_write_document(ctx, doc, out, &options);
        });
    } else {
        // A complete file of the objects the trailer reaches. MuPDF's own writer marks them
        // recursively, which a long reference chain or outline list turns into a stack
        // overflow; this writer walks them with a work list.
        std::string failure;
        ok = write_reachable_objects(ctx, doc, out, flags != FPDF_REMOVE_SECURITY, &failure);
        set_failure_reason(failure);
    }
    if (ok) ok = mupdf_guard(ctx, [&] { fz_close_output(ctx, out); });
    fz_drop_output(ctx, out);
    return ok;
}

}  // extern "C"
