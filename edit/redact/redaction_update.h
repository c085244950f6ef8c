// Composing the update of a redaction once every page of the call is done: the Form instances
// of all pages merged (identical ones once), numbered and named, the original Forms that nothing
// draws any more overwritten, the resources of the content that names instances extended, the
// tiling patterns rewritten without what any of their paintings removed (as a copy that the
// redacted pages name, when a page outside the call paints the pattern too), and the named
// property lists that lost their replacement text stripped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// The document followed by the update; where the document's page tree counts its pages
// otherwise than this module reads them (a /Count past the pages it holds, which makes some
// readers find none), followed by a second update that restates the tree, so that every reader
// finds the pages the redaction kept. Empty, with `failure` saying why, when nothing can be
// written.
std::vector<uint8_t> write_redaction_update(CorPdfDocument& document, const CorRedactionUpdate& update,
                                            std::string* failure);

}  // namespace CorExtract
