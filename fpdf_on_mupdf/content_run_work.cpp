// The work of interpreting a content stream, charged to the drawing that runs it.
//
// The draw device sees what a content stream paints, not what reading it costs: a Form drawn
// where it paints a few pixels is opened, parsed and run in its resources every time (some
// microseconds, the work of several device calls), and Forms that draw one another ten times
// over make millions of such runs from a few kilobytes. MuPDF's functions that run a content
// stream (a page's, an annotation's, a Form's, a pattern cell's, a soft mask's, a Type 3 glyph's)
// are wrapped at link time (-Wl,--wrap): while a drawing runs, each run is charged
// kContentRunWork against its work bound (drawing_bounds.h), and once the drawing has stopped a
// run reads nothing.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/drawing_bounds.h"

namespace CorPdfium {
namespace {

// Whether the drawing running now (if any) may go on to run one more content stream.
bool may_run_content() {
    DrawingBounds* bounds = current_drawing_bounds();
    return bounds == nullptr || charge_drawing_work(*bounds, static_cast<double>(kContentRunWork));
}

}  // namespace
}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

void __real_pdf_process_contents(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* obj,
                                 pdf_obj* res, fz_cookie* cookie);
void __real_pdf_process_glyph(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* resources,
                              fz_buffer* contents);

void __wrap_pdf_process_contents(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* obj,
                                 pdf_obj* res, fz_cookie* cookie) {
    if (may_run_content()) __real_pdf_process_contents(ctx, proc, doc, obj, res, cookie);
}

void __wrap_pdf_process_glyph(fz_context* ctx, pdf_processor* proc, pdf_document* doc, pdf_obj* resources,
                              fz_buffer* contents) {
    if (may_run_content()) __real_pdf_process_glyph(ctx, proc, doc, resources, contents);
}

}  // extern "C"
