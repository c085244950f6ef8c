// A page's /Contents array that names one stream over and over.
//
// MuPDF reads the streams of a /Contents array one after another, each as often as the array
// names it: a page naming one stream of a few hundred kilobytes a thousand times (a file of a
// few kilobytes more) makes every drawing, object listing and content rewrite of the page read
// hundreds of megabytes of operators. The function that opens a page's content is wrapped at
// link time (-Wl,--wrap): a stream is read as often as the array names it up to
// kMaxStreamRepeats times, and its further repeats are passed over, as text extraction reads it.
#include <unordered_map>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/mupdf_guard.h"

namespace CorPdfium {
namespace {

constexpr int kMaxStreamRepeats = 16;

// The array without the repeats of a stream past kMaxStreamRepeats (a new reference), or null
// when no stream repeats that often (or the copy cannot be made: the array is then read whole).
pdf_obj* contents_with_bounded_repeats(fz_context* ctx, pdf_document* doc, pdf_obj* contents) {
    if (!pdf_is_array(ctx, contents)) return nullptr;
    const int length = pdf_array_len(ctx, contents);
    if (length <= kMaxStreamRepeats) return nullptr;
    pdf_obj* bounded = nullptr;
    try {
        std::unordered_map<int, int> named;
        bool repeats = false;
        for (int i = 0; i < length; ++i) {
            pdf_obj* item = pdf_array_get(ctx, contents, i);
            if (pdf_is_indirect(ctx, item) && ++named[pdf_to_num(ctx, item)] > kMaxStreamRepeats) repeats = true;
        }
        if (!repeats) return nullptr;
        // Counted again while copying; every number is in the map already, so nothing there
        // allocates (no C++ exception may cross MuPDF's error handling).
        for (auto& entry : named) entry.second = 0;
        const bool made = mupdf_guard(ctx, [&] {
            bounded = pdf_new_array(ctx, doc, kMaxStreamRepeats);
            for (int i = 0; i < length; ++i) {
                pdf_obj* item = pdf_array_get(ctx, contents, i);
                if (pdf_is_indirect(ctx, item) && named.find(pdf_to_num(ctx, item))->second++ >= kMaxStreamRepeats)
                    continue;
                pdf_array_push(ctx, bounded, item);
            }
        });
        if (!made) {
            pdf_drop_obj(ctx, bounded);
            return nullptr;
        }
    } catch (...) {
        pdf_drop_obj(ctx, bounded);
        return nullptr;
    }
    return bounded;
}

}  // namespace
}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

fz_stream* __real_pdf_open_contents_stream(fz_context* ctx, pdf_document* doc, pdf_obj* obj);

fz_stream* __wrap_pdf_open_contents_stream(fz_context* ctx, pdf_document* doc, pdf_obj* obj) {
    pdf_obj* bounded = contents_with_bounded_repeats(ctx, doc, obj);
    if (bounded == nullptr) return __real_pdf_open_contents_stream(ctx, doc, obj);
    fz_stream* stream = nullptr;
    fz_try(ctx) {
        stream = __real_pdf_open_contents_stream(ctx, doc, bounded);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, bounded);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return stream;
}

}  // extern "C"
