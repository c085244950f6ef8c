// Indirect property lists of marked content whose replacement text a redaction removed: the
// rewritten content names them inline without that text, but the lists themselves would still
// hold it in the file. Each becomes a modified object without /ActualText, /Alt and /E; a list
// stored in an object stream also has its strings blanked in a rewritten copy of that stream, so
// no live stream keeps the text either.
#pragma once

#include <cstdint>
#include <set>

#include "core/document.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

void strip_property_lists(CorPdfDocument& document, const std::set<int32_t>& numbers, ObjectTextMap& modified_objects,
                          ReplacedStreamMap& replaced_streams);

}  // namespace CorExtract
