// Cross-reference loading: classic tables, cross-reference streams, hybrid files and chains
// of incremental updates, with a repair scan when nothing usable is found.
#pragma once

#include <cstdint>

#include "core/document.h"

namespace CorExtract {

void load_xref(CorPdfDocument& document);
// Every "N G obj" header that starts a line, the last one in the file winning for each number.
CorXrefMap scan_object_headers(const CorPdfDocument& document);
// The highest object number in use: of the objects the cross-reference data and object streams
// give, the pages, the catalog and the object headers in the file, and below the newest
// trailer's /Size (numbers up to 8,388,607 from the last two). New objects are numbered above it.
int32_t compute_max_object_number(CorPdfDocument& document);

}  // namespace CorExtract
