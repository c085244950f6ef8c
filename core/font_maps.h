// The per-font maps of one content scope (a page, or a Form XObject with what it inherits) as one
// record: what text showing and redaction read about a font once Tf names it.
#pragma once

#include "core/font_types.h"

namespace CorExtract {

// The six maps travel together: the page loaders fill them per name from the same font object,
// and a Form inherits them together and overlays its own fonts on all of them at once.
struct CorFontMaps {
    CorToUnicodeByFont to_unicode;
    CorWidthsByFont widths;
    CorCodeBytesByFont code_bytes;
    CorCodeSpaceByFont codespaces;
    CorFontMatrixByFont font_matrices;
    CorFontMetricsByFont font_metrics;
};

}  // namespace CorExtract
