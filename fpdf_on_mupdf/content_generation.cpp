// FPDFPage_GenerateContent: the page's content written anew from its objects. Objects read from
// the content keep their operators: the content is rewritten with the removed objects left out
// and the transformed ones redrawn through their transform. New image objects are drawn last,
// each through its matrix.
#include <string>
#include <vector>

#include "fpdf_on_mupdf/content_reader.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/page_objects.h"

using namespace CorPdfium;

namespace {

struct NewImage {
    const CorPdfiumPageObject* object;
    std::string name;
};

struct GenerationPlan {
    std::vector<CorObjectEdit> edits;  // per object read from the content
    std::vector<NewImage> new_images;
    bool originals_changed = false;
    bool all_originals_removed = false;
    // Images to name in the page's XObject resources: the new ones and the replacements.
    std::vector<std::pair<std::string*, pdf_obj*>> names_to_assign;
};

GenerationPlan plan_generation(CorPdfiumPage& page) {
    GenerationPlan plan;
    plan.edits.resize(static_cast<size_t>(page.source_stored_count));
    for (CorObjectEdit& edit : plan.edits) edit.removed = true;
    size_t kept = 0;
    for (CorPdfiumPageObject* object : page.objects) {
        if (object->source_index >= 0) {
            if (object->source_page != page.serial || static_cast<size_t>(object->source_index) >= plan.edits.size())
                continue;
            CorObjectEdit& edit = plan.edits[static_cast<size_t>(object->source_index)];
            edit.removed = false;
            edit.transformed = object->transformed;
            edit.transform = object->applied_transform;
            ++kept;
            if (object->transformed) plan.originals_changed = true;
        } else if (object->type == FPDF_PAGEOBJ_IMAGE && object->image_stream != nullptr) {
            plan.new_images.push_back({object, {}});
        }
    }
    if (kept < plan.edits.size()) plan.originals_changed = true;
    plan.all_originals_removed = kept == 0 && page.source_stored_count == page.source_object_count;
    for (CorPdfiumPageObject* object : page.objects) {
        if (object->source_index < 0 || object->image_stream == nullptr || object->source_page != page.serial) continue;
        if (static_cast<size_t>(object->source_index) >= plan.edits.size()) continue;
        plan.originals_changed = true;
        CorObjectEdit& edit = plan.edits[static_cast<size_t>(object->source_index)];
        plan.names_to_assign.emplace_back(&edit.image_name, object->image_stream);
    }
    for (NewImage& image : plan.new_images) plan.names_to_assign.emplace_back(&image.name, image.object->image_stream);
    return plan;
}

// Content longer than this is stored Flate-compressed.
constexpr size_t kCompressContentFrom = 512;

pdf_obj* add_content_stream(fz_context* ctx, pdf_document* doc, fz_buffer* content) {
    if (content->len < kCompressContentFrom) return pdf_add_stream(ctx, doc, content, nullptr, 0);
    size_t length = 0;
    unsigned char* data = fz_new_deflated_data_from_buffer(ctx, &length, content, FZ_DEFLATE_DEFAULT);
    fz_buffer* compressed = fz_new_buffer_from_data(ctx, data, length);
    pdf_obj* dict = nullptr;
    pdf_obj* stream = nullptr;
    fz_var(dict);
    fz_try(ctx) {
        dict = pdf_new_dict(ctx, doc, 2);
        pdf_dict_put(ctx, dict, PDF_NAME(Filter), PDF_NAME(FlateDecode));
        stream = pdf_add_stream(ctx, doc, compressed, dict, 1);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, compressed);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return stream;
}

// Picks an XObject name the resources do not use yet.
std::string unused_image_name(fz_context* ctx, pdf_obj* xobjects, int& counter) {
    for (;;) {
        std::string name = "CorIm" + std::to_string(++counter);
        if (pdf_dict_gets(ctx, xobjects, name.c_str()) == nullptr) return name;
    }
}

}  // namespace

extern "C" {

FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page) {
    std::lock_guard lock(library_mutex());
    if (page == nullptr || !ensure_page_objects(*page)) return false;
    const CorDocumentRef& document = page->document;
    fz_context* ctx = document->ctx();
    pdf_document* doc = document->doc;
    document->edited = true;

    GenerationPlan plan;
    try {
        plan = plan_generation(*page);
    } catch (...) {
        return false;
    }

    // Nothing differs from the content read: it goes back as it was.
    if (!plan.originals_changed && plan.new_images.empty()) {
        if (!page->content_replaced) return true;
        const bool restored = mupdf_guard(ctx, [&] {
            if (page->source_contents != nullptr)
                pdf_dict_put(ctx, page->page_obj, PDF_NAME(Contents), page->source_contents);
            else
                pdf_dict_del(ctx, page->page_obj, PDF_NAME(Contents));
            if (page->source_resources_own)
                pdf_dict_put(ctx, page->page_obj, PDF_NAME(Resources), page->source_resources);
            else
                pdf_dict_del(ctx, page->page_obj, PDF_NAME(Resources));
        });
        if (restored) page->content_replaced = false;
        return restored;
    }

    // Resources: a copy of the ones the content was read with (they may be shared with other
    // pages) naming the images to draw.
    pdf_obj* resources = nullptr;
    pdf_obj* xobjects = nullptr;
    std::vector<pdf_obj*> grafted;
    bool ok = true;
    if (!plan.names_to_assign.empty()) {
        try {
            ok = mupdf_guard(ctx, [&] {
                resources = pdf_is_dict(ctx, page->source_resources) ? pdf_copy_dict(ctx, page->source_resources)
                                                                    : pdf_new_dict(ctx, doc, 2);
                pdf_obj* old_xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
                xobjects = pdf_is_dict(ctx, old_xobjects) ? pdf_copy_dict(ctx, old_xobjects) : pdf_new_dict(ctx, doc, 4);
                pdf_dict_put(ctx, resources, PDF_NAME(XObject), xobjects);
            });
            int counter = 0;
            for (auto& assignment : plan.names_to_assign) {
                if (!ok) break;
                std::string* name = assignment.first;
                pdf_obj* image = assignment.second;
                ok = mupdf_guard(ctx, [&] {
                    // An image object made for another document is copied into this one.
                    if (pdf_get_bound_document(ctx, image) != doc) image = pdf_graft_object(ctx, doc, image);
                    else image = pdf_keep_obj(ctx, image);
                });
                if (!ok) break;
                grafted.push_back(image);
                *name = unused_image_name(ctx, xobjects, counter);
                ok = mupdf_guard(ctx, [&] { pdf_dict_puts(ctx, xobjects, name->c_str(), image); });
            }
        } catch (...) {
            ok = false;
        }
    }

    fz_buffer* content = nullptr;
    pdf_obj* content_stream = nullptr;
    if (ok) ok = mupdf_guard(ctx, [&] { content = fz_new_buffer(ctx, 1024); });
    if (ok && !plan.all_originals_removed) {
        // The rewritten content leaves no state open (MuPDF's interpreter pairs every q with a Q
        // and drops a Q with nothing saved, as viewers ignore it), so q ... Q around it returns
        // to the page's initial state for what follows.
        ok = mupdf_guard(ctx, [&] { fz_append_string(ctx, content, "q\n"); }) &&
             rewrite_content(document, page->source_contents, page->source_resources, page->media_box, plan.edits,
                             content) &&
             mupdf_guard(ctx, [&] { fz_append_string(ctx, content, "Q\n"); });
    }
    for (const NewImage& image : plan.new_images) {
        if (!ok) break;
        ok = mupdf_guard(ctx, [&] {
            fz_append_string(ctx, content, "q ");
            append_content_matrix(ctx, content, image.object->matrix);
            fz_append_string(ctx, content, " cm /");
            fz_append_string(ctx, content, image.name.c_str());
            fz_append_string(ctx, content, " Do Q\n");
        });
    }
    if (ok) {
        ok = mupdf_guard(ctx, [&] {
            content_stream = add_content_stream(ctx, doc, content);
            pdf_dict_put(ctx, page->page_obj, PDF_NAME(Contents), content_stream);
            if (resources != nullptr) pdf_dict_put(ctx, page->page_obj, PDF_NAME(Resources), resources);
        });
    }
    if (ok) page->content_replaced = true;
    fz_drop_buffer(ctx, content);
    pdf_drop_obj(ctx, content_stream);
    pdf_drop_obj(ctx, xobjects);
    pdf_drop_obj(ctx, resources);
    for (pdf_obj* image : grafted) pdf_drop_obj(ctx, image);
    return ok;
}

}  // extern "C"
