// PDFium's library initialisation. Each PDFium-backed feature (rendering, drawings, the editor
// document) keeps a once-guard of its own around FPDF_InitLibrary, run before its first PDFium
// call; rendering's guard also arranges for FPDF_DestroyLibrary at process exit.
#pragma once

namespace CorExtract {

enum class PdfiumFeature { rendering, drawings, editor };

// Safe against concurrent first use.
void ensure_pdfium_initialized(PdfiumFeature feature);

// The process-exit hook: releases the library.
void destroy_pdfium_at_exit();

}  // namespace CorExtract
