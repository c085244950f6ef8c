// Indirect objects: read at a cross-reference offset or out of an object stream, cached per
// document.
#pragma once

#include <cstdint>
#include <memory>

#include "core/document.h"

namespace CorExtract {

// A copy of the object, or the empty record (number = requested) when it cannot be found.
CorPdfObject load_object(CorPdfDocument& document, int32_t number);
// The same object without copying it: the cached record, shared read-only. Never null.
std::shared_ptr<const CorPdfObject> load_object_shared(CorPdfDocument& document, int32_t number);

CorPdfObject read_object_at(CorPdfDocument& document, int32_t requested_number, uint64_t offset);
CorPdfObject load_compressed_object(CorPdfDocument& document, int32_t number);
void load_object_stream(CorPdfDocument& document, int32_t stream_number);
bool object_has_content(const CorPdfObject& object);

}  // namespace CorExtract
