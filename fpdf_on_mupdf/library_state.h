// The library's process-wide state: the MuPDF context every document works in, the lock that
// serialises all calls, and the per-thread error of the last failed load.
#pragma once

#include <memory>
#include <string>

#include <mupdf/fitz.h>

#include "fpdf_on_mupdf/library_mutex.h"

namespace CorPdfium {

// One MuPDF context, shared by every document opened while it lives. Documents hold a
// reference, so FPDF_DestroyLibrary never pulls the context from under an open document.
struct CorMupdfContext {
    fz_context* ctx = nullptr;

    CorMupdfContext() = default;
    CorMupdfContext(const CorMupdfContext&) = delete;
    CorMupdfContext& operator=(const CorMupdfContext&) = delete;
    ~CorMupdfContext();
};
using CorContextRef = std::shared_ptr<CorMupdfContext>;

// Guards the context, every handle and everything MuPDF does: a MuPDF context must never be
// used by two threads at once. Recursive because FPDF_SaveAsCopy calls the caller's
// WriteBlock while holding it, and that callback may call back into the library.
// Lock order: library_mutex() first. The glyph cache's mutex (glyph_cache.cpp) and the store
// guard's holders_mutex (resource_store_guard.cpp) are taken under it, each alone and last:
// neither is held while the other, or library_mutex(), is taken.
CorLibraryMutex& library_mutex();

// Whether the calling thread holds library_mutex() (for assertions).
bool library_mutex_held();

// The context of the initialised library; null before FPDF_InitLibrary or after
// FPDF_DestroyLibrary. Call with library_mutex() held.
CorContextRef library_context();

void set_last_error(unsigned long code);

// The reason the calling thread's last FPDF_SaveAsCopy or FPDF_ImportPages failed (empty after
// one that succeeded), for FPDF_GetLastFailureReason.
void set_failure_reason(const std::string& reason);

// Bytes MuPDF holds on its heap now.
size_t mupdf_heap_in_use();

// Drops the documents kept for reuse (documents.cpp); called when the library is released.
void forget_reusable_documents();

}  // namespace CorPdfium
