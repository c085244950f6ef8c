// Helpers shared by the page and page-object functions.
#pragma once

#include "fpdf_on_mupdf/handle_records.h"

namespace CorPdfium {

// Reads the page's objects from its content on first use. Call with library_mutex() held.
bool ensure_page_objects(CorPdfiumPage& page);

}  // namespace CorPdfium
