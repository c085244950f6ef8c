/*
 * Splits one MuPDF drawing between two devices: each call made on the tee is passed to a first and
 * then a second device. The first can be cut off midway: a caller-given predicate is asked before
 * its calls, and once it answers false the first device gets nothing more, which
 * tee_first_complete reports afterwards. The second can leave out a tile's content by reporting
 * the tile cached; the content then still runs for the first device while the second is passed
 * over until that tile ends. All state lives in the Tee record that new_tee_device allocates in
 * place of a plain device.
 */
#include "fpdf_on_mupdf/tee_device.h"

namespace CorPdfium {
namespace {

// MuPDF hands every callback a pointer to `super`, and tee_of casts it back to the record, so
// `super` must stay the first member.
struct Tee {
    fz_device super;
    fz_device* first;
    fz_device* second;
    // Tiles opened since the second device reported a cached tile: until that tile ends, calls
    // go to the first device only.
    int second_skips = 0;
    // The predicate and its argument, asked before calls to the first device; null means the first
    // device never stops.
    bool (*first_goes_on)(void*);
    void* arg;
    // Set once the predicate answers false and never cleared, so a stopped first device stays
    // stopped for the rest of the drawing.
    bool first_stopped;
};

Tee* tee_of(fz_device* dev) { return reinterpret_cast<Tee*>(dev); }

// The predicate is asked only while the first device still goes on; the result says whether the
// current call reaches it.
bool first_goes_on(Tee* tee) {
    if (!tee->first_stopped && tee->first_goes_on != nullptr && !tee->first_goes_on(tee->arg))
        tee->first_stopped = true;
    return !tee->first_stopped;
}

// Calls `call` with the first device while it goes on, then with the second unless it is
// skipping a cached tile.
template <typename Call>
void both(fz_device* dev, Call call) {
    Tee* tee = tee_of(dev);
    if (first_goes_on(tee)) call(tee->first);
    if (tee->second_skips == 0) call(tee->second);
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_fill_path(ctx, to, path, even_odd, ctm, cs, color, alpha, params); });
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_stroke_path(ctx, to, path, stroke, ctm, cs, color, alpha, params); });
}

void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm, fz_rect scissor) {
    both(dev, [&](fz_device* to) { fz_clip_path(ctx, to, path, even_odd, ctm, scissor); });
}

void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    both(dev, [&](fz_device* to) { fz_clip_stroke_path(ctx, to, path, stroke, ctm, scissor); });
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
               const float* color, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_fill_text(ctx, to, text, ctm, cs, color, alpha, params); });
}

void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_stroke_text(ctx, to, text, stroke, ctm, cs, color, alpha, params); });
}

void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    both(dev, [&](fz_device* to) { fz_clip_text(ctx, to, text, ctm, scissor); });
}

void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                      fz_matrix ctm, fz_rect scissor) {
    both(dev, [&](fz_device* to) { fz_clip_stroke_text(ctx, to, text, stroke, ctm, scissor); });
}

void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    both(dev, [&](fz_device* to) { fz_ignore_text(ctx, to, text, ctm); });
}

void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_fill_shade(ctx, to, shade, ctm, alpha, params); });
}

void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_fill_image(ctx, to, image, ctm, alpha, params); });
}

void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_fill_image_mask(ctx, to, image, ctm, cs, color, alpha, params); });
}

void clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    both(dev, [&](fz_device* to) { fz_clip_image_mask(ctx, to, image, ctm, scissor); });
}

void pop_clip(fz_context* ctx, fz_device* dev) {
    both(dev, [&](fz_device* to) { fz_pop_clip(ctx, to); });
}

void begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                fz_color_params params) {
    both(dev, [&](fz_device* to) { fz_begin_mask(ctx, to, area, luminosity, cs, bc, params); });
}

void end_mask(fz_context* ctx, fz_device* dev) {
    both(dev, [&](fz_device* to) { fz_end_mask(ctx, to); });
}

void begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                 int blendmode, float alpha) {
    both(dev, [&](fz_device* to) { fz_begin_group(ctx, to, area, cs, isolated, knockout, blendmode, alpha); });
}

void end_group(fz_context* ctx, fz_device* dev) {
    both(dev, [&](fz_device* to) { fz_end_group(ctx, to); });
}

// The tile's content is passed on unless both devices have it cached.
int begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
               int id) {
    Tee* tee = tee_of(dev);
    // A stopped first device counts as not caching, so the result then rests on the second device
    // alone.
    const int first_cached =
        first_goes_on(tee) ? fz_begin_tile_id(ctx, tee->first, area, view, xstep, ystep, ctm, id) : 0;
    // Inside a tile the second device is skipping, nested tiles are only counted and never opened
    // on it, so its begin and end calls stay paired.
    if (tee->second_skips > 0) {
        ++tee->second_skips;
        return first_cached;
    }
    const int second_cached = fz_begin_tile_id(ctx, tee->second, area, view, xstep, ystep, ctm, id);
    // The second device did not cache the tile, so the first device's answer decides whether the
    // content runs.
    if (second_cached == 0) return first_cached;
    // Both devices have the tile cached: 1 tells the interpreter to skip the content and go
    // straight to end_tile.
    if (first_cached != 0) return 1;
    // Example: the first device answers 0 and the second answers 1. The count becomes 1 and 0 is
    // returned, so the content runs for the first device only. A nested tile raises the count to 2
    // and its end lowers it to 1. The outer end lowers it to 0 and passes end_tile to the second
    // device, matching its begin_tile.
    tee->second_skips = 1;
    return 0;
}

void end_tile(fz_context* ctx, fz_device* dev) {
    Tee* tee = tee_of(dev);
    if (first_goes_on(tee)) fz_end_tile(ctx, tee->first);
    // Decrementing to a count still above 0 closes a nested tile the second device never saw;
    // reaching 0 closes the tile it did open, so that end_tile is passed on.
    if (tee->second_skips > 0 && --tee->second_skips > 0) return;
    fz_end_tile(ctx, tee->second);
}

void render_flags(fz_context* ctx, fz_device* dev, int set, int clear) {
    both(dev, [&](fz_device* to) { fz_render_flags(ctx, to, set, clear); });
}

void set_default_colorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* colorspaces) {
    both(dev, [&](fz_device* to) { fz_set_default_colorspaces(ctx, to, colorspaces); });
}

void begin_layer(fz_context* ctx, fz_device* dev, const char* name) {
    both(dev, [&](fz_device* to) { fz_begin_layer(ctx, to, name); });
}

void end_layer(fz_context* ctx, fz_device* dev) {
    both(dev, [&](fz_device* to) { fz_end_layer(ctx, to); });
}

}  // namespace

fz_device* new_tee_device(fz_context* ctx, fz_device* first, fz_device* second, bool (*first_goes_on)(void* arg),
                          void* arg) {
    // The block is allocated as a device of Tee's size and no constructor runs, so the member
    // initializer of second_skips does not apply and every field is set below.
    auto* tee = static_cast<Tee*>(static_cast<void*>(fz_new_device_of_size(ctx, sizeof(Tee))));
    tee->first = first;
    tee->second = second;
    tee->second_skips = 0;
    tee->first_goes_on = first_goes_on;
    tee->arg = arg;
    tee->first_stopped = false;
    // A hint set by either device reaches whatever drives the tee.
    tee->super.hints = first->hints | second->hints;
    tee->super.fill_path = fill_path;
    tee->super.stroke_path = stroke_path;
    tee->super.clip_path = clip_path;
    tee->super.clip_stroke_path = clip_stroke_path;
    tee->super.fill_text = fill_text;
    tee->super.stroke_text = stroke_text;
    tee->super.clip_text = clip_text;
    tee->super.clip_stroke_text = clip_stroke_text;
    tee->super.ignore_text = ignore_text;
    tee->super.fill_shade = fill_shade;
    tee->super.fill_image = fill_image;
    tee->super.fill_image_mask = fill_image_mask;
    tee->super.clip_image_mask = clip_image_mask;
    tee->super.pop_clip = pop_clip;
    tee->super.begin_mask = begin_mask;
    tee->super.end_mask = end_mask;
    tee->super.begin_group = begin_group;
    tee->super.end_group = end_group;
    tee->super.begin_tile = begin_tile;
    tee->super.end_tile = end_tile;
    tee->super.render_flags = render_flags;
    tee->super.set_default_colorspaces = set_default_colorspaces;
    tee->super.begin_layer = begin_layer;
    tee->super.end_layer = end_layer;
    // The returned device pointer shares its address with the Tee, which is what tee_of relies on.
    return &tee->super;
}

// False once the predicate has stopped the first device, meaning it missed the rest of the
// drawing; true when it received every call.
bool tee_first_complete(fz_device* tee) { return !tee_of(tee)->first_stopped; }

}  // namespace CorPdfium
