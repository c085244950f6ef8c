// Keeps MuPDF's resource store from comparing container keys of two documents.
//
// Every document of the library shares one MuPDF context, hence one resource store. Resources
// keyed by an array or dictionary rather than a reference (a Separation colour space with its
// function, a function dictionary inside a shading, ...) cannot be hashed: MuPDF finds them by
// comparing the key with every such key stored. When two dictionaries compare equal, MuPDF 1.21 looks both
// up in the first one's document to tell streams from plain dictionaries, the second by its own
// object number: a number past the end of the first document's cross-reference table makes it
// write past the table's index and grow the table. Two documents holding the same direct
// dictionary at different object numbers (a page copied into a new document, two files of one
// producer) then corrupt the heap.
//
// The library is linked so that MuPDF's store calls come here first (see CMakeLists.txt,
// --wrap). Before a lookup or removal by a container key of one document, the container keys
// other documents left in the store are dropped from it; hashed keys (indirect references, by
// far the most resources) stay. Only when documents take turns does anything leave the store.
// Every call also passes through drawn_store_entries.cpp, which keeps what the draw device
// stores from reaching later renderings.
#include <cstring>
#include <mutex>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/drawn_store_entries.h"

extern "C" {
void* __real_fz_store_item(fz_context* ctx, void* key, void* val, size_t itemsize, const fz_store_type* type);
void* __real_fz_find_item(fz_context* ctx, fz_store_drop_fn* drop, void* key, const fz_store_type* type);
void __real_fz_remove_item(fz_context* ctx, fz_store_drop_fn* drop, void* key, const fz_store_type* type);
}

namespace {

// The store type of PDF objects is private to MuPDF: it is known by its name.
bool is_pdf_object_type(const fz_store_type* type) {
    return type != nullptr && type->name != nullptr && std::strcmp(type->name, "pdf_obj") == 0;
}

bool is_container_key(fz_context* ctx, const fz_store_type* type, void* key) {
    if (!is_pdf_object_type(type) || key == nullptr) return false;
    auto* object = static_cast<pdf_obj*>(key);
    return !pdf_is_indirect(ctx, object) && (pdf_is_dict(ctx, object) || pdf_is_array(ctx, object));
}

// The documents (per store: contexts cloned from one another share theirs) that may have
// container keys in the store. A document closed since has had its keys dropped by MuPDF; its
// entry only costs a filter pass that finds none.
struct Holder {
    fz_store* store;
    pdf_document* doc;
};
std::mutex holders_mutex;
std::vector<Holder>& holders() {
    static auto* list = new std::vector<Holder>;
    return *list;
}

int other_document_container(fz_context* ctx, void* arg, void* key) {
    auto* object = static_cast<pdf_obj*>(key);
    if (pdf_is_indirect(ctx, object) || !(pdf_is_dict(ctx, object) || pdf_is_array(ctx, object))) return 0;
    return pdf_get_bound_document(ctx, object) == static_cast<pdf_document*>(arg) ? 1 : 0;
}

// Drops from the store the container keys of every document but `doc`. The list forgets the
// other documents only once their keys are gone.
void keep_only_containers_of(fz_context* ctx, pdf_document* doc, const fz_store_type* type) {
    std::lock_guard lock(holders_mutex);
    auto& list = holders();
    bool others = false;
    for (const Holder& holder : list) {
        if (holder.store != ctx->store || holder.doc == doc) continue;
        fz_filter_store(ctx, other_document_container, holder.doc, type);
        others = true;
    }
    if (others)
        std::erase_if(list, [&](const Holder& holder) { return holder.store == ctx->store && holder.doc != doc; });
}

void note_container_holder(fz_context* ctx, pdf_document* doc) {
    std::lock_guard lock(holders_mutex);
    auto& list = holders();
    for (const Holder& holder : list)
        if (holder.store == ctx->store && holder.doc == doc) return;
    list.push_back({ctx->store, doc});
}

}  // namespace

extern "C" {

void* __wrap_fz_store_item(fz_context* ctx, void* key, void* val, size_t itemsize, const fz_store_type* type) {
    if (is_container_key(ctx, type, key)) {
        try {
            note_container_holder(ctx, pdf_get_bound_document(ctx, static_cast<pdf_obj*>(key)));
        } catch (...) {
            return nullptr;  // not stored: the caller keeps its own reference and goes on
        }
    }
    CorPdfium::note_stored_item(type);
    return __real_fz_store_item(ctx, key, val, itemsize, type);
}

void* __wrap_fz_find_item(fz_context* ctx, fz_store_drop_fn* drop, void* key, const fz_store_type* type) {
    if (is_container_key(ctx, type, key)) {
        try {
            keep_only_containers_of(ctx, pdf_get_bound_document(ctx, static_cast<pdf_obj*>(key)), type);
        } catch (...) {
            return nullptr;  // not found: the caller loads the resource anew
        }
    }
    if (!CorPdfium::item_may_be_found(key, type)) return nullptr;
    return __real_fz_find_item(ctx, drop, key, type);
}

void __wrap_fz_remove_item(fz_context* ctx, fz_store_drop_fn* drop, void* key, const fz_store_type* type) {
    if (is_container_key(ctx, type, key)) {
        try {
            keep_only_containers_of(ctx, pdf_get_bound_document(ctx, static_cast<pdf_obj*>(key)), type);
        } catch (...) {
            return;
        }
    }
    __real_fz_remove_item(ctx, drop, key, type);
}

}  // extern "C"
