#include "fpdf_on_mupdf/childless_page_nodes.h"

#include <unordered_set>
#include <vector>

#include "fpdf_on_mupdf/mupdf_guard.h"

namespace CorPdfium {
namespace {

// Whether the dictionary `kid` says /Type /Pages and holds no kids: no /Kids, or a direct value
// there that is no array. A /Kids given by reference is left to the lookup, whatever it names.
bool childless_node(fz_context* ctx, pdf_obj* kid) {
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, kid, PDF_NAME(Type)), PDF_NAME(Pages))) return false;
    pdf_obj* kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
    return kids == nullptr || (!pdf_is_indirect(ctx, kids) && !pdf_is_array(ctx, kids));
}

// Whether MuPDF's lookup descends into `kid`: typed /Pages, or untyped with /Kids and no
// /MediaBox.
bool walked_as_node(fz_context* ctx, pdf_obj* kid) {
    pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
    if (type != nullptr) return pdf_name_eq(ctx, type, PDF_NAME(Pages)) != 0;
    return pdf_dict_get(ctx, kid, PDF_NAME(Kids)) != nullptr && pdf_dict_get(ctx, kid, PDF_NAME(MediaBox)) == nullptr;
}

}  // namespace

void read_childless_nodes_as_pages(CorDocumentState& state) {
    if (state.childless_nodes_read) return;
    state.childless_nodes_read = true;
    fz_context* ctx = state.ctx();
    pdf_document* doc = state.doc;
    // Kept references to the nodes still to walk: resolving a kid may make MuPDF repair the
    // file and drop the objects it had read.
    std::vector<pdf_obj*> nodes;
    std::unordered_set<int> entered;
    int64_t kids_left = kMaxChildlessWalkKids;
    try {
        pdf_obj* root = nullptr;
        bool tree = false;
        mupdf_guard(ctx, [&] {
            root = pdf_keep_obj(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages"));
            tree = pdf_is_dict(ctx, root);
        });
        if (!tree) {
            pdf_drop_obj(ctx, root);
            return;
        }
        nodes.push_back(root);
        if (pdf_is_indirect(ctx, root)) entered.insert(pdf_to_num(ctx, root));
        while (!nodes.empty() && kids_left > 0) {
            pdf_obj* node = nodes.back();
            nodes.pop_back();
            int count = 0;
            mupdf_guard(ctx, [&] { count = pdf_array_len(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids))); });
            for (int i = 0; i < count && kids_left > 0; ++i, --kids_left) {
                pdf_obj* kid = nullptr;
                bool descend = false;
                mupdf_guard(ctx, [&] {
                    kid = pdf_keep_obj(ctx, pdf_array_get(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)), i));
                    if (!pdf_is_dict(ctx, kid)) return;
                    if (childless_node(ctx, kid)) {
                        pdf_dict_put(ctx, kid, PDF_NAME(Type), PDF_NAME(Page));
                        return;
                    }
                    descend = walked_as_node(ctx, kid);
                });
                if (descend && (!pdf_is_indirect(ctx, kid) || entered.insert(pdf_to_num(ctx, kid)).second)) {
                    nodes.push_back(kid);
                } else {
                    pdf_drop_obj(ctx, kid);
                }
            }
            pdf_drop_obj(ctx, node);
        }
    } catch (...) {
        // Memory ran out: the kids not reached keep their type.
    }
    for (pdf_obj* node : nodes) pdf_drop_obj(ctx, node);
}

void read_childless_nodes_on_lookup_path(fz_context* ctx, pdf_document* doc, int index) {
    // MuPDF's lookup: a kid that is a node answers for as many pages as its /Count says, any
    // other kid for one; the lookup enters the node whose pages hold the index.
    pdf_obj* node = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    int skip = index;
    for (int level = 0; level < kMaxLookupLevels && pdf_is_dict(ctx, node); ++level) {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        pdf_obj* next = nullptr;
        for (int i = 0, count = pdf_array_len(ctx, kids); i < count && next == nullptr; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (pdf_is_dict(ctx, kid) && childless_node(ctx, kid)) pdf_dict_put(ctx, kid, PDF_NAME(Type), PDF_NAME(Page));
            if (walked_as_node(ctx, kid)) {
                const int pages = pdf_dict_get_int(ctx, kid, PDF_NAME(Count));
                if (skip < pages) next = kid;
                else skip -= pages;
            } else if (skip == 0) {
                return;
            } else {
                --skip;
            }
        }
        node = next;
    }
}

}  // namespace CorPdfium
