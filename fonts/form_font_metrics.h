// Vertical metrics and advance widths of the fonts of Form XObject resources, from the font
// dictionary, its descriptor, its first descendant and the built-in family defaults only.
#pragma once

#include <cstdint>

#include "core/document.h"
#include "core/font_types.h"
#include "core/object_text.h"

namespace CorExtract {

// How the Form font loader classifies a font by its /Subtype.
enum CorFormFontClass : int32_t {
    kFormFontSimple = 0,
    kFormFontType0 = 1,
    kFormFontType3 = 2,
};

// matrix_parsed: whether matrix came from the font's (or its descendant's) /FontMatrix.
CorFontVerticalMetrics compute_form_font_metrics(CorPdfDocument& document, const CorPdfObject& font,
                                                 CorFormFontClass font_class, const CorMatrix& matrix,
                                                 bool matrix_parsed);
// Always holds key -1 (the default width).
CorWidthMap compute_form_font_widths(CorPdfDocument& document, const CorPdfObject& font,
                                     CorFormFontClass font_class, const CorMatrix& matrix);

}  // namespace CorExtract
