// The objects of a page: listing, removal, insertion, and what each one reports.
#include <algorithm>
#include <cstring>

#include "fpdf_on_mupdf/content_reader.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/page_objects.h"

// Drops the object's reference to its image stream; the context comes from the owning document, so
// an object with no document never drops it.
CorPdfiumPageObject::~CorPdfiumPageObject() {
    if (image_stream != nullptr && document) pdf_drop_obj(document->ctx(), image_stream);
}

using namespace CorPdfium;

namespace {

// Writes all four channels or none: an unknown colour or any null out pointer returns false and
// leaves every output as it was.
bool report_colour(bool known, const unsigned (&colour)[4], unsigned int* R, unsigned int* G, unsigned int* B,
                   unsigned int* A) {
    if (!known || R == nullptr || G == nullptr || B == nullptr || A == nullptr) return false;
    *R = colour[0];
    *G = colour[1];
    *B = colour[2];
    *A = colour[3];
    return true;
}

}  // namespace

extern "C" {

int FPDFPage_CountObjects(FPDF_PAGE page) {
    std::lock_guard lock(library_mutex());
    // Reads the page's objects on the first call; a null page and a page whose content can't be
    // read both report 0, the same as an empty page.
    if (page == nullptr || !ensure_page_objects(*page)) return 0;
    return static_cast<int>(page->objects.size());
}

FPDF_PAGEOBJECT FPDFPage_GetObject(FPDF_PAGE page, int index) {
    std::lock_guard lock(library_mutex());
    if (page == nullptr || index < 0 || !ensure_page_objects(*page)) return nullptr;
    // The handle stays owned by the page: FPDFPageObj_Destroy refuses it until
    // FPDFPage_RemoveObject clears its owner.
    if (static_cast<size_t>(index) >= page->objects.size()) return nullptr;
    return page->objects[static_cast<size_t>(index)];
}

FPDF_BOOL FPDFPage_RemoveObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    // The owner check turns away another page's object, or one on no page, before any search; an
    // object whose owner is this page was added by reading or inserting, so the list needs no
    // reading here.
    if (page == nullptr || page_object == nullptr || page_object->owner != page) return false;
    // Searched from the end: removing every object from the last down (as a page is emptied)
    // then costs constant time each, not a scan of the whole list each.
    auto found = std::find(page->objects.rbegin(), page->objects.rend(), page_object);
    if (found == page->objects.rend()) return false;
    // A reverse iterator's base() points one past its element, so std::next(found).base() is the
    // forward iterator to the found object itself.
    page->objects.erase(std::next(found).base());
    // The object is now the caller's to destroy; one read from the page's content can't be
    // inserted again, since FPDFPage_InsertObject refuses any object with source_index >= 0.
    page_object->owner = nullptr;
    return true;
}

// Objects read from a page's content exist in their place in that content: only objects the
// caller created (not on a page) are inserted; others are left as they are.
void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    if (page == nullptr || page_object == nullptr || page_object->owner != nullptr || page_object->source_index >= 0)
        return;
    // A page whose content can't be read takes no new object.
    if (!ensure_page_objects(*page)) return;
    // push_back may throw std::bad_alloc, which must not leave an extern "C" function; owner is
    // set only after the push succeeds, so on failure the object stays the caller's.
    try {
        page->objects.push_back(page_object);
        page_object->owner = page;
    } catch (...) {
    }
}

int FPDFPageObj_GetType(FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    return page_object != nullptr ? page_object->type : FPDF_PAGEOBJ_UNKNOWN;
}

FPDF_BOOL FPDFPageObj_GetBounds(FPDF_PAGEOBJECT page_object, float* left, float* bottom, float* right, float* top) {
    std::lock_guard lock(library_mutex());
    if (page_object == nullptr || left == nullptr || bottom == nullptr || right == nullptr || top == nullptr)
        return false;
    const fz_rect& b = page_object->bounds;
    // An inverted box (say x0 = 1, x1 = 0) marks an object with no extent; a NaN edge fails these
    // comparisons too and is refused.
    if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) return false;  // nothing to bound (an image without a bitmap)
    *left = b.x0;
    *bottom = b.y0;
    *right = b.x1;
    *top = b.y1;
    return true;
}

FPDF_BOOL FPDFPageObj_GetMatrix(FPDF_PAGEOBJECT page_object, FS_MATRIX* matrix) {
    std::lock_guard lock(library_mutex());
    if (page_object == nullptr || matrix == nullptr) return false;
    const fz_matrix& m = page_object->matrix;
    *matrix = FS_MATRIX{m.a, m.b, m.c, m.d, m.e, m.f};
    return true;
}

FPDF_BOOL FPDFPageObj_GetFillColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G, unsigned int* B,
                                   unsigned int* A) {
    std::lock_guard lock(library_mutex());
    // A null object short-circuits before report_colour, so the outputs stay untouched.
    return page_object != nullptr && report_colour(page_object->fill_known, page_object->fill, R, G, B, A);
}

FPDF_BOOL FPDFPageObj_GetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int* R, unsigned int* G, unsigned int* B,
                                     unsigned int* A) {
    std::lock_guard lock(library_mutex());
    return page_object != nullptr && report_colour(page_object->stroke_known, page_object->stroke, R, G, B, A);
}

FPDF_BOOL FPDFPageObj_GetStrokeWidth(FPDF_PAGEOBJECT page_object, float* width) {
    std::lock_guard lock(library_mutex());
    if (page_object == nullptr || width == nullptr) return false;
    *width = page_object->line_width;
    return true;
}

int FPDFPageObj_GetLineCap(FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    // -1 separates a null object from any cap the object holds.
    return page_object != nullptr ? page_object->line_cap : -1;
}

int FPDFPageObj_GetLineJoin(FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    return page_object != nullptr ? page_object->line_join : -1;
}

FPDF_BOOL FPDFPageObj_GetDashPhase(FPDF_PAGEOBJECT page_object, float* phase) {
    std::lock_guard lock(library_mutex());
    if (page_object == nullptr || phase == nullptr) return false;
    *phase = page_object->dash_phase;
    return true;
}

int FPDFPageObj_GetDashCount(FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    // -1 for a null object, 0 for an object with no dashes.
    return page_object != nullptr ? static_cast<int>(page_object->dashes.size()) : -1;
}

FPDF_BOOL FPDFPageObj_GetDashArray(FPDF_PAGEOBJECT page_object, float* dash_array, size_t dash_count) {
    std::lock_guard lock(library_mutex());
    // The buffer may be larger than the dash list, and entries past it are left as they were; with
    // no dashes, any non-null buffer succeeds and nothing is copied.
    if (page_object == nullptr || dash_array == nullptr || dash_count < page_object->dashes.size()) return false;
    std::copy(page_object->dashes.begin(), page_object->dashes.end(), dash_array);
    return true;
}

void FPDFPageObj_Destroy(FPDF_PAGEOBJECT page_object) {
    std::lock_guard lock(library_mutex());
    // An object still on a page belongs to the page: freeing it here would free it twice.
    if (page_object == nullptr || page_object->owner != nullptr) return;
    delete page_object;
}

// fz_concat(matrix, transform) applies the object's matrix first and the new transform after it,
// so successive calls compose in call order.
void FPDFPageObj_Transform(FPDF_PAGEOBJECT page_object, double a, double b, double c, double d, double e, double f) {
    std::lock_guard lock(library_mutex());
    if (page_object == nullptr) return;
    const fz_matrix transform{static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                              static_cast<float>(d), static_cast<float>(e), static_cast<float>(f)};
    page_object->matrix = fz_concat(page_object->matrix, transform);
    // An object read from the page's content also keeps the transforms applied to it since,
    // separately from its full matrix, and is flagged as transformed.
    if (page_object->source_index >= 0) {
        page_object->transformed = true;
        page_object->applied_transform = fz_concat(page_object->applied_transform, transform);
    }
    const fz_rect& local = page_object->local_bounds;
    // With known local bounds, the box is rebuilt from them through the whole matrix, so repeated
    // rotations don't grow it: two 45-degree turns of a 10 x 10 local box give the exact 10 x 10
    // box, where boxing the 45-degree box again would give about 14 x 14.
    if (local.x0 <= local.x1 && local.y0 <= local.y1) {
        page_object->bounds = transform_bounds(local, page_object->matrix);
    } else if (page_object->bounds.x0 <= page_object->bounds.x1) {
        page_object->bounds = transform_bounds(page_object->bounds, transform);
    }
}

FPDF_BOOL FPDFPath_GetDrawMode(FPDF_PAGEOBJECT path, int* fillmode, FPDF_BOOL* stroke) {
    std::lock_guard lock(library_mutex());
    // Only path objects report a draw mode; any other type returns false with the outputs
    // untouched.
    if (path == nullptr || path->type != FPDF_PAGEOBJ_PATH || fillmode == nullptr || stroke == nullptr) return false;
    *fillmode = path->fill_mode;
    *stroke = path->stroked;
    return true;
}

int FPDFPath_CountSegments(FPDF_PAGEOBJECT path) {
    std::lock_guard lock(library_mutex());
    if (path == nullptr || path->type != FPDF_PAGEOBJ_PATH) return -1;
    // Each entry of points is one segment.
    return static_cast<int>(path->points.size());
}

FPDF_PATHSEGMENT FPDFPath_GetPathSegment(FPDF_PAGEOBJECT path, int index) {
    std::lock_guard lock(library_mutex());
    if (path == nullptr || path->type != FPDF_PAGEOBJ_PATH || index < 0 ||
        static_cast<size_t>(index) >= path->points.size())
        return nullptr;
    // The handle points into the path object itself, so it lasts only as long as that object does.
    return &path->points[static_cast<size_t>(index)];
}

FPDF_BOOL FPDFPathSegment_GetPoint(FPDF_PATHSEGMENT segment, float* x, float* y) {
    // The argument checks read no shared state, so they run before the lock is taken.
    if (segment == nullptr || x == nullptr || y == nullptr) return false;
    std::lock_guard lock(library_mutex());
    *x = segment->x;
    *y = segment->y;
    return true;
}

int FPDFPathSegment_GetType(FPDF_PATHSEGMENT segment) {
    std::lock_guard lock(library_mutex());
    return segment != nullptr ? segment->type : FPDF_SEGMENT_UNKNOWN;
}

FPDF_BOOL FPDFPathSegment_GetClose(FPDF_PATHSEGMENT segment) {
    std::lock_guard lock(library_mutex());
    return segment != nullptr && segment->close;
}

}  // extern "C"
