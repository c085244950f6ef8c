// The memory and work one drawing of a page may take, bounded by the size of what it draws: a
// page of a few kilobytes (a text matrix that shears glyphs hundreds of times over, groups
// nested without end) must not take gigabytes or minutes.
// - MuPDF's heap may grow by kDrawingHeapAllowance, plus kDrawingHeapPerPixel for every pixel
//   of the page at the drawing's scale, while the page is drawn: the allocator refuses more
//   (library_state.cpp), and the drawing stops.
// - Glyph bitmaps rendered for the drawing (glyph_cache.cpp, where MuPDF's glyph renderer is
//   wrapped) may cover kGlyphWorkAllowance pixels plus kGlyphWorkPerPixel for every pixel of
//   the page: past that the drawing stops. MuPDF renders a glyph of up to 256 pixels per em
//   whole, before any clipping: a glyph sheared across thousands of pixels is as costly as
//   its whole bitmap, drawn on the page or not. A larger glyph is drawn only within the
//   drawing's scissor, and counts only that part.
// - What the draw device is given to paint (window_watch_device.cpp counts it as the calls pass)
//   may cover kDrawingWorkAllowance pixels plus kDrawingWorkPerPixel for every pixel of the
//   page: each call counts the pixels of the drawn window it covers plus kDrawingCallWork (a
//   transparency group or a soft mask kGroupPixelWork a pixel it covers), a glyph
//   kDrawingPieceWork, and a tiling pattern every tile the draw device would paint, its pixels
//   plus kDrawingPieceWork (a cell a thousandth of a unit wide repeats hundreds of billions of
//   times over a page); each content stream run counts kContentRunWork (content_run_work.cpp).
//   Past that the drawing stops.
// - A glyph wider or taller than the largest page (kMaxPageSideUnits at the drawing's scale) is
//   drawn as nothing: no page can show it, and its bitmap alone could take gigabytes.
// A drawing that stops is told through its cookie (MuPDF's interpreter and display lists stop at
// the next operator or node) and every glyph asked for afterwards is drawn as nothing.
//
// The bounds of the drawing running now are a plain global, not one per thread: MuPDF's
// allocator reads them on every allocation, with no lock of its own. That is safe only because a
// drawing runs wholly under library_mutex() (draw_page takes it before its scope begins and
// keeps it until the scope ends), and every MuPDF call, hence every allocation that could
// overlap a drawing, holds it too. Setting them asserts that the lock is held; reading them
// asserts it whenever a drawing runs (assertions only: the allocator's read costs nothing more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <mupdf/fitz.h>

namespace CorPdfium {

inline constexpr size_t kDrawingHeapAllowance = size_t{512} << 20;
inline constexpr size_t kDrawingHeapPerPixel = 32;
inline constexpr int64_t kGlyphWorkAllowance = int64_t{1} << 28;
inline constexpr int64_t kGlyphWorkPerPixel = 64;
inline constexpr int64_t kDrawingWorkAllowance = int64_t{1} << 32;
inline constexpr int64_t kDrawingWorkPerPixel = 256;
// The pixels one call of the device (a path, a clip, an image, a shading, a group, a mask) counts
// for beyond those it covers: the work of a call that covers few of them or none, its content
// read and interpreted included (MuPDF draws some million small paths a second, and an opaque
// fill of a pixel takes it under a nanosecond: a plot of 3,000,000 markers stays within the
// bound at every scale).
inline constexpr int64_t kDrawingCallWork = 1024;
// What one run of a content stream (a page's, a Form's, a pattern cell's, a Type 3 glyph's)
// counts for beside what it paints: opening, parsing and interpreting it in its resources, some
// microseconds however little it paints (Forms drawing one another ten times over stop within
// seconds).
inline constexpr int64_t kContentRunWork = 4096;
// What a pixel of a transparency group or a soft mask counts for: MuPDF allocates the layer,
// copies the backdrop into it and blends it back when it ends, some 15 to 40 times the work of
// an opaque fill of that pixel, and more where groups nest deep (groups nested many times over
// the whole page stop within a few seconds rather than after half a minute). An object drawn
// with a blend mode other than Normal is such a group.
inline constexpr int64_t kGroupPixelWork = 64;
// The same for a glyph shown, a glyph rendered and a tile of a tiling pattern painted: a copy of
// a few pixels, no interpretation (MuPDF paints some ten million small tiles a second).
inline constexpr int64_t kDrawingPieceWork = 128;

// The largest page a PDF file may declare: 14,400 units (200 inches) a side. A glyph larger than
// this at the drawing's scale can be seen on no page.
inline constexpr float kMaxPageSideUnits = 14400;

enum class DrawingStop { none, memory, glyph_work, work };

struct DrawingBounds {
    fz_cookie* cookie = nullptr;  // aborted when a bound is reached
    size_t heap_limit = 0;        // the bytes MuPDF's heap may hold while the drawing runs
    int64_t glyph_work_left = 0;  // pixels of glyph bitmaps still to be rendered
    int64_t work_left = 0;        // pixels the draw device may still be given to paint
    float max_glyph_side = 0;     // device pixels a glyph's bounds may span each way
    DrawingStop stop = DrawingStop::none;
};

// Bounds a drawing for as long as it lives: `page_pixels` is the page's size in pixels at the
// drawing's scale (the whole page, also when a window of it is drawn), `pixels_per_unit` the
// largest scale of the drawing (device pixels per unit of the page). Scopes nest (the bounds of
// the innermost apply); one drawing runs at a time, under the library's lock: construct and
// destroy a scope with library_mutex() held.
class DrawingBoundsScope {
public:
    DrawingBoundsScope(fz_cookie* cookie, int64_t page_pixels, float pixels_per_unit);
    ~DrawingBoundsScope();
    DrawingBoundsScope(const DrawingBoundsScope&) = delete;
    DrawingBoundsScope& operator=(const DrawingBoundsScope&) = delete;

    DrawingStop stop() const { return bounds_.stop; }

private:
    DrawingBounds bounds_;
    DrawingBounds* previous_;
};

// The bounds of the drawing running now; null when none runs. Call with library_mutex() held (a
// caller that may run outside any call of the library, MuPDF's allocator, reads null then).
DrawingBounds* current_drawing_bounds();

// Stops the drawing: the first bound reached is kept, the cookie aborted.
void stop_drawing(DrawingBounds& bounds, DrawingStop why);

// Whether the drawing may go on to paint `pixels` more (counted in floating point: a pattern's
// tiles may pass 2^63, or be no number at all); past its bound it stops.
bool charge_drawing_work(DrawingBounds& bounds, double pixels);

// Why a drawing stopped, in words ("" for none).
std::string drawing_stop_reason(DrawingStop why);

}  // namespace CorPdfium
