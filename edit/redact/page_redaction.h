// Redaction of one page: the rectangles come in page view space (points, origin at the top left
// of the visible page, y down, rotation applied) and are brought into user space; the page's
// content is loaded (strictly: content that cannot be decoded fails the page), its fonts and
// Forms loaded, and the content rewritten. Nothing is written into the file here.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/document.h"
#include "core/object_text.h"
#include "edit/redact/content_decoding.h"
#include "edit/redact/form_instances.h"
#include "edit/redact/form_redaction.h"
#include "edit/redact/marked_content.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

// One page's result before the update is composed (see redaction_update.h).
struct CorPageRedaction {
    std::vector<uint8_t> content;  // the page's new content; empty when it has none
    // With Form instances: where the content names them, the instances (page-local indexes) and
    // the original Forms the content still draws.
    std::vector<CorInstanceSlot> slots;
    CorFormInstances instances;
    std::set<CorKeptDrawing> kept;
    // What the tiling patterns it paints lose (and, without Form instances, the Forms it draws).
    CorFormRedactions forms;
    CorPropertyListUse properties; // how its own content used named property lists
    // Its sequences that wait on what the Forms they draw lose over the whole call; settled
    // with settle_pending_sequences once every page is done.
    CorPendingSequences pending;
    std::string failure;           // not empty: the page cannot be redacted, and why
    // The text objects read against the rectangles, and those that lost a glyph (see
    // CorRedactionContext).
    size_t scanned_text_objects = 0;
    size_t text_objects_losing_glyphs = 0;
};

// The rectangles in the page's user space: through the inverse of the view matrix when one is
// given and invertible (the bounds of the mapped corners, so always ordered), else flipped
// against the top of the MediaBox.
std::vector<CorRect> rects_to_user_space(std::span<const CorRect> rects, const float media_box[4],
                                         const CorMatrix* view_matrix);

// Redacts one page; false with out.failure set when it cannot be redacted. A page index outside
// the document gives empty content. With instance_forms, each drawing of a Form that loses
// something gets an instance; without, each Form records what all its drawings lose.
bool redact_page_content(CorPdfDocument& document, int32_t page_index, std::span<const CorRect> rects,
                         const CorMatrix* view_matrix, CorFormContentCache& form_contents, CorPageRedaction& out,
                         bool instance_forms = true);

// Redacts one page on its own: `out` is its new content, and the Forms it draws are rewritten
// into replaced_streams (when given) without what any of their drawings removed. False, with `failure` (when given) saying why and `out`
// empty, when the page cannot be redacted.
bool redact_page(std::vector<uint8_t>& out, CorPdfDocument& document, int32_t page_index,
                 std::span<const CorRect> rects, ReplacedStreamMap* replaced_streams, const CorMatrix* view_matrix,
                 std::string* failure = nullptr);

}  // namespace CorExtract
