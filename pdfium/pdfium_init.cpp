#include "pdfium/pdfium_init.h"

#include <cstdlib>
#include <mutex>

#include "platform/allocator_thresholds.h"
#include "fpdf_on_mupdf/pdfium_api.h"

namespace CorExtract {

void destroy_pdfium_at_exit() { FPDF_DestroyLibrary(); }

namespace {

constexpr size_t kPrefaultedHeapBytes = size_t{24} << 20;

void exit_hook() { destroy_pdfium_at_exit(); }

std::once_flag rendering_once;
std::once_flag drawings_once;
std::once_flag editor_once;

}  // namespace

void ensure_pdfium_initialized(PdfiumFeature feature) {
    switch (feature) {
        case PdfiumFeature::rendering:
            std::call_once(rendering_once, [] {
                // A rendering process builds pages, fonts, glyphs and display lists by the
                // megabyte: memory faulted in 4 KiB at a time costs more than the drawing on
                // a virtual machine.
                CorPlatform::prefault_heap_top(kPrefaultedHeapBytes);
                FPDF_InitLibrary();
                std::atexit(exit_hook);
            });
            break;
        case PdfiumFeature::drawings:
            std::call_once(drawings_once, [] { FPDF_InitLibrary(); });
            break;
        case PdfiumFeature::editor:
            std::call_once(editor_once, [] { FPDF_InitLibrary(); });
            break;
    }
}

}  // namespace CorExtract
