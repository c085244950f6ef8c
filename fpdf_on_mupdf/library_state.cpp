#include "fpdf_on_mupdf/library_state.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory_hints.h"
#include "fpdf_on_mupdf/drawing_bounds.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorPdfium {
namespace {

// MuPDF's heap is capped: a hostile file (an image of absurd size, a huge transparency group)
// then fails to load or render instead of exhausting the machine's memory.
constexpr size_t kMaxMupdfHeapBytes = size_t{2} << 30;

std::atomic<size_t> mupdf_heap_bytes{0};

bool heap_has_room(size_t releasing, size_t requested) {
    const size_t in_use = mupdf_heap_bytes.load(std::memory_order_relaxed);
    const size_t after_release = in_use > releasing ? in_use - releasing : 0;
    if (requested > kMaxMupdfHeapBytes - std::min(after_release, kMaxMupdfHeapBytes)) return false;
    // A drawing is bounded more tightly, by the size of what it draws (drawing_bounds.h).
    DrawingBounds* drawing = current_drawing_bounds();
    if (drawing != nullptr && requested > drawing->heap_limit - std::min(after_release, drawing->heap_limit)) {
        stop_drawing(*drawing, DrawingStop::memory);
        return false;
    }
    return true;
}

// Blocks from this size on (decoded images, cross-reference tables of large files) are filled
// soon after they are allocated: huge pages make that a few page faults instead of hundreds.
constexpr size_t kHugePageBlock = size_t{2} << 20;

void* capped_malloc(void*, size_t size) {
    if (!heap_has_room(0, size)) return nullptr;
    void* block = std::malloc(size);
    if (block == nullptr) return nullptr;
    mupdf_heap_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
    if (size >= kHugePageBlock) CorPlatform::advise_huge_pages(block, size);
    return block;
}

void capped_free(void*, void* block) {
    if (block == nullptr) return;
    mupdf_heap_bytes.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
    std::free(block);
}

void* capped_realloc(void* user, void* old_block, size_t size) {
    if (old_block == nullptr) return capped_malloc(user, size);
    if (size == 0) {
        capped_free(user, old_block);
        return nullptr;
    }
    const size_t old_size = malloc_usable_size(old_block);
    if (!heap_has_room(old_size, size)) return nullptr;
    void* block = std::realloc(old_block, size);
    if (block == nullptr) return nullptr;
    mupdf_heap_bytes.fetch_sub(old_size, std::memory_order_relaxed);
    mupdf_heap_bytes.fetch_add(malloc_usable_size(block), std::memory_order_relaxed);
    if (size >= kHugePageBlock && size > old_size) CorPlatform::advise_huge_pages(block, size);
    return block;
}

// The library writes no log: MuPDF's warnings and error messages are dropped.
void ignore_message(void*, const char*) {}

// Never destroyed: static destructors may run after the process-exit hook that calls
// FPDF_DestroyLibrary, so the state must outlive every caller.
CorLibraryMutex* const the_library_mutex = new CorLibraryMutex;
CorContextRef* const the_context = new CorContextRef;

thread_local unsigned long thread_last_error = FPDF_ERR_SUCCESS;
thread_local std::string thread_failure_reason;

CorContextRef make_context() {
    static const fz_alloc_context allocator{nullptr, capped_malloc, capped_realloc, capped_free};
    fz_context* ctx = fz_new_context(&allocator, nullptr, FZ_STORE_DEFAULT);
    if (ctx == nullptr) return nullptr;
    fz_set_error_callback(ctx, ignore_message, nullptr);
    fz_set_warning_callback(ctx, ignore_message, nullptr);
    auto context = std::make_shared<CorMupdfContext>();
    context->ctx = ctx;
    return context;
}

}  // namespace

size_t mupdf_heap_in_use() { return mupdf_heap_bytes.load(std::memory_order_relaxed); }

CorMupdfContext::~CorMupdfContext() {
    if (ctx != nullptr) fz_drop_context(ctx);
}

CorLibraryMutex& library_mutex() { return *the_library_mutex; }

bool library_mutex_held() { return the_library_mutex->held_by_this_thread(); }

CorContextRef library_context() { return *the_context; }

void set_last_error(unsigned long code) { thread_last_error = code; }

void set_failure_reason(const std::string& reason) {
    try {
        thread_failure_reason = reason;
    } catch (...) {
        thread_failure_reason.clear();
    }
}

}  // namespace CorPdfium

using namespace CorPdfium;

extern "C" {

void FPDF_InitLibrary(void) {
    std::lock_guard lock(library_mutex());
    if (*the_context) return;
    try {
        *the_context = make_context();
    } catch (...) {
        the_context->reset();
    }
}

void FPDF_DestroyLibrary(void) {
    std::lock_guard lock(library_mutex());
    forget_reusable_documents();
    the_context->reset();
}

unsigned long FPDF_GetLastError(void) { return thread_last_error; }

unsigned long FPDF_GetLastFailureReason(char* buffer, unsigned long buflen) {
    const unsigned long needed = static_cast<unsigned long>(thread_failure_reason.size()) + 1;
    if (buffer != nullptr && buflen >= needed) std::memcpy(buffer, thread_failure_reason.c_str(), needed);
    return needed;
}

}  // extern "C"
