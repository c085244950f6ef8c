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

// Ascent and descent as the text code believes them: a value that is not finite or lies within
// 0.01 em of the baseline takes the usual default (0.8, -0.2), and neither reaches past 3 em.
void clamp_vertical_metrics(CorFontVerticalMetrics& metrics);

// matrix_parsed: whether matrix came from the font's (or its descendant's) /FontMatrix.
CorFontVerticalMetrics compute_form_font_metrics(CorPdfDocument& document, const CorPdfObject& font,
                                                 CorFormFontClass font_class, const CorMatrix& matrix,
                                                 bool matrix_parsed);
// Always holds key -1 (the default width).
CorWidthMap compute_form_font_widths(CorPdfDocument& document, const CorPdfObject& font,
                                     CorFormFontClass font_class, const CorMatrix& matrix);

}  // namespace CorExtract
