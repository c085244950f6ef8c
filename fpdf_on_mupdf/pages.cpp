// Loading pages: the page object and the box it is displayed in.
#include <cmath>
#include <string>

#include "fpdf_on_mupdf/content_reader.h"
#include "fpdf_on_mupdf/childless_page_nodes.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/page_objects.h"
#include "fpdf_on_mupdf/xref_repair.h"

namespace CorPdfium {
namespace {

uint64_t next_page_serial = 0;  // guarded by library_mutex()

void set_load_page_failure(const std::string& reason) {
    set_last_error(FPDF_ERR_PAGE);
    set_failure_reason(reason);
}

// Why there is no page `page_index` among the document's `count`, in words: a catalog without a
// page tree holds no page at all.
std::string page_out_of_range_reason(fz_context* ctx, pdf_document* doc, int page_index, int count) {
    if (count <= 0 && !pdf_is_dict(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages")))
        return "the file has no page tree";
    const std::string index = "the page index " + std::to_string(page_index) + " is out of range: ";
    if (count <= 0) return index + "the document has no pages";
    if (count == 1) return index + "the document has 1 page, index 0";
    return index + "the document has " + std::to_string(count) + " pages, indexes 0 to " + std::to_string(count - 1);
}

// The /UserUnit MuPDF's page transform scales the page by: the transform is that scale times a
// turn, a flip and a shift, so the scale is the root of its determinant. 1 where that is no
// usable number.
float page_user_unit(const fz_matrix& transform) {
    const double determinant =
        static_cast<double>(transform.a) * transform.d - static_cast<double>(transform.b) * transform.c;
    const double unit = std::sqrt(std::fabs(determinant));
    return std::isfinite(unit) && unit > 0 && unit < 1e6 ? static_cast<float>(unit) : 1.0f;
}

}  // namespace

bool ensure_page_objects(CorPdfiumPage& page) {
    if (page.objects_loaded) return true;
    fz_context* ctx = page.document->ctx();
    pdf_obj* page_obj = page.page_obj;
    pdf_obj* contents = nullptr;
    pdf_obj* resources = nullptr;
    bool resources_own = false;
    if (!mupdf_guard(ctx, [&] {
            contents = pdf_keep_obj(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Contents)));
            resources_own = pdf_dict_get(ctx, page_obj, PDF_NAME(Resources)) != nullptr;
            resources = pdf_keep_obj(ctx, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources)));
        })) {
        return false;
    }
    page.source_contents = contents;
    page.source_resources = resources;
    page.source_resources_own = resources_own;
    CorContentObjects read;
    // A content stream MuPDF cannot read at all leaves the page without objects, as a viewer
    // shows it blank; what was read before an error is kept.
    read_content_objects(page.document, contents, resources, page.media_box, page.serial, read);
    page.objects.reserve(read.objects.size());
    for (auto& object : read.objects) {
        object->owner = &page;
        page.objects.push_back(object.release());
    }
    page.source_object_count = read.object_count;
    page.source_stored_count = static_cast<int>(page.objects.size());
    page.objects_loaded = true;
    return true;
}

}  // namespace CorPdfium

CorPdfiumPage::~CorPdfiumPage() {
    for (CorPdfiumPageObject* object : objects) delete object;
    fz_context* ctx = document->ctx();
    pdf_drop_obj(ctx, page_obj);
    pdf_drop_obj(ctx, source_contents);
    pdf_drop_obj(ctx, source_resources);
}

using namespace CorPdfium;

extern "C" {

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    std::lock_guard lock(library_mutex());
    if (document == nullptr) {
        set_load_page_failure("no document was given");
        return nullptr;
    }
    const CorDocumentRef& state = document->state;
    fz_context* ctx = state->ctx();
    pdf_document* doc = state->doc;
    pdf_obj* page_obj = nullptr;
    fz_rect box = fz_unit_rect;
    fz_matrix to_display = fz_identity;
    std::string reason = "the page at index " + std::to_string(page_index) + " cannot be read";
    const bool found = mupdf_guard(ctx, [&] {
        const int count = pdf_count_pages(ctx, doc);
        if (page_index < 0 || page_index >= count) {
            reason = page_out_of_range_reason(ctx, doc, page_index, count);
            return;
        }
        read_childless_nodes_on_lookup_path(ctx, doc, page_index);
        page_obj = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, page_index));
        // A page the index lost while the file holds its header: looked up again once the
        // index is rebuilt from the headers, as the engine reads the file.
        HeaderNumbers headers;
        if (!pdf_is_dict(ctx, page_obj) && repair_if_object_lost(ctx, doc, pdf_to_num(ctx, page_obj), headers)) {
            pdf_drop_obj(ctx, page_obj);
            page_obj = nullptr;
            if (page_index >= pdf_count_pages(ctx, doc)) return;
            page_obj = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, page_index));
        }
        // A page object that does not load as a dictionary (damaged, or nested too deeply for
        // the parser) is no page: it cannot be drawn, read or given new content.
        if (!pdf_is_dict(ctx, page_obj)) {
            pdf_drop_obj(ctx, page_obj);
            page_obj = nullptr;
            return;
        }
        // MuPDF's page transform: the CropBox within the MediaBox, /Rotate in quarter turns,
        // y flipped so that the displayed box starts at the top left.
        pdf_page_obj_transform(ctx, page_obj, &box, &to_display);
    });
    const float user_unit = page_user_unit(to_display);
    to_display = fz_concat(to_display, fz_scale(1 / user_unit, 1 / user_unit));
    if (!found || page_obj == nullptr) {
        pdf_drop_obj(ctx, page_obj);
        set_load_page_failure(reason);
        return nullptr;
    }
    CorPdfiumPage* page = nullptr;
    try {
        page = new CorPdfiumPage;
    } catch (...) {
        pdf_drop_obj(ctx, page_obj);
        set_load_page_failure("memory ran out");
        return nullptr;
    }
    set_failure_reason("");
    page->document = state;
    page->serial = ++next_page_serial;
    page->page_obj = page_obj;
    page->index = page_index;
    page->media_box = box;
    page->to_display = to_display;
    page->user_unit = user_unit;
    const fz_rect shown = transform_bounds(box, to_display);
    page->width = shown.x1 - shown.x0;
    page->height = shown.y1 - shown.y0;
    return page;
}

void FPDF_ClosePage(FPDF_PAGE page) {
    std::lock_guard lock(library_mutex());
    delete page;
}

float FPDF_GetPageWidthF(FPDF_PAGE page) {
    std::lock_guard lock(library_mutex());
    return page != nullptr ? page->width : 0.0f;
}

float FPDF_GetPageHeightF(FPDF_PAGE page) {
    std::lock_guard lock(library_mutex());
    return page != nullptr ? page->height : 0.0f;
}

}  // extern "C"
