#include "fpdf_on_mupdf/window_watch_device.h"

#include <algorithm>
#include <cmath>

#include "fpdf_on_mupdf/drawing_bounds.h"
#include "fpdf_on_mupdf/jbig2_work.h"

namespace CorPdfium {
namespace {

// Image scaling and anti-aliasing reach past an object's bounds by a pixel or so.
constexpr int kReach = 2;

struct WindowWatch {
    fz_device super;
    fz_device* target;
    fz_irect drawn;
    fz_irect page;
    bool exact;
    fz_cookie* cookie;
    DrawWatchStatus* status;
    // The bounds of the drawing this device passes calls to (null: none applies).
    DrawingBounds* bounds;
    // Tiles passed on and not yet ended: their content draws into the tile's own pixmap, the
    // same whatever window the page is drawn in, so it is passed on whole and unchecked.
    int open_tiles = 0;
    // Tiles begun after the drawing stopped and not yet ended: neither is passed on.
    int skipped_tiles = 0;
};

WindowWatch* watch_of(fz_device* dev) { return reinterpret_cast<WindowWatch*>(dev); }

bool contains(const fz_irect& outer, const fz_irect& inner) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

bool crosses(const WindowWatch* watch, fz_rect area);
void stop(WindowWatch* watch);
bool stopped(const WindowWatch* watch);

// False once the drawing has stopped; else checks `area` (device space) and stops the drawing
// when it crosses the window's edge.
bool go_on(WindowWatch* watch, fz_rect area) {
    if (stopped(watch)) return false;
    if (!crosses(watch, area)) return true;
    stop(watch);
    return false;
}

bool go_on(WindowWatch* watch) { return !stopped(watch); }

// Whether the window's edge matters to what is drawn now: not inside a tile.
bool window_applies(const WindowWatch* watch) { return watch->exact && watch->open_tiles == 0; }

// Whether `area` reaches across the window's edge (inside the page).
bool crosses(const WindowWatch* watch, fz_rect area) {
    if (!window_applies(watch) || fz_is_empty_rect(area)) return false;
    fz_irect reach = fz_irect_from_rect(area);
    reach = fz_intersect_irect(fz_expand_irect(reach, kReach), watch->page);
    if (fz_is_empty_irect(reach) || fz_is_empty_irect(fz_intersect_irect(reach, watch->drawn))) return false;
    return !contains(watch->drawn, reach);
}

void stop(WindowWatch* watch) {
    watch->status->crossed = true;
    watch->cookie->abort = 1;
}

bool stopped(const WindowWatch* watch) {
    return watch->status->crossed || watch->status->refused ||
           (watch->bounds != nullptr && watch->bounds->stop != DrawingStop::none);
}

// The pixels of the drawn window that `area` (device space) covers: all of them for an area
// that is no number.
double drawn_pixels(const WindowWatch* watch, fz_rect area) {
    const fz_rect window = fz_rect_from_irect(watch->drawn);
    if (std::isnan(area.x0) || std::isnan(area.y0) || std::isnan(area.x1) || std::isnan(area.y1)) area = window;
    const fz_rect within = fz_intersect_rect(area, window);
    if (fz_is_empty_rect(within)) return 0;
    return (static_cast<double>(within.x1) - within.x0) * (static_cast<double>(within.y1) - within.y0);
}

// Counts `calls` calls covering `area` each, at `call_work` a call beside `pixel_work` a pixel,
// against the drawing's work bound (drawing_bounds.h); false once the drawing has stopped.
bool charge(const WindowWatch* watch, fz_rect area, double calls = 1, int64_t call_work = kDrawingCallWork,
            int64_t pixel_work = 1) {
    if (watch->bounds == nullptr) return true;
    return charge_drawing_work(*watch->bounds,
                               calls * (static_cast<double>(call_work) +
                                        static_cast<double>(pixel_work) * drawn_pixels(watch, area)));
}

// The tiles the draw device paints for a pattern filling `area` (pattern space) with cells
// `xstep` by `ystep` placed by `ctm`: those of the lattice that meet the drawn window and a
// pixel around it, as it counts them.
double tiles_painted(const WindowWatch* watch, fz_rect area, float xstep, float ystep, fz_matrix ctm) {
    const fz_rect reach = fz_expand_rect(fz_rect_from_irect(watch->drawn), 1);
    area = fz_intersect_rect(area, fz_transform_rect(reach, fz_invert_matrix(ctm)));
    if (fz_is_empty_rect(area)) return 0;
    const auto along = [](float from, float to, float step) {
        const double size = std::fabs(static_cast<double>(step));
        if (!(size > 0)) return 1.0;
        return std::max(1.0, std::ceil(to / size) - std::floor(from / size));
    };
    return along(area.x0, area.x1, xstep) * along(area.y0, area.y1, ystep);
}

// A path whose segments, in device space, are all horizontal or vertical lines.
struct AxisWalk {
    fz_matrix ctm;
    fz_point first{};
    fz_point last{};
    bool aligned = true;
};

void walk_to(AxisWalk* walk, fz_point to) {
    if (to.x != walk->last.x && to.y != walk->last.y) walk->aligned = false;
    walk->last = to;
}

void axis_moveto(fz_context*, void* arg, float x, float y) {
    auto* walk = static_cast<AxisWalk*>(arg);
    walk->first = walk->last = fz_transform_point_xy(x, y, walk->ctm);
}

void axis_lineto(fz_context*, void* arg, float x, float y) {
    auto* walk = static_cast<AxisWalk*>(arg);
    walk_to(walk, fz_transform_point_xy(x, y, walk->ctm));
}

void axis_curveto(fz_context*, void* arg, float, float, float, float, float, float) {
    static_cast<AxisWalk*>(arg)->aligned = false;
}

void axis_closepath(fz_context*, void* arg) {
    auto* walk = static_cast<AxisWalk*>(arg);
    walk_to(walk, walk->first);
}

void axis_rectto(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
    auto* walk = static_cast<AxisWalk*>(arg);
    walk->first = walk->last = fz_transform_point_xy(x0, y0, walk->ctm);
    walk_to(walk, fz_transform_point_xy(x1, y0, walk->ctm));
    walk_to(walk, fz_transform_point_xy(x1, y1, walk->ctm));
    walk_to(walk, fz_transform_point_xy(x0, y1, walk->ctm));
    walk_to(walk, walk->first);
}

bool axis_aligned(fz_context* ctx, const fz_path* path, fz_matrix ctm) {
    fz_path_walker walker{};
    walker.moveto = axis_moveto;
    walker.lineto = axis_lineto;
    walker.curveto = axis_curveto;
    walker.closepath = axis_closepath;
    walker.rectto = axis_rectto;
    AxisWalk walk{ctm};
    fz_walk_path(ctx, path, &walker, &walk);
    return walk.aligned;
}

// Strokes of horizontal and vertical lines stay outlines of such lines with these caps and
// joins (a right-angle miter is 1.42 times the width).
bool stroke_keeps_axes(const fz_stroke_state* stroke) {
    if (stroke == nullptr) return true;
    const auto square = [](fz_linecap cap) { return cap == FZ_LINECAP_BUTT || cap == FZ_LINECAP_SQUARE; };
    return square(stroke->start_cap) && square(stroke->end_cap) && square(stroke->dash_cap) &&
           (stroke->linejoin == FZ_LINEJOIN_MITER || stroke->linejoin == FZ_LINEJOIN_MITER_XPS) &&
           stroke->miterlimit >= 1.5f;
}

// The rasteriser cuts the edges of a path at the window's edge and steps the cut edges anew:
// slanted edges across the window's edge may then cover other subpixels inside it. A path counts
// the drawn pixels it covers, except a clip by horizontal and vertical edges (a Form's box),
// which mostly narrows the drawn area rather than painting a mask.
bool path_go_on(fz_context* ctx, WindowWatch* watch, const fz_path* path, const fz_stroke_state* stroke,
                fz_matrix ctm, bool clip = false) {
    if (stopped(watch)) return false;
    const fz_rect area = fz_bound_path(ctx, path, stroke, ctm);
    const bool crossing = crosses(watch, area);
    const bool filled_clip = clip && stroke == nullptr;
    const bool keeps_axes = crossing && stroke_keeps_axes(stroke);
    // The path is walked once, and only when one of the two questions needs it.
    const bool aligned = (filled_clip || keeps_axes) && axis_aligned(ctx, path, ctm);
    if (!charge(watch, filled_clip && aligned ? fz_empty_rect : area)) return false;
    if (!crossing || (keeps_axes && aligned)) return true;
    stop(watch);
    return false;
}

// Glyphs past this size in pixels are not cached but drawn as paths (MuPDF caches up to 256).
constexpr float kLargeGlyph = 200;

// Spans whose glyphs are drawn other than as cached bitmaps: Type 3 glyphs (their own content,
// images included), large glyphs (as paths).
bool drawn_as_content(fz_context* ctx, const fz_text_span* span, fz_matrix ctm) {
    return fz_font_t3_procs(ctx, span->font) != nullptr || fz_matrix_expansion(fz_concat(span->trm, ctm)) > kLargeGlyph;
}

// Filled text goes on unless a glyph drawn as content crosses the window's edge (glyphs wholly
// inside or wholly outside the drawn pixels come out as in the whole page); one of unbounded
// extent counts as crossing, one of no extent draws nothing. Stroked text goes on unless the
// whole text crosses.
bool go_on_text(fz_context* ctx, WindowWatch* watch, const fz_text* text, const fz_stroke_state* stroke,
                fz_matrix ctm) {
    if (!go_on(watch)) return false;
    // Each glyph counts as a piece of the drawing (its bitmap is bounded by the glyph work).
    double glyphs = 0;
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) glyphs += span->len;
    if (!charge(watch, fz_empty_rect, glyphs, kDrawingPieceWork)) return false;
    if (stroke != nullptr) return go_on(watch, fz_bound_text(ctx, text, stroke, ctm));
    if (!window_applies(watch)) return true;
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        if (!drawn_as_content(ctx, span, ctm)) continue;
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) continue;
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            const fz_rect box = fz_bound_glyph(ctx, span->font, item.gid, fz_concat(trm, ctm));
            if (fz_is_infinite_rect(box)) {
                stop(watch);
                return false;
            }
            if (!go_on(watch, box)) return false;
        }
    }
    return true;
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    if (path_go_on(ctx, watch_of(dev), path, nullptr, ctm)) fz_fill_path(ctx, watch_of(dev)->target, path, even_odd, ctm, cs, color, alpha, params);
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (path_go_on(ctx, watch_of(dev), path, stroke, ctm)) fz_stroke_path(ctx, watch_of(dev)->target, path, stroke, ctm, cs, color, alpha, params);
}

// Clips are forwarded even after the drawing stopped: every clip must meet its pop_clip.
void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
    path_go_on(ctx, watch_of(dev), path, nullptr, ctm, true);
    fz_clip_path(ctx, watch_of(dev)->target, path, even_odd, ctm, scissor);
}

void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    path_go_on(ctx, watch_of(dev), path, stroke, ctm, true);
    fz_clip_stroke_path(ctx, watch_of(dev)->target, path, stroke, ctm, scissor);
}

// Whether every glyph's bounds are those of its outline as rendered (MuPDF measures FreeType
// glyphs one by one); other bounds (a font's declared box) may be too small to leave glyphs out.
bool bounds_from_outlines(const fz_text* text) {
    for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
        const fz_font* font = span->font;
        if (font == nullptr || font->ft_face == nullptr || font->bbox_table == nullptr) return false;
        for (int i = 0; i < span->len; ++i)
            if (span->items[i].gid >= font->glyph_count) return false;
    }
    return true;
}

// Whether a glyph drawn at `trm` (device space) may touch the drawn pixels: its outline's
// bounds, widened by a quarter of its size (synthetic bold and slant) and by the anti-aliasing
// reach.
bool glyph_reaches(fz_context* ctx, const WindowWatch* watch, fz_font* font, int gid, fz_matrix trm) {
    fz_rect box = fz_bound_glyph(ctx, font, gid, trm);
    if (fz_is_empty_rect(box) || fz_is_infinite_rect(box)) return true;
    box = fz_expand_rect(box, 0.25f * fz_matrix_expansion(trm) + kReach);
    return !fz_is_empty_irect(fz_intersect_irect(fz_irect_from_rect(box), watch->drawn));
}

// The glyphs of `text` that may touch the drawn pixels; null when that is all of them. Each
// glyph is drawn on its own, so leaving out those beyond the drawn pixels changes none of them,
// and saves rendering glyphs (MuPDF renders every glyph it is given before clipping it).
fz_text* glyphs_within(fz_context* ctx, const WindowWatch* watch, const fz_text* text, fz_matrix ctm) {
    if (!bounds_from_outlines(text)) return nullptr;
    const fz_irect whole = fz_irect_from_rect(fz_bound_text(ctx, text, nullptr, ctm));
    if (contains(watch->drawn, whole)) return nullptr;
    // Wholly beyond the drawn pixels: nothing to draw.
    if (fz_is_empty_irect(fz_intersect_irect(fz_expand_irect(whole, kReach), watch->drawn))) return fz_new_text(ctx);
    bool all = true;
    for (const fz_text_span* span = text->head; span != nullptr && all; span = span->next) {
        for (int i = 0; i < span->len && all; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) continue;
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            if (!glyph_reaches(ctx, watch, span->font, item.gid, fz_concat(trm, ctm))) all = false;
        }
    }
    if (all) return nullptr;
    fz_text* kept = fz_new_text(ctx);
    fz_try(ctx) {
        for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
            for (int i = 0; i < span->len; ++i) {
                const fz_text_item& item = span->items[i];
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                if (item.gid >= 0 && !glyph_reaches(ctx, watch, span->font, item.gid, fz_concat(trm, ctm))) continue;
                fz_show_glyph(ctx, kept, span->font, trm, item.gid, item.ucs, span->wmode, span->bidi_level,
                              static_cast<fz_bidi_direction>(span->markup_dir),
                              static_cast<fz_text_language>(span->language));
            }
        }
    }
    fz_catch(ctx) {
        fz_drop_text(ctx, kept);
        fz_rethrow(ctx);
    }
    return kept;
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    WindowWatch* watch = watch_of(dev);
    if (!go_on_text(ctx, watch, text, nullptr, ctm)) return;
    fz_text* kept = window_applies(watch) ? glyphs_within(ctx, watch, text, ctm) : nullptr;
    if (kept == nullptr) {
        fz_fill_text(ctx, watch->target, text, ctm, cs, color, alpha, params);
        return;
    }
    fz_try(ctx) {
        if (kept->head != nullptr) fz_fill_text(ctx, watch->target, kept, ctm, cs, color, alpha, params);
    }
    fz_always(ctx) {
        fz_drop_text(ctx, kept);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    if (go_on_text(ctx, watch_of(dev), text, stroke, ctm))
        fz_stroke_text(ctx, watch_of(dev)->target, text, stroke, ctm, cs, color, alpha, params);
}

void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    go_on_text(ctx, watch_of(dev), text, nullptr, ctm);
    fz_clip_text(ctx, watch_of(dev)->target, text, ctm, scissor);
}

void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    go_on_text(ctx, watch_of(dev), text, stroke, ctm);
    fz_clip_stroke_text(ctx, watch_of(dev)->target, text, stroke, ctm, scissor);
}

void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    if (go_on(watch_of(dev))) fz_ignore_text(ctx, watch_of(dev)->target, text, ctm);
}

void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
    const fz_rect area = fz_bound_shade(ctx, shade, ctm);
    if (go_on(watch_of(dev), area) && charge(watch_of(dev), area))
        fz_fill_shade(ctx, watch_of(dev)->target, shade, ctm, alpha, params);
}

// Whether the image and its mask decode within the JBIG2 work bound; else stops the drawing.
bool decodes_in_bound(fz_context* ctx, WindowWatch* watch, fz_image* image) {
    for (int depth = 0; image != nullptr && depth < 2; ++depth, image = image->mask) {
        const fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
        if (compressed == nullptr || compressed->params.type != FZ_IMAGE_JBIG2 || compressed->buffer == nullptr) continue;
        unsigned char* data = nullptr;
        const size_t size = fz_buffer_storage(ctx, compressed->buffer, &data);
        unsigned char* globals = nullptr;
        size_t globals_size = 0;
        if (compressed->params.u.jbig2.globals != nullptr) {
            if (fz_buffer* buffer = fz_jbig2_globals_data(ctx, compressed->params.u.jbig2.globals))
                globals_size = fz_buffer_storage(ctx, buffer, &globals);
        }
        if (!jbig2_work_within_bound(globals, globals_size, data, size, image->w, image->h)) {
            watch->status->refused = true;
            watch->cookie->abort = 1;
            return false;
        }
    }
    return true;
}

void clip_everything(fz_context* ctx, fz_device* target) {
    fz_path* nothing = fz_new_path(ctx);
    fz_try(ctx) {
        fz_clip_path(ctx, target, nothing, 0, fz_identity, fz_empty_rect);
    }
    fz_always(ctx) {
        fz_drop_path(ctx, nothing);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                fz_color_params params) {
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    if (go_on(watch_of(dev), area) && charge(watch_of(dev), area) && decodes_in_bound(ctx, watch_of(dev), image))
        fz_fill_image(ctx, watch_of(dev)->target, image, ctm, alpha, params);
}

void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    if (go_on(watch_of(dev), area) && charge(watch_of(dev), area) && decodes_in_bound(ctx, watch_of(dev), image))
        fz_fill_image_mask(ctx, watch_of(dev)->target, image, ctm, cs, color, alpha, params);
}

void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    // Forwarded to meet its pop_clip; an image past the bound is clipped by nothing instead.
    const fz_rect area = fz_transform_rect(fz_unit_rect, ctm);
    if (go_on(watch_of(dev), area) && charge(watch_of(dev), area) && decodes_in_bound(ctx, watch_of(dev), image))
        fz_clip_image_mask(ctx, watch_of(dev)->target, image, ctm, scissor);
    else
        clip_everything(ctx, watch_of(dev)->target);
}

void pop_clip(fz_context* ctx, fz_device* dev) { fz_pop_clip(ctx, watch_of(dev)->target); }

// Masks and groups are forwarded after the drawing stopped (each meets its end); they count
// the layer they paint at kGroupPixelWork a pixel.
void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                fz_color_params params) {
    if (go_on(watch_of(dev))) charge(watch_of(dev), area, 1, kDrawingCallWork, kGroupPixelWork);
    fz_begin_mask(ctx, watch_of(dev)->target, area, luminosity, cs, bc, params);
}

void end_mask(fz_context* ctx, fz_device* dev) { fz_end_mask(ctx, watch_of(dev)->target); }

void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                 int blendmode, float alpha) {
    if (go_on(watch_of(dev))) charge(watch_of(dev), area, 1, kDrawingCallWork, kGroupPixelWork);
    fz_begin_group(ctx, watch_of(dev)->target, area, cs, isolated, knockout, blendmode, alpha);
}

void end_group(fz_context* ctx, fz_device* dev) { fz_end_group(ctx, watch_of(dev)->target); }

// A tile begun once the drawing has stopped (or stopping it, or one whose tiles would pass the
// work bound) is not passed on: the draw device would keep the tile, with the content it then
// does not get, for every later use of the pattern. Answering "cached" makes the caller skip the
// content.
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
               int id) {
    WindowWatch* watch = watch_of(dev);
    if (watch->skipped_tiles > 0 || !go_on(watch, fz_transform_rect(area, ctm)) ||
        !charge(watch, fz_transform_rect(view, ctm), tiles_painted(watch, area, xstep, ystep, ctm), kDrawingPieceWork)) {
        ++watch->skipped_tiles;
        return 1;
    }
    const int cached = fz_begin_tile_id(ctx, watch->target, area, view, xstep, ystep, ctm, id);
    ++watch->open_tiles;
    return cached;
}

void end_tile(fz_context* ctx, fz_device* dev) {
    WindowWatch* watch = watch_of(dev);
    if (watch->skipped_tiles > 0) {
        --watch->skipped_tiles;
        return;
    }
    if (watch->open_tiles > 0) --watch->open_tiles;
    fz_end_tile(ctx, watch->target);
}

void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    fz_render_flags(ctx, watch_of(dev)->target, set, clear);
}

void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* colorspaces) {
    fz_set_default_colorspaces(ctx, watch_of(dev)->target, colorspaces);
}

void begin_layer(fz_context* ctx, fz_device* dev, const char* name) { fz_begin_layer(ctx, watch_of(dev)->target, name); }

void end_layer(fz_context* ctx, fz_device* dev) { fz_end_layer(ctx, watch_of(dev)->target); }

}  // namespace

fz_device* new_window_watch_device(fz_context* ctx, fz_device* target, fz_irect drawn, fz_irect page,
                                   bool exact_window, fz_cookie* cookie, DrawWatchStatus* status) {
    auto* watch = static_cast<WindowWatch*>(static_cast<void*>(fz_new_device_of_size(ctx, sizeof(WindowWatch))));
    watch->target = target;
    watch->drawn = drawn;
    watch->page = page;
    watch->exact = exact_window;
    watch->cookie = cookie;
    watch->status = status;
    watch->bounds = current_drawing_bounds();
    watch->open_tiles = 0;
    watch->skipped_tiles = 0;
    fz_device& dev = watch->super;
    dev.hints = target->hints;
    dev.flags = target->flags;
    dev.fill_path = fill_path;
    dev.stroke_path = stroke_path;
    dev.clip_path = clip_path;
    dev.clip_stroke_path = clip_stroke_path;
    dev.fill_text = fill_text;
    dev.stroke_text = stroke_text;
    dev.clip_text = clip_text;
    dev.clip_stroke_text = clip_stroke_text;
    dev.ignore_text = ignore_text;
    dev.fill_shade = fill_shade;
    dev.fill_image = fill_image;
    dev.fill_image_mask = fill_image_mask;
    dev.clip_image_mask = clip_image_mask;
    dev.pop_clip = pop_clip;
    dev.begin_mask = begin_mask;
    dev.end_mask = end_mask;
    dev.begin_group = begin_group;
    dev.end_group = end_group;
    dev.begin_tile = begin_tile;
    dev.end_tile = end_tile;
    dev.render_flags = render_flags;
    dev.set_default_colorspaces = set_default_colorspaces;
    dev.begin_layer = begin_layer;
    dev.end_layer = end_layer;
    return &dev;
}

}  // namespace CorPdfium
