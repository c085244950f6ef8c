#include "fpdf_on_mupdf/drawn_store_entries.h"

#include <atomic>
#include <cstring>

extern "C" {
fz_pixmap* __real_fz_get_pixmap_from_image(fz_context* ctx, fz_image* image, const fz_irect* subarea, fz_matrix* ctm,
                                           int* w, int* h);
fz_pixmap* __wrap_fz_get_pixmap_from_image(fz_context* ctx, fz_image* image, const fz_irect* subarea, fz_matrix* ctm,
                                           int* w, int* h);
}

namespace CorPdfium {
namespace {

// The store types of pattern tiles and decoded images are private to MuPDF: they are known by
// their names.
constexpr const char* kTileTypeName = "struct tile_record";
constexpr const char* kImageTypeName = "fz_image";

bool has_name(const fz_store_type* type, const char* name) {
    return type != nullptr && type->name != nullptr && std::strcmp(type->name, name) == 0;
}

// The key of a decoded image, as MuPDF 1.21 lays it out (image.c's fz_image_key).
struct ImageKey {
    int refs;
    fz_image* image;
    int l2factor;
    fz_irect rect;
};

// The tile type, once a tile was stored; whether tiles were stored since they were last dropped.
std::atomic<const fz_store_type*> tile_type{nullptr};
std::atomic<bool> tiles_stored{false};

// While fz_get_pixmap_from_image runs on this thread: the reduction its first lookup asked for
// (-1 before that lookup). MuPDF looks for the subarea, then for the whole image, each first at
// the reduction wanted, then at every finer one.
thread_local int* wanted_l2factor = nullptr;

int drop_every_tile(fz_context*, void*, void*) { return 1; }

}  // namespace

void note_stored_item(const fz_store_type* type) {
    if (!has_name(type, kTileTypeName)) return;
    tile_type.store(type, std::memory_order_relaxed);
    tiles_stored.store(true, std::memory_order_relaxed);
}

bool item_may_be_found(const void* key, const fz_store_type* type) {
    if (wanted_l2factor == nullptr || key == nullptr || !has_name(type, kImageTypeName)) return true;
    const int l2factor = static_cast<const ImageKey*>(key)->l2factor;
    if (*wanted_l2factor < 0) *wanted_l2factor = l2factor;
    return l2factor == *wanted_l2factor;
}

void forget_pattern_tiles(fz_context* ctx) {
    if (!tiles_stored.exchange(false, std::memory_order_relaxed)) return;
    const fz_store_type* type = tile_type.load(std::memory_order_relaxed);
    if (type != nullptr) fz_filter_store(ctx, drop_every_tile, nullptr, type);
}

}  // namespace CorPdfium

using namespace CorPdfium;

fz_pixmap* __wrap_fz_get_pixmap_from_image(fz_context* ctx, fz_image* image, const fz_irect* subarea, fz_matrix* ctm,
                                           int* w, int* h) {
    int wanted = -1;
    int* const outer = wanted_l2factor;
    wanted_l2factor = &wanted;
    fz_pixmap* volatile pixmap = nullptr;
    fz_try(ctx) {
        pixmap = __real_fz_get_pixmap_from_image(ctx, image, subarea, ctm, w, h);
    }
    fz_always(ctx) {
        wanted_l2factor = outer;
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return pixmap;
}
