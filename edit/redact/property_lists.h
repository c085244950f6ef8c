// Named property lists of marked content whose replacement text a redaction removed: the
// rewritten content names them inline without that text, but the lists themselves would still
// hold it in the file. The object that holds each (the list itself, or the resources, page,
// Pages node or Form whose dictionary has it inline) becomes a modified object without /ActualText,
// /Alt and /E in that list; for a page or Form that the update rewrites anyway, the modified
// text gives the dictionary the writer uses. A holder stored in an object stream also has its
// strings blanked in a rewritten copy of that stream, so no live stream keeps the text either.
#pragma once

#include <cstdint>
#include <set>

#include "core/document.h"
#include "edit/redact/marked_content.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

void strip_property_lists(CorPdfDocument& document, const std::set<CorPropertyListPlace>& places,
                          ObjectTextMap& modified_objects, ReplacedStreamMap& replaced_streams);

}  // namespace CorExtract
