// FPDF_RenderPageBitmap: MuPDF's draw device painting straight into the bitmap's buffer. The page
// is placed by its size alone; the start offset places the bitmap over it instead, so a bitmap
// holding a window of the page draws only that window, with the same pixels as the window cut
// from a rendering of the whole page.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fpdf_on_mupdf/childless_page_nodes.h"
#include "fpdf_on_mupdf/drawing_bounds.h"
#include "fpdf_on_mupdf/drawn_store_entries.h"
#include "fpdf_on_mupdf/glyph_cache.h"
#include "fpdf_on_mupdf/handle_records.h"
#include "fpdf_on_mupdf/mupdf_guard.h"
#include "fpdf_on_mupdf/tee_device.h"
#include "fpdf_on_mupdf/window_watch_device.h"

using namespace CorPdfium;

namespace {

constexpr int64_t kMaxOffset = int64_t{1} << 24;
// Pixels per unit beyond which a drawing at a scale draws nothing: the page's pixels would pass
// MuPDF's safe coordinate range (as offsets past kMaxOffset do).
constexpr float kMaxDrawScale = 1 << 16;
// Pixels beyond the drawn ones whose objects are still replayed.
constexpr int kScissorReach = 8;

// The displayed page (points, top-left origin) onto a pixel rectangle of `sx` x `sy` pixels
// whose top-left corner is (x, y), turned clockwise by `rotate` quarter turns.
fz_matrix display_to_pixels(float width, float height, float x, float y, float sx, float sy, int rotate) {
    switch (((rotate % 4) + 4) % 4) {
        case 1: return fz_matrix{0, sy / width, -sx / height, 0, x + sx, y};
        case 2: return fz_matrix{-sx / width, 0, 0, -sy / height, x + sx, y + sy};
        case 3: return fz_matrix{0, -sy / width, sx / height, 0, x, y + sy};
        default: return fz_matrix{sx / width, 0, 0, sy / height, x, y};
    }
}

// The displayed page (points, top-left origin) at `scale` pixels per point, its top-left corner
// on the origin once turned clockwise by `rotate` quarter turns: the scale is taken as it is
// (not as an extent divided by the page's size, which may be another float).
fz_matrix display_at_scale(float width, float height, float scale, int rotate) {
    switch (((rotate % 4) + 4) % 4) {
        case 1: return fz_matrix{0, scale, -scale, 0, scale * height, 0};
        case 2: return fz_matrix{-scale, 0, 0, -scale, scale * width, scale * height};
        case 3: return fz_matrix{0, -scale, scale, 0, 0, scale * width};
        default: return fz_matrix{scale, 0, 0, scale, 0, 0};
    }
}

// MuPDF draws premultiplied colour; a BGRA bitmap that may hold non-opaque pixels is converted
// to that form and back around the drawing.
void premultiply(CorPdfiumBitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        unsigned char* p = bitmap.buffer + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
        for (int x = 0; x < bitmap.width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((p[c] * a + 127) / 255);
        }
    }
}

void unpremultiply(CorPdfiumBitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        unsigned char* p = bitmap.buffer + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
        for (int x = 0; x < bitmap.width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255 || a == 0) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
}

void set_padding_bytes_opaque(CorPdfiumBitmap& bitmap) {
    for (int y = 0; y < bitmap.height; ++y) {
        unsigned char* p = bitmap.buffer + static_cast<size_t>(y) * static_cast<size_t>(bitmap.stride);
        for (int x = 0; x < bitmap.width; ++x) p[4 * x + 3] = 255;
    }
}

// What MuPDF allocated since a recording began.
size_t allocated_since(size_t heap_before) {
    const size_t heap_now = mupdf_heap_in_use();
    return heap_now > heap_before ? heap_now - heap_before : 0;
}

// A recording goes on while what it allocated could still be kept: a page of millions of
// operators would otherwise be held whole in memory, where drawing it streams.
bool recording_fits(void* heap_before) { return page_list_fits(allocated_since(*static_cast<size_t*>(heap_before))); }

// Reading a page object the first time costs as much as dozens of lookups in objects already
// read (most files keep page objects compressed in object streams).
constexpr int64_t kPageReadCost = 64;

// Whether mapping the page tree costs less than the walks up the tree that loading the page's
// links makes without a map: one walk per annotation, each looking at the kids of every node
// above the page. Mapping reads every page object (`tree_read`: read by an earlier mapping).
bool page_tree_map_pays(fz_context* ctx, pdf_document* doc, pdf_obj* page_obj, bool tree_read) {
    const int64_t annotations = pdf_array_len(ctx, pdf_dict_get(ctx, page_obj, PDF_NAME(Annots)));
    if (annotations == 0) return false;
    constexpr int kMaxLevels = 64;
    int64_t kids_above = 0;
    pdf_obj* node = pdf_dict_get(ctx, page_obj, PDF_NAME(Parent));
    for (int level = 0; level < kMaxLevels && pdf_is_dict(ctx, node); ++level) {
        kids_above += pdf_array_len(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    // In double: the product of two long arrays' lengths may pass 2^63.
    return static_cast<double>(annotations) * static_cast<double>(kids_above) >
           static_cast<double>(tree_read ? 1 : kPageReadCost) * pdf_count_pages(ctx, doc);
}

// Whether MuPDF's mapping of the page tree (pdf_load_page_tree) reads the tree as it stands: a
// walk without recursion of the nodes it would visit, at most kMaxLevels deep, that finds as
// many pages as the map is sized for (the root's /Count). MuPDF's own walk recurses once per
// level with a cycle check that costs the depth at every level, and leaves the map's entries past
// the pages it found unset; a tree that fails here is not mapped.
bool page_tree_maps_exactly(fz_context* ctx, pdf_document* doc) {
    constexpr size_t kMaxLevels = 64;
    const int64_t count = pdf_count_pages(ctx, doc);
    if (count <= 0) return false;
    // Nodes that hold no page cost a visit each too: every visit is bounded, pages or not.
    int64_t visits_left = 2 * count + 1024;
    int64_t pages = 0;
    struct Level {
        pdf_obj* node;
        int next_kid;
    };
    std::vector<Level> path;
    pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, root, PDF_NAME(Type)), PDF_NAME(Pages))) return false;
    path.push_back({root, 0});
    while (!path.empty()) {
        Level& level = path.back();
        pdf_obj* kids = pdf_dict_get(ctx, level.node, PDF_NAME(Kids));
        if (level.next_kid >= pdf_array_len(ctx, kids)) {
            path.pop_back();
            continue;
        }
        if (--visits_left < 0) return false;
        pdf_obj* kid = pdf_array_get(ctx, kids, level.next_kid++);
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        if (pdf_name_eq(ctx, type, PDF_NAME(Page))) {
            if (++pages > count) return false;
            continue;
        }
        if (!pdf_name_eq(ctx, type, PDF_NAME(Pages)) || path.size() >= kMaxLevels) return false;
        const int number = pdf_to_num(ctx, kid);
        for (const Level& above : path) {
            if (number > 0 && pdf_to_num(ctx, above.node) == number) return false;  // a cycle
        }
        path.push_back({kid, 0});
    }
    return pages == count;
}

// One drawing of a page into a bitmap: FPDF_RenderPageBitmap's arguments, by name.
struct PageDrawRequest {
    FPDF_BITMAP bitmap = nullptr;
    FPDF_PAGE page = nullptr;
    // The page's pixel rectangle: its top-left corner in the bitmap's pixels, and its size.
    int start_x = 0;
    int start_y = 0;
    int size_x = 0;
    int size_y = 0;
    int rotate = 0;  // clockwise quarter turns
    int flags = 0;   // FPDF_ANNOT, FPDF_REVERSE_BYTE_ORDER
    // Stop as soon as the bitmap's pixels could differ from the same pixels of a drawing of the
    // whole page (FPDF_RenderPageBitmapExactWindow).
    bool exact_window = false;
    // When above 0, the page is drawn at this many pixels per point on both axes, as MuPDF draws
    // it at that resolution, instead of being stretched to size_x x size_y
    // (FPDF_RenderPageBitmapAtScale); size_x and size_y are then unused.
    float scale = 0;
};

// The page's size in whole pixels at `scale` pixels per unit, as MuPDF rounds a page's bounds
// (fz_round_rect: a part of a pixel beyond a thousandth counts as a pixel); at least 1.
int whole_pixels(float units, float scale) {
    const double pixels = std::ceil(static_cast<double>(units * scale) - 0.001);
    return pixels < 1 ? 1 : pixels > INT32_MAX ? INT32_MAX : static_cast<int>(pixels);
}

// Why a drawing stopped at a JBIG2 image.
constexpr const char* kJbig2WorkReason =
    "a JBIG2 image declares more decoding work than its size allows (rendering stopped)";

// What the setup of a drawing settles from its request: where the page goes in pixels and how
// the bitmap's pixels are read and written.
struct PageDrawPlan {
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    pdf_obj* page_obj = nullptr;
    // The page's pixel rectangle: as asked, or the page's own pixels at the scale asked.
    int size_x = 0;
    int size_y = 0;
    // The displayed page onto its pixel rectangle.
    fz_matrix ctm = fz_identity;
    // The bitmap's pixels in the page's pixel grid.
    fz_irect drawn{};
    // Device pixels per unit of the page: the drawing's largest scale, for its bounds.
    float pixels_per_unit = 0;
    bool alpha_channel = false;
    bool needs_premultiply = false;
    bool annotations = false;  // FPDF_ANNOT: the page's annotations are drawn too
};

// What a drawing holds from its setup to its finish: MuPDF's objects (each dropped by the
// finish), the cookies and what the drawing learned.
struct PageDrawing {
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_device* watch = nullptr;
    fz_cookie cookie{};
    fz_cookie watch_cookie{};
    DrawWatchStatus status;
    pdf_page* loaded = nullptr;
    // The page tree was mapped for this drawing (see map_page_tree_for_links).
    bool tree_loaded = false;
    // The page's display list: one kept for the page (replayed) or one recorded now.
    fz_display_list* list = nullptr;
    bool replay = false;
    bool keep_list = false;
    // While a list is recorded, a window that must be drawn another way stops drawing but not
    // the interpreter: the list is completed, and the drawing that follows replays it.
    bool recording = false;
    bool recorded_whole = false;
    fz_device* recorder = nullptr;
    fz_device* tee = nullptr;
    size_t heap_before = 0;
};

// The plan of the request; false when it draws nothing (no bitmap or page, an empty page or
// pixel rectangle, a scale or an offset past MuPDF's safe coordinate range).
bool plan_page_drawing(const PageDrawRequest& request, PageDrawPlan& plan) {
    FPDF_BITMAP bitmap = request.bitmap;
    FPDF_PAGE page = request.page;
    if (bitmap == nullptr || bitmap->buffer == nullptr || page == nullptr) return false;
    if (!(page->width > 0) || !(page->height > 0)) return false;
    const bool at_scale = request.scale > 0;
    if (at_scale && !(request.scale < kMaxDrawScale)) return false;
    const bool turned = ((request.rotate % 4) + 4) % 4 % 2 == 1;
    const int size_x = !at_scale ? request.size_x : whole_pixels(turned ? page->height : page->width, request.scale);
    const int size_y = !at_scale ? request.size_y : whole_pixels(turned ? page->width : page->height, request.scale);
    if (size_x <= 0 || size_y <= 0) return false;
    // Offsets past MuPDF's safe coordinate range put the bitmap where nothing is drawn.
    if (std::abs(int64_t{request.start_x}) > kMaxOffset || std::abs(int64_t{request.start_y}) > kMaxOffset) {
        return false;
    }
    plan.ctx = page->document->ctx();
    plan.doc = page->document->doc;
    plan.page_obj = page->page_obj;
    plan.size_x = size_x;
    plan.size_y = size_y;
    const int format = bitmap->format;
    plan.alpha_channel = format == FPDFBitmap_BGRA || format == FPDFBitmap_BGRA_Premul || format == FPDFBitmap_BGRx;
    plan.needs_premultiply = format == FPDFBitmap_BGRA && !bitmap->known_opaque;
    // At a scale, the page's extent in pixels is not rounded: MuPDF's own drawing at that
    // resolution places every object where this one does, a page of 595.28 points at 72 dpi
    // ending 0.28 pixel into its 596th column instead of being squeezed into 595.
    plan.ctm = at_scale ? display_at_scale(page->width, page->height, request.scale, request.rotate)
                        : display_to_pixels(page->width, page->height, 0, 0, static_cast<float>(size_x),
                                            static_cast<float>(size_y), request.rotate);
    // MuPDF's page transform scales the page by its /UserUnit; the page is drawn in its units.
    if (page->user_unit != 1) plan.ctm = fz_concat(fz_scale(1 / page->user_unit, 1 / page->user_unit), plan.ctm);
    // The bitmap's top-left pixel in the page's pixel grid.
    const int origin_x = -request.start_x;
    const int origin_y = -request.start_y;
    plan.drawn = fz_irect{origin_x, origin_y, origin_x + bitmap->width, origin_y + bitmap->height};
    // Bounded by the whole page at the drawing's scale, also when a window of it is drawn.
    plan.pixels_per_unit = static_cast<float>(std::max(size_x, size_y)) / std::min(page->width, page->height);
    plan.annotations = (request.flags & FPDF_ANNOT) != 0;
    return true;
}

// The page's display list kept from an earlier drawing, to be replayed; whether this drawing
// records one.
void find_reusable_page_list(const PageDrawRequest& request, const PageDrawPlan& plan, PageDrawing& drawing) {
    CorDocumentState& document = *request.page->document;
    mupdf_guard(plan.ctx, [&] {
        // Lists are only reused while the document is as it was loaded.
        if (document.edited || pdf_has_unsaved_changes(plan.ctx, plan.doc)) {
            document.page_lists.clear();
            return;
        }
        // A window records the page's list while it draws (a viewer drawing one window of a
        // page usually draws more); a whole page does not pay for recording.
        drawing.keep_list = request.exact_window;
        drawing.list = find_page_list(document.page_lists, plan.page_obj, plan.ctm, plan.annotations);
    });
    drawing.replay = drawing.list != nullptr;
}

// Loading a page resolves the pages its links point to, each by a walk up the page tree that
// counts the kids before it on every level. Where those walks would cost more than mapping the
// whole tree (many links, wide nodes), the tree is mapped for the drawing; the finish drops the
// maps before the library lock is released, so nothing changes the tree meanwhile.
void map_page_tree_for_links(const PageDrawRequest& request, const PageDrawPlan& plan, PageDrawing& drawing) {
    CorDocumentState& document = *request.page->document;
    fz_context* ctx = plan.ctx;
    pdf_document* doc = plan.doc;
    mupdf_guard(ctx, [&] {
        if (document.page_tree_unmappable || !page_tree_map_pays(ctx, doc, plan.page_obj, document.page_tree_read)) {
            return;
        }
        if (!document.page_tree_read) read_childless_nodes_as_pages(document);
        if (!document.page_tree_read && !page_tree_maps_exactly(ctx, doc)) {
            document.page_tree_unmappable = true;
            return;
        }
        pdf_load_page_tree(ctx, doc);
        drawing.tree_loaded = true;
        // Only the map from page objects to page numbers is used. Through the other map,
        // MuPDF 1.21 hands out a new reference for every page object it looks up (the page's
        // own when loading it, a link's integer destination), which no caller drops: without
        // it, those lookups walk down the tree and borrow the object.
        fz_free(ctx, doc->fwd_page_map);
        doc->fwd_page_map = nullptr;
        document.page_tree_read = true;
    });
}

// The setup: the bitmap made ready for MuPDF's drawing, the page's list found (or the tree
// mapped for loading the page).
void set_up_page_drawing(const PageDrawRequest& request, const PageDrawPlan& plan, PageDrawing& drawing) {
    CorPdfiumBitmap& bitmap = *request.bitmap;
    if (bitmap.format == FPDFBitmap_BGRx) set_padding_bytes_opaque(bitmap);
    if (plan.needs_premultiply) premultiply(bitmap);
    find_reusable_page_list(request, plan, drawing);
    if (!drawing.replay) map_page_tree_for_links(request, plan, drawing);
    drawing.heap_before = mupdf_heap_in_use();
    drawing.recording = drawing.keep_list && !drawing.replay;
}

// The drawing itself: the kept list replayed, or the page loaded and run (its list recorded on
// the side when one is kept). False when MuPDF stopped it with an error.
bool run_page_drawing(const PageDrawRequest& request, const PageDrawPlan& plan, PageDrawing& drawing) {
    CorPdfiumBitmap& target = *request.bitmap;
    FPDF_PAGE page = request.page;
    fz_context* ctx = plan.ctx;
    pdf_document* doc = plan.doc;
    return mupdf_guard(ctx, [&] {
        fz_colorspace* colorspace = target.format == FPDFBitmap_Gray                     ? fz_device_gray(ctx)
                                    : (request.flags & FPDF_REVERSE_BYTE_ORDER) != 0 ? fz_device_rgb(ctx)
                                                                                     : fz_device_bgr(ctx);
        drawing.pixmap = fz_new_pixmap_with_data(ctx, colorspace, target.width, target.height, nullptr,
                                                 plan.alpha_channel ? 1 : 0, target.stride, target.buffer);
        drawing.pixmap->x = plan.drawn.x0;
        drawing.pixmap->y = plan.drawn.y0;
        drawing.device = fz_new_draw_device(ctx, fz_identity, drawing.pixmap);
        drawing.watch = new_window_watch_device(
            ctx, drawing.device, plan.drawn, fz_irect{0, 0, plan.size_x, plan.size_y}, request.exact_window,
            drawing.recording ? &drawing.watch_cookie : &drawing.cookie, &drawing.status);
        if (drawing.replay) {
            // Only what reaches the drawn pixels is replayed (with room for anti-aliasing and
            // image scaling beyond an object's bounds).
            fz_run_display_list(ctx, drawing.list, drawing.watch, fz_identity,
                                fz_rect_from_irect(fz_expand_irect(plan.drawn, kScissorReach)), &drawing.cookie);
        } else {
            // The number the page was loaded with, unless pages were moved since.
            int number = page->index;
            if (number < 0 || number >= pdf_count_pages(ctx, doc) ||
                pdf_lookup_page_obj(ctx, doc, number) != plan.page_obj)
                number = pdf_lookup_page_number(ctx, doc, plan.page_obj);
            if (number < 0) return;
            drawing.loaded = pdf_load_page(ctx, doc, number);
            fz_device* run = drawing.watch;
            if (drawing.recording) {
                // Recorded on the side in pixel space, replayed later with the identity: the
                // draw device then gets the very matrices the interpreter computes.
                drawing.list = fz_new_display_list(ctx, fz_infinite_rect);
                drawing.recorder = fz_new_list_device(ctx, drawing.list);
                drawing.tee =
                    new_tee_device(ctx, drawing.recorder, drawing.watch, recording_fits, &drawing.heap_before);
                run = drawing.tee;
            }
            if (plan.annotations)
                pdf_run_page(ctx, drawing.loaded, run, plan.ctm, &drawing.cookie);
            else
                pdf_run_page_contents(ctx, drawing.loaded, run, plan.ctm, &drawing.cookie);
            if (drawing.recorder != nullptr) {
                fz_close_device(ctx, drawing.recorder);
                drawing.recorded_whole = tee_first_complete(drawing.tee);
            }
        }
        fz_close_device(ctx, drawing.watch);
        fz_close_device(ctx, drawing.device);
        // Loading a page may change the document in memory (appearance streams made for
        // annotations without one): such a document is not handed out again as unchanged.
        if (pdf_has_unsaved_changes(ctx, doc)) page->document->edited = true;
    });
}

// The finish, while the drawing's bounds still apply: the recorded list kept for the page when
// it is whole, MuPDF's objects dropped, the bitmap's pixels put back in its own form and the
// last error set. Returns what draw_page returns.
bool finish_page_drawing(const PageDrawRequest& request, const PageDrawPlan& plan, PageDrawing& drawing,
                         bool completed, const DrawingBoundsScope& bounds) {
    CorDocumentState& document = *request.page->document;
    fz_context* ctx = plan.ctx;
    fz_drop_device(ctx, drawing.tee);
    fz_drop_device(ctx, drawing.recorder);
    // The pattern tiles drawn serve this drawing only: MuPDF finds a tile by the pattern's object
    // number and the scale, so another page or file would get this one's.
    mupdf_guard(ctx, [&] { forget_pattern_tiles(ctx); });
    // Only a list of the whole content is kept: not one cut short by an error or by its bound,
    // nor one holding an image past the decoding work bound, nor one of a drawing stopped at a
    // bound of its own.
    if (drawing.recorded_whole && completed && !drawing.status.refused && bounds.stop() == DrawingStop::none &&
        !document.edited) {
        const size_t bytes = allocated_since(drawing.heap_before);
        mupdf_guard(ctx, [&] {
            keep_page_list(document.page_lists, ctx, plan.doc, plan.page_obj, plan.ctm, plan.annotations,
                           drawing.list, bytes);
        });
    }
    fz_drop_display_list(ctx, drawing.list);
    fz_drop_device(ctx, drawing.watch);
    fz_drop_device(ctx, drawing.device);
    fz_drop_pixmap(ctx, drawing.pixmap);  // the samples stay the bitmap's
    if (drawing.loaded != nullptr) fz_drop_page(ctx, &drawing.loaded->super);
    if (drawing.tree_loaded) mupdf_guard(ctx, [&] { pdf_drop_page_tree(ctx, plan.doc); });
    if (plan.needs_premultiply) unpremultiply(*request.bitmap);
    if (drawing.status.refused || bounds.stop() != DrawingStop::none) {
        set_last_error(FPDF_ERR_FORMAT);
        set_failure_reason(drawing.status.refused ? std::string(kJbig2WorkReason) : drawing_stop_reason(bounds.stop()));
    }
    return !drawing.status.crossed;
}

// Draws the page into the bitmap. With `exact_window`, stops and returns false as soon as the
// bitmap's pixels could differ from the same pixels of a drawing of the whole page. Sets the
// last error to FPDF_ERR_FORMAT, and the failure reason, when the drawing stopped at an image
// past the decoding work bound or at a bound of its memory or glyph work (drawing_bounds.h),
// else to FPDF_ERR_SUCCESS.
bool draw_page(const PageDrawRequest& request) {
    // Held from setup to finish: the drawing bounds that MuPDF's allocator reads are the lock's.
    std::lock_guard lock(library_mutex());
    set_last_error(FPDF_ERR_SUCCESS);
    set_failure_reason("");
    PageDrawPlan plan;
    if (!plan_page_drawing(request, plan)) return true;
    PageDrawing drawing;
    set_up_page_drawing(request, plan, drawing);
    const GlyphCacheScope glyph_cache_scope(plan.ctx, plan.doc);
    const DrawingBoundsScope bounds(&drawing.cookie, int64_t{plan.size_x} * plan.size_y, plan.pixels_per_unit);
    const bool completed = run_page_drawing(request, plan, drawing);
    return finish_page_drawing(request, plan, drawing, completed, bounds);
}

}  // namespace

extern "C" {

void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags) {
    draw_page({.bitmap = bitmap, .page = page, .start_x = start_x, .start_y = start_y, .size_x = size_x,
               .size_y = size_y, .rotate = rotate, .flags = flags});
}

FPDF_BOOL FPDF_RenderPageBitmapExactWindow(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                           int size_y, int rotate, int flags) {
    return draw_page({.bitmap = bitmap, .page = page, .start_x = start_x, .start_y = start_y, .size_x = size_x,
                      .size_y = size_y, .rotate = rotate, .flags = flags, .exact_window = true});
}

FPDF_BOOL FPDF_RenderPageBitmapAtScale(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, float scale,
                                       int rotate, int flags, FPDF_BOOL exact_window) {
    if (!(scale > 0)) return true;
    return draw_page({.bitmap = bitmap, .page = page, .start_x = start_x, .start_y = start_y, .rotate = rotate,
                      .flags = flags, .exact_window = exact_window != 0, .scale = scale});
}

}  // extern "C"
