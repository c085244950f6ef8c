// What the library's handles point to. Documents are shared by their pages and page objects,
// so closing a document handle while a page or a detached object still uses it is safe: the
// MuPDF document goes when the last of them goes. Everything here is touched only with
// library_mutex() held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "fpdf_on_mupdf/library_state.h"
#include "fpdf_on_mupdf/page_display_lists.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorPdfium {

struct CorDocumentState {
    CorContextRef context;
    pdf_document* doc = nullptr;
    std::vector<unsigned char> bytes;  // a private copy the document reads, when it keeps one
    // Set by every change to the document (imports, content generation, new images, saves): an
    // unchanged document loaded from a file may be handed out again for the same file.
    bool edited = false;
    // The page tree has been mapped once: its page objects are read, so mapping it again costs
    // a lookup per page.
    bool page_tree_read = false;
    // The page tree cannot be mapped as it stands (too deep, a cycle, a kid that is no page, or
    // leaves other than its /Count): drawings walk up the tree instead.
    bool page_tree_unmappable = false;
    // The tree's kids typed /Pages that hold no kids have been retyped /Page (childless_page_nodes.h).
    bool childless_nodes_read = false;
    // Pages drawn before, for drawing them again (declared last: emptied before the members
    // above go, the document released only after its lists).
    CorPageLists page_lists;

    CorDocumentState() = default;
    CorDocumentState(const CorDocumentState&) = delete;
    CorDocumentState& operator=(const CorDocumentState&) = delete;
    ~CorDocumentState();

    fz_context* ctx() const { return context->ctx; }
};
using CorDocumentRef = std::shared_ptr<CorDocumentState>;

}  // namespace CorPdfium

// The handle records carry the public handle types' names (declared in pdfium_api.h).
struct CorPdfiumDocument {
    CorPdfium::CorDocumentRef state;
};

struct CorPdfiumPathPoint {
    float x = 0;
    float y = 0;
    int type = FPDF_SEGMENT_MOVETO;
    bool close = false;
};

struct CorPdfiumPage;

struct CorPdfiumPageObject {
    int type = FPDF_PAGEOBJ_UNKNOWN;
    CorPdfiumPage* owner = nullptr;  // the page holding it; null once removed or for a new object
    CorPdfium::CorDocumentRef document;
    // Position among the objects read from the page's content stream; -1 for objects created
    // by the caller. `source_page` names the page (by serial) it was read from.
    int source_index = -1;
    uint64_t source_page = 0;

    fz_matrix matrix = fz_identity;
    // Bounds in the space `matrix` maps from (path points, the image unit square); used to
    // recompute `bounds` exactly after a transform. Empty for the other kinds.
    fz_rect local_bounds = fz_empty_rect;
    fz_rect bounds = fz_empty_rect;  // PDF user space

    bool fill_known = false;  // false for pattern and shading colours
    unsigned fill[4] = {0, 0, 0, 255};
    bool stroke_known = false;
    unsigned stroke[4] = {0, 0, 0, 255};
    float line_width = 1;
    int line_cap = FPDF_LINECAP_BUTT;
    int line_join = FPDF_LINEJOIN_MITER;
    float dash_phase = 0;
    std::vector<float> dashes;

    std::vector<CorPdfiumPathPoint> points;  // paths only
    int fill_mode = FPDF_FILLMODE_NONE;
    bool stroked = false;

    // Edits of an object read from the content: the transforms applied since (in order), and
    // the image stream that replaces its image.
    bool transformed = false;
    fz_matrix applied_transform = fz_identity;
    pdf_obj* image_stream = nullptr;  // kept reference

    CorPdfiumPageObject() = default;
    CorPdfiumPageObject(const CorPdfiumPageObject&) = delete;
    CorPdfiumPageObject& operator=(const CorPdfiumPageObject&) = delete;
    ~CorPdfiumPageObject();
};

struct CorPdfiumPage {
    CorPdfium::CorDocumentRef document;
    uint64_t serial = 0;  // distinguishes pages for the objects read from them
    pdf_obj* page_obj = nullptr;  // kept reference
    int index = -1;  // the page's number when loaded (pages moved since may have changed it)
    fz_rect media_box = fz_unit_rect;  // the displayed box (CropBox within MediaBox), user space
    fz_matrix to_display = fz_identity;  // user space to display points, top-left origin
    // The page's /UserUnit as MuPDF applies it. The page is measured and drawn in its units, as
    // the engine reads its boxes and places its text (1 point per unit): MuPDF's page transform
    // is divided by it.
    float user_unit = 1;
    float width = 0;
    float height = 0;

    // Objects are read from the content on first use. The content and resources they were read
    // from are kept: content generation rewrites that content, so the page can be generated
    // again and again from the same source.
    bool objects_loaded = false;
    std::vector<CorPdfiumPageObject*> objects;  // owned
    pdf_obj* source_contents = nullptr;   // kept
    pdf_obj* source_resources = nullptr;  // kept
    int source_object_count = 0;          // objects the content holds (also past the cap)
    int source_stored_count = 0;          // of those, the ones read into `objects`
    bool source_resources_own = false;    // /Resources was in the page dictionary itself
    bool content_replaced = false;        // content generation set /Contents or /Resources

    CorPdfiumPage() = default;
    CorPdfiumPage(const CorPdfiumPage&) = delete;
    CorPdfiumPage& operator=(const CorPdfiumPage&) = delete;
    ~CorPdfiumPage();
};

struct CorPdfiumBitmap {
    int width = 0;
    int height = 0;
    int format = FPDFBitmap_BGRA;
    int stride = 0;
    unsigned char* buffer = nullptr;
    bool owns_buffer = false;
    // Known to hold opaque pixels only (filled whole with an opaque colour): rendering then
    // needs no premultiplication round trip.
    bool known_opaque = false;

    ~CorPdfiumBitmap();
};
