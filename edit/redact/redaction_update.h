// Composing the update of a redaction once every page of the call is done: the Form instances
// of all pages merged (identical ones once), numbered and named, the original Forms that nothing
// draws any more overwritten, the resources of the content that names instances extended, the
// tiling patterns rewritten without what any of their paintings removed, and the named property
// lists that lost their replacement text stripped.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/document.h"
#include "edit/redact/page_redaction.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

// Everything the page writer is given for one redaction.
struct CorRedactionUpdate {
    PageContentMap page_contents;
    ReplacedStreamMap replaced_streams;
    ObjectTextMap modified_objects;
    NewStreamMap new_streams;
    // Why the update cannot be written (no object number is left for a Form's copy), the rest
    // then empty; empty when it can.
    std::string failure;
};

// The update for the pages' results (by page index, each redacted with Form instances).
CorRedactionUpdate compose_redaction_update(CorPdfDocument& document, std::map<int32_t, CorPageRedaction>&& pages);

}  // namespace CorExtract
