// Per-font codespace ranges, bytes per code, FontMatrix and vertical metrics.
#pragma once

#include <cstdint>
#include <memory>

#include "core/document.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// The document's value for a font object, computed and cached on first request; object_mutex is
// held only to look up and store. cached_font_codespaces gives null for a font that is not
// composite (nothing is stored for it).
std::shared_ptr<const CorCodeSpaceRanges> cached_font_codespaces(CorPdfDocument& document, int32_t font_number);
int32_t cached_font_code_bytes(CorPdfDocument& document, int32_t font_number);
CorMatrix cached_font_matrix(CorPdfDocument& document, int32_t font_number);
CorFontVerticalMetrics cached_font_metrics(CorPdfDocument& document, int32_t font_number);

// Computations for one font object (no cache involved).
CorCodeSpaceRanges compute_font_codespaces(CorPdfDocument& document, const CorPdfObject& font);
int32_t compute_font_code_bytes(const CorPdfObject& font, const CorCodeSpaceRanges* codespaces);
CorMatrix compute_font_matrix(CorPdfDocument& document, const CorPdfObject& font);
CorFontVerticalMetrics compute_font_metrics(CorPdfDocument& document, const CorPdfObject& font,
                                            const CorMatrix& font_matrix);

}  // namespace CorExtract
