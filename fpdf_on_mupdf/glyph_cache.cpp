#include "fpdf_on_mupdf/glyph_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

#include "fpdf_on_mupdf/drawing_bounds.h"

extern "C" {
// MuPDF's glyph renderer (private to MuPDF; its signature as MuPDF 1.21 defines it). It adjusts
// `ctm` to the subpixel position it renders at.
fz_glyph* __real_fz_render_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* ctm, fz_colorspace* model,
                                 const fz_irect* scissor, int alpha, int aa);
fz_glyph* __wrap_fz_render_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* ctm, fz_colorspace* model,
                                 const fz_irect* scissor, int alpha, int aa);
// MuPDF's renderer of a stroked glyph (private to MuPDF, as 1.21 defines it): a FreeType glyph's
// outline stroked, any other glyph (Type 3) rendered by fz_render_glyph from within MuPDF, which
// the wrap above does not see.
fz_glyph* __real_fz_render_stroked_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* trm, fz_matrix ctm,
                                         const fz_stroke_state* stroke, const fz_irect* scissor, int aa);
fz_glyph* __wrap_fz_render_stroked_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* trm, fz_matrix ctm,
                                         const fz_stroke_state* stroke, const fz_irect* scissor, int aa);
// A glyph made from an alpha pixmap (private to MuPDF: 1.21's glyph-imp.h); drops the pixmap.
fz_glyph* fz_new_glyph_from_pixmap(fz_context* ctx, fz_pixmap* pix);
}

namespace CorPdfium {
namespace {

// MuPDF caches glyphs up to this size in pixels and renders them whole (the scissor unused).
constexpr float kMaxCachedGlyphSize = 256;
constexpr size_t kMaxBytes = size_t{32} << 20;
// Bookkeeping per glyph beyond its pixels.
constexpr size_t kEntryOverhead = 128;

struct GlyphKey {
    pdf_document* doc;
    fz_font* font;
    int gid;
    uint32_t a, b, c, d;  // the subpixel matrix, bit for bit
    unsigned char qe, qf;
    int aa;
    fz_colorspace* model;
    int alpha;

    bool operator==(const GlyphKey&) const = default;
};

struct GlyphKeyHash {
    size_t operator()(const GlyphKey& key) const {
        size_t hash = std::hash<const void*>()(key.font);
        const auto mix = [&hash](size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
        mix(std::hash<const void*>()(key.doc));
        mix(static_cast<size_t>(key.gid));
        mix(key.a);
        mix(key.b);
        mix(key.c);
        mix(key.d);
        mix((static_cast<size_t>(key.qe) << 8) | key.qf);
        mix(static_cast<size_t>(key.aa) ^ (static_cast<size_t>(key.alpha) << 4));
        mix(std::hash<const void*>()(key.model));
        return hash;
    }
};

struct CachedGlyph {
    fz_glyph* glyph;
    size_t bytes;
    std::list<GlyphKey>::iterator recency;
};

struct GlyphCache {
    std::mutex mutex;
    fz_context* ctx = nullptr;
    std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash> glyphs;
    std::list<GlyphKey> recency;  // most recently used first
    size_t bytes = 0;
};

GlyphCache& cache() {
    static auto* the_cache = new GlyphCache;  // never destroyed: emptied with the documents
    return *the_cache;
}

thread_local fz_context* current_ctx = nullptr;
thread_local pdf_document* current_doc = nullptr;

// Drops one entry; the caller holds the mutex. The font goes with its last glyph.
void drop_entry(GlyphCache& kept, std::unordered_map<GlyphKey, CachedGlyph, GlyphKeyHash>::iterator entry) {
    fz_drop_glyph(kept.ctx, entry->second.glyph);
    fz_drop_font(kept.ctx, entry->first.font);
    kept.bytes -= entry->second.bytes;
    kept.recency.erase(entry->second.recency);
    kept.glyphs.erase(entry);
}

GlyphKey key_of(fz_font* font, int gid, const fz_matrix& subpixel, unsigned char qe, unsigned char qf,
                fz_colorspace* model, int alpha, int aa) {
    GlyphKey key{};
    key.doc = current_doc;
    key.font = font;
    key.gid = gid;
    key.a = std::bit_cast<uint32_t>(subpixel.a);
    key.b = std::bit_cast<uint32_t>(subpixel.b);
    key.c = std::bit_cast<uint32_t>(subpixel.c);
    key.d = std::bit_cast<uint32_t>(subpixel.d);
    key.qe = qe;
    key.qf = qf;
    key.aa = aa;
    key.model = model;
    key.alpha = alpha;
    return key;
}

}  // namespace

GlyphCacheScope::GlyphCacheScope(fz_context* ctx, pdf_document* doc)
    : previous_ctx_(current_ctx), previous_doc_(current_doc) {
    current_ctx = ctx;
    current_doc = doc;
}

GlyphCacheScope::~GlyphCacheScope() {
    current_ctx = previous_ctx_;
    current_doc = previous_doc_;
}

void forget_cached_glyphs(fz_context* ctx, pdf_document* doc) {
    GlyphCache& kept = cache();
    std::lock_guard lock(kept.mutex);
    if (kept.ctx != ctx || kept.glyphs.empty()) return;
    for (auto entry = kept.glyphs.begin(); entry != kept.glyphs.end();) {
        auto next = std::next(entry);
        if (entry->first.doc == doc) drop_entry(kept, entry);
        entry = next;
    }
    if (kept.glyphs.empty()) kept.ctx = nullptr;
}

}  // namespace CorPdfium

using namespace CorPdfium;

namespace {

// A glyph of no pixels: the draw device draws nothing for it.
fz_glyph* empty_glyph(fz_context* ctx) { return fz_new_glyph_from_pixmap(ctx, fz_new_pixmap(ctx, nullptr, 0, 0, nullptr, 1)); }

// The pixels MuPDF renders for a glyph whose device bounds are `box` (the glyph at `size`
// pixels per em): all of them up to kMaxCachedGlyphSize per em, where it renders the glyph
// whole; else those within `scissor`.
double glyph_work(fz_rect box, float size, const fz_irect* scissor) {
    if (!(size <= kMaxCachedGlyphSize) && scissor != nullptr) box = fz_intersect_rect(box, fz_rect_from_irect(*scissor));
    if (fz_is_empty_rect(box)) return 0;
    return (static_cast<double>(box.x1) - box.x0) * (static_cast<double>(box.y1) - box.y0);
}

// A glyph's bounds are looked up (a FreeType glyph's outline loaded) only where its matrix
// stretches it beyond this many times its size (a shear, a matrix of almost no area), or where
// MuPDF draws it only within the scissor (past kMaxCachedGlyphSize), or where that many times
// its size could pass the largest page: elsewhere it is charged its em square, and a glyph
// reaching far past that is held by the heap bound.
constexpr float kMaxGlyphStretch = 4;

// Whether the drawing may render a glyph costing `work` pixels; past its bound it stops. Each
// glyph rendered also counts as a piece of the drawing's work (a Type 3 glyph's content, drawn by
// MuPDF into the glyph's bitmap, passes no device of this layer, but the glyphs it shows come
// here).
bool charge_glyph_work(DrawingBounds& bounds, double work) {
    if (!charge_drawing_work(bounds, static_cast<double>(kDrawingPieceWork))) return false;
    if (work >= static_cast<double>(bounds.glyph_work_left)) {
        bounds.glyph_work_left = 0;
        stop_drawing(bounds, DrawingStop::glyph_work);
        return false;
    }
    bounds.glyph_work_left -= static_cast<int64_t>(work);
    return true;
}

}  // namespace

// While a page is drawn (drawing_bounds.h), a glyph is drawn as nothing once the drawing has
// stopped, or when no page could show it (its bounds wider or taller than the largest page),
// and each glyph rendered (not found among the glyphs kept here) is charged to the drawing's
// glyph work.
//
// Only glyphs of FreeType fonts (their pixels depend on nothing but the key) that MuPDF would
// cache are kept; everything else goes straight to MuPDF.
fz_glyph* __wrap_fz_render_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* ctm, fz_colorspace* model,
                                 const fz_irect* scissor, int alpha, int aa) {
    DrawingBounds* bounds = current_drawing_bounds();
    double work = 0;
    if (bounds != nullptr) {
        if (bounds->stop != DrawingStop::none) return empty_glyph(ctx);
        const float size = fz_matrix_expansion(*ctm);
        const float stretch = std::max({std::fabs(ctm->a), std::fabs(ctm->b), std::fabs(ctm->c), std::fabs(ctm->d)});
        if (stretch <= kMaxGlyphStretch * size && size <= kMaxCachedGlyphSize &&
            kMaxGlyphStretch * size <= bounds->max_glyph_side) {
            work = glyph_work(fz_make_rect(0, 0, size, size), size, nullptr);
        } else {
            const fz_rect box = fz_bound_glyph(ctx, font, gid, *ctm);
            // (a bound that is not a number is no bound either)
            if (!(box.x1 - box.x0 <= bounds->max_glyph_side && box.y1 - box.y0 <= bounds->max_glyph_side))
                return empty_glyph(ctx);
            work = glyph_work(box, size, scissor);
        }
    }
    if (current_doc == nullptr || current_ctx != ctx || font == nullptr || fz_font_ft_face(ctx, font) == nullptr ||
        fz_font_t3_procs(ctx, font) != nullptr) {
        if (bounds != nullptr && !charge_glyph_work(*bounds, work)) return empty_glyph(ctx);
        return __real_fz_render_glyph(ctx, font, gid, ctm, model, scissor, alpha, aa);
    }
    fz_matrix adjusted = *ctm;
    fz_matrix subpixel;
    unsigned char qe = 0, qf = 0;
    const float size = fz_subpixel_adjust(ctx, &adjusted, &subpixel, &qe, &qf);
    if (!(size <= kMaxCachedGlyphSize)) {
        if (bounds != nullptr && !charge_glyph_work(*bounds, work)) return empty_glyph(ctx);
        return __real_fz_render_glyph(ctx, font, gid, ctm, model, scissor, alpha, aa);
    }
    const GlyphKey key = key_of(font, gid, subpixel, qe, qf, model, alpha, aa);
    GlyphCache& kept = cache();
    {
        std::lock_guard lock(kept.mutex);
        if (kept.ctx == ctx) {
            auto found = kept.glyphs.find(key);
            if (found != kept.glyphs.end()) {
                kept.recency.splice(kept.recency.begin(), kept.recency, found->second.recency);
                *ctm = adjusted;
                return fz_keep_glyph(ctx, found->second.glyph);
            }
        }
    }
    if (bounds != nullptr && !charge_glyph_work(*bounds, work)) return empty_glyph(ctx);
    fz_glyph* glyph = __real_fz_render_glyph(ctx, font, gid, ctm, model, scissor, alpha, aa);
    if (glyph == nullptr) return nullptr;
    const size_t bytes = static_cast<size_t>(fz_glyph_width(ctx, glyph)) *
                             static_cast<size_t>(fz_glyph_height(ctx, glyph)) +
                         kEntryOverhead;
    std::lock_guard lock(kept.mutex);
    if (kept.ctx != nullptr && kept.ctx != ctx) return glyph;
    if (bytes > kMaxBytes / 64 || kept.glyphs.contains(key)) return glyph;
    try {
        kept.recency.push_front(key);
        kept.glyphs.emplace(key, CachedGlyph{glyph, bytes, kept.recency.begin()});
    } catch (...) {
        if (!kept.recency.empty() && kept.recency.front() == key) kept.recency.pop_front();
        return glyph;
    }
    kept.ctx = ctx;
    fz_keep_glyph(ctx, glyph);
    fz_keep_font(ctx, font);
    kept.bytes += bytes;
    while (kept.bytes > kMaxBytes && !kept.recency.empty()) drop_entry(kept, kept.glyphs.find(kept.recency.back()));
    return glyph;
}

// A Type 3 glyph shown in a stroking mode is rendered (its procedure run into a bitmap) as when it
// is filled: MuPDF's call goes through the wrap above, so that it is charged, and drawn as
// nothing once the drawing has stopped, as a filled one is.
fz_glyph* __wrap_fz_render_stroked_glyph(fz_context* ctx, fz_font* font, int gid, fz_matrix* trm, fz_matrix ctm,
                                         const fz_stroke_state* stroke, const fz_irect* scissor, int aa) {
    if (font != nullptr && fz_font_ft_face(ctx, font) == nullptr)
        return __wrap_fz_render_glyph(ctx, font, gid, trm, nullptr, scissor, 1, aa);
    return __real_fz_render_stroked_glyph(ctx, font, gid, trm, ctm, stroke, scissor, aa);
}
