// Page attributes inherited through the page tree, as the engine's page lookup takes them.
//
// MuPDF (1.21) looks an inherited attribute (/Resources, /MediaBox, /Rotate, ...) up the /Parent
// chain, takes the first entry of the key whatever its value, and throws when the chain comes back
// to a node it has passed ("cycle in tree"): a page whose /Parent is the page itself (a file
// qpdf --check finds sound) then cannot be loaded, drawn or imported, and a page whose own
// /MediaBox is three numbers is drawn 612 x 792 where its parent gives it a box of its own. The
// lookup is wrapped at link time (-Wl,--wrap): an entry that is not of its key's type is passed
// over for the one above it, as text extraction, redaction and insertion pass it over
// (core/inherited_page_entries.h), and the chain is followed until it comes back to a node it has
// passed, where the attribute is taken as absent, as other readers take it.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {
namespace {

// Nodes followed up one chain. A real page tree is a few levels deep; past this many, the
// attribute is taken as absent (the marks below are kept in a fixed array).
constexpr int kMaxAncestors = 1024;

// A page box is an array whose first four items are numbers and which encloses some area: three
// numbers, a name, a box of no width or no height (`[0 0 0 0]`) give the page no box.
bool is_page_box(fz_context* ctx, pdf_obj* value) {
    if (!pdf_is_array(ctx, value) || pdf_array_len(ctx, value) < 4) return false;
    float corners[4];
    for (int i = 0; i < 4; ++i) {
        pdf_obj* item = pdf_array_get(ctx, value, i);
        if (!pdf_is_number(ctx, item)) return false;
        corners[i] = pdf_to_real(ctx, item);
    }
    return corners[0] != corners[2] && corners[1] != corners[3];
}

// Whether `value` counts as the page's entry `key`; one that does not is passed over.
bool is_of_key_type(fz_context* ctx, pdf_obj* key, pdf_obj* value) {
    if (pdf_name_eq(ctx, key, PDF_NAME(MediaBox)) || pdf_name_eq(ctx, key, PDF_NAME(CropBox)))
        return is_page_box(ctx, value);
    if (pdf_name_eq(ctx, key, PDF_NAME(Resources))) return pdf_is_dict(ctx, value);
    if (pdf_name_eq(ctx, key, PDF_NAME(Rotate))) return pdf_is_number(ctx, value) && pdf_to_int(ctx, value) != -999;
    return true;
}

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
            if (value != nullptr && is_of_key_type(ctx, key, value)) break;
            value = nullptr;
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
