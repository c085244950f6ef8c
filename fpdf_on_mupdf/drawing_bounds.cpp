#include "fpdf_on_mupdf/drawing_bounds.h"

#include <malloc.h>

#include <algorithm>
#include <cassert>
#include <limits>

#include "fpdf_on_mupdf/library_state.h"

namespace CorPdfium {
namespace {

// The drawing running now: guarded by library_mutex(), which every MuPDF call holds (see
// drawing_bounds.h for why a plain global is safe).
DrawingBounds* current = nullptr;

size_t saturating_add(size_t a, size_t b) { return a > std::numeric_limits<size_t>::max() - b ? std::numeric_limits<size_t>::max() : a + b; }

}  // namespace

DrawingBoundsScope::DrawingBoundsScope(fz_cookie* cookie, int64_t page_pixels, float pixels_per_unit)
    : previous_(current) {
    assert(library_mutex_held());
    const auto pixels = static_cast<uint64_t>(std::max<int64_t>(page_pixels, 0));
    // In floating point: the products of a page's pixels and the factors may pass 2^63.
    const double heap = static_cast<double>(pixels) * static_cast<double>(kDrawingHeapPerPixel);
    const double work = static_cast<double>(pixels) * static_cast<double>(kGlyphWorkPerPixel);
    const double painting = static_cast<double>(pixels) * static_cast<double>(kDrawingWorkPerPixel);
    bounds_.cookie = cookie;
    bounds_.heap_limit = saturating_add(
        mupdf_heap_in_use(),
        saturating_add(kDrawingHeapAllowance, heap < 0x1p62 ? static_cast<size_t>(heap) : size_t{1} << 62));
    bounds_.glyph_work_left = kGlyphWorkAllowance + (work < 0x1p61 ? static_cast<int64_t>(work) : int64_t{1} << 61);
    bounds_.work_left =
        kDrawingWorkAllowance + (painting < 0x1p61 ? static_cast<int64_t>(painting) : int64_t{1} << 61);
    const float side = kMaxPageSideUnits * pixels_per_unit;
    bounds_.max_glyph_side = side > 0 && side < 0x1p60f ? side : 0x1p60f;
    current = &bounds_;
}

DrawingBoundsScope::~DrawingBoundsScope() {
    assert(library_mutex_held());
    current = previous_;
    // A drawing stopped at its memory bound has freed what it held: the memory goes back to the
    // system rather than staying with the process.
    if (bounds_.stop == DrawingStop::memory) malloc_trim(0);
}

DrawingBounds* current_drawing_bounds() {
    // A thread that reads the bounds while a drawing runs without holding the lock races with
    // the drawing's thread (and would bound its own allocations by that drawing).
    assert(current == nullptr || library_mutex_held());
    return current;
}

void stop_drawing(DrawingBounds& bounds, DrawingStop why) {
    if (bounds.stop == DrawingStop::none) bounds.stop = why;
    if (bounds.cookie != nullptr) bounds.cookie->abort = 1;
}

bool charge_drawing_work(DrawingBounds& bounds, double pixels) {
    if (bounds.stop != DrawingStop::none) return false;
    if (!(pixels < static_cast<double>(bounds.work_left))) {
        bounds.work_left = 0;
        stop_drawing(bounds, DrawingStop::work);
        return false;
    }
    if (pixels > 0) bounds.work_left -= static_cast<int64_t>(pixels);
    return true;
}

std::string drawing_stop_reason(DrawingStop why) {
    switch (why) {
        case DrawingStop::memory:
            return "the page's drawing would take more memory than its size allows (rendering stopped)";
        case DrawingStop::glyph_work:
            return "the page's glyphs would take more rendering work than its size allows (rendering stopped)";
        case DrawingStop::work:
            return "the page's drawing would take more work than its size allows (rendering stopped)";
        case DrawingStop::none: break;
    }
    return {};
}

}  // namespace CorPdfium
