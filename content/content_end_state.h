// What a page's content leaves open where it ends, for a writer that draws after it. Readers join
// a page's content streams into one content, so whatever a writer appends is read in the state the
// old content ends in: inside a string, an array, a dictionary or an inline image that never
// closes, the appended operators are read as part of that value and draw nothing; after more Q
// than q, a wrapping q is restored early and the appended text is drawn under the old content's
// last transformation; inside a marked-content sequence left open (optional content that the
// document switches off, /OC /oc1 BDC), the appended text belongs to it and is hidden with it,
// and readers carry the sequences that a Form leaves open into the content that drew it; inside
// a text object left open, the appended BT opens none, and MuPDF draws the old text object's
// glyphs when it ends, in the optional content in force then. The token reader is
// content/content_lexing.h, the one that extraction and redaction use, and inline images end
// where content/inline_images.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "content/color_spaces.h"
#include "content/content_resources.h"
#include "core/value_lexer.h"

namespace CorExtract {

// Values nested deeper than this at the end of the content are not closed (the content is refused
// by the writer instead): the value reader reads no deeper either.
inline constexpr size_t kMaxClosedValueDepth = kMaxValueNestingDepth;

struct CorContentEndState {
    // Q operators met while none of the content's own q was open: readers restore what was saved
    // before the content (a wrapping q), else nothing.
    size_t unmatched_restores = 0;
    // q operators still open at the end.
    size_t open_saves = 0;
    // Marked-content sequences (BDC, BMC) still open at the end, those that the Forms it draws
    // leave open included (MuPDF and poppler keep one marked-content stack for a page and the
    // Forms it draws, so an EMC after the Do closes what the Form left open): each needs an EMC.
    size_t open_marked = 0;
    // A text object (BT) still open at the end: it needs an ET, before any EMC, since MuPDF draws
    // the glyphs shown in a text object at its ET, in the optional content in force there (an EMC
    // first would show text that a layer switched off hides).
    bool open_text = false;
    // Bytes that end the value the content is cut off inside, so that what follows them is read as
    // content again; they draw nothing (the value is left as an operand, which the next operator
    // drops). Empty when the last token is complete. Starts with a line feed, which also ends a
    // comment and an escape left open.
    std::string closing;
    // Why the end of the content cannot be closed (it stops inside an inline image, whose data
    // would be drawn; or inside a value nested too deep); empty when it can.
    std::string unclosable;
};

// The colour spaces of the content's resources, which tell how long an inline image's data is
// (as extraction reads it); asked for at the first inline image only. Null: none known.
using CorNamedSpacesSource = std::function<const CorColorSpacesByName*()>;
// The resources of the content, their Forms loaded (content/form_xobjects.h), which tell what a
// Do draws; asked for only when the content has a Do. Null: none known (no Form is entered).
using CorContentResourcesSource = std::function<const CorContentResources*()>;

// The end state of decoded, joined content. With `resources`, the Forms its Do operators draw
// are entered as the content walk decides (content/content_walk.h), and the marked-content
// sequences they leave open count as the content's own.
CorContentEndState find_content_end_state(std::span<const uint8_t> content,
                                          const CorNamedSpacesSource& named_spaces = {},
                                          const CorContentResourcesSource& resources = {});

}  // namespace CorExtract
