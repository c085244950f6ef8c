// Page attributes inherited through /Parent links that loop.
//
// MuPDF (1.21) looks an inherited attribute (/Resources, /MediaBox, /Rotate, ...) up the /Parent
// chain and throws when the chain comes back to a node it has passed ("cycle in tree"): a page
// whose /Parent is the page itself (a file qpdf --check finds sound) then cannot be loaded,
// drawn or imported, only for an attribute it does not have. The lookup is wrapped at link time
// (-Wl,--wrap): the chain is followed until it comes back to a node it has passed, where the
// attribute is taken as absent, as other readers take it.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {
namespace {

// Nodes followed up one chain. A real page tree is a few levels deep; past this many, the
// attribute is taken as absent (the marks below are kept in a fixed array).
constexpr int kMaxAncestors = 1024;

}  // namespace
}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

pdf_obj* __wrap_pdf_dict_get_inheritable(fz_context* ctx, pdf_obj* start, pdf_obj* key) {
    // Every node passed is marked (and kept: a repair of the file during the walk may drop
    // what the index cached) until the walk ends.
    pdf_obj* marked[kMaxAncestors];
    int count = 0;
    pdf_obj* value = nullptr;
    pdf_obj* node = start;
    fz_var(count);
    fz_var(value);
    fz_var(node);
    fz_try(ctx) {
        while (count < kMaxAncestors) {
            pdf_obj* dict = pdf_resolve_indirect(ctx, node);
            if (dict == nullptr) break;
            value = pdf_dict_get(ctx, dict, key);
            if (value != nullptr) break;
            if (pdf_mark_obj(ctx, dict)) break;  // passed before: the chain loops
            marked[count++] = pdf_keep_obj(ctx, dict);
            node = pdf_dict_get(ctx, dict, PDF_NAME(Parent));
        }
    }
    fz_always(ctx) {
        for (int i = 0; i < count; ++i) {
            pdf_unmark_obj(ctx, marked[i]);
            pdf_drop_obj(ctx, marked[i]);
        }
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return value;
}

}  // extern "C"
