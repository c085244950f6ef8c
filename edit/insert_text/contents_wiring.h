// Wires each page's new text stream into its /Contents: the old content is wrapped in a q/Q
// pair and the new stream is drawn after it. The new /Contents holds streams only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "content/content_end_state.h"
#include "core/document.h"
#include "edit/insert_text/insert_request.h"
#include "edit/write/new_object_numbers.h"

namespace CorExtract {

// States saved before a page's old content to take up the Q it has no q for: every reader keeps
// each saved state whole, so content that restores more often than this is refused.
inline constexpr size_t kMaxAbsorbedRestores = 4096;
// Marked-content sequences left open that the restore stream ends, each with an EMC: a Form that
// leaves some open, drawn again and again, can leave far more than its bytes, and content that
// leaves more open than this is refused rather than followed by megabytes of EMC.
inline constexpr size_t kMaxClosedMarkedContent = 65536;

// Page index -> how the page's old content ends, for the pages whose content does not end as it
// starts (see content/content_end_state.h).
using CorPageEndStates = std::map<int32_t, CorContentEndState>;

// Why the new text cannot be drawn after old content that ends so (see kMaxAbsorbedRestores and
// kMaxClosedMarkedContent); empty when it can.
std::string end_state_refusal(const CorContentEndState& state);
// The data of the stream drawn before the old content: one q, and one more for each Q it has no q
// for, so that those restore the states saved here and the old content draws as it did alone.
std::string save_stream_data(const CorContentEndState& state);
// The data of the stream drawn after the old content: the closing of the value it is cut off
// inside, then an ET for a text object it leaves open, an EMC for each marked-content sequence it
// (or a Form it draws) leaves open and a Q for each q it leaves open and one for the save stream,
// so that the new text is read as content, in a text object of its own, belongs to no sequence of
// the old content and is drawn in the page's own state.
std::string restore_stream_data(const CorContentEndState& state);

// The page's object text with its /Contents drawing, in order, the save stream q, the old
// content, the restore stream Q and the page stream m. The old content is the streams the old
// value names: a /Contents that refers to an array object is replaced by an inline array with
// that array's streams, so that pages sharing the array (or pages outside the call) keep their
// own content. What names no stream (null, a number, a reference to a dictionary or to a missing
// object, a generation above 65535) draws nothing in any reader and is left out; a /Contents
// that names no stream at all becomes the page stream m alone. A /Contents written twice becomes
// one entry wired from the last value, the one readers draw; one whose value does not end is left
// as it is.
std::string wire_page_contents(CorPdfDocument& document, std::mutex& document_mutex, const std::string& page_text,
                               int32_t q, int32_t restore, int32_t m);

// The document that text is inserted into, with the locks that the steps of a call share:
// `document_mutex` guards reading its objects, `objects_mutex` the objects the update modifies
// (page workers store theirs there).
struct CorInsertDocument {
    CorPdfDocument& document;
    std::mutex& document_mutex;
    std::mutex& objects_mutex;
};

// What drawing the pages made that the wiring writes: each page's new content (page index -> the
// data of its stream) and, for the pages listed, how their old content ends.
struct CorDrawnContents {
    const std::map<int32_t, std::vector<uint8_t>>& page_contents;
    const CorPageEndStates& end_states;
};

// The objects the wiring writes into and the numbers it writes them under: the page objects are
// rewired in `modified_objects` (where the page workers stored them); the save stream `first`, the
// restore stream first + 1 and the page streams first + 2, ... (ascending page index) go to
// `new_objects`, with the wrappers made for end states numbered from `numbers`.
struct CorWiredObjects {
    CorInsertObjectTexts& modified_objects;
    CorInsertObjectTexts& new_objects;
    int32_t first = 0;
    CorNewObjectNumbers& numbers;
};

// Adds the save stream, the restore stream and the page streams to the new objects, and rewires
// every page object of the drawn contents among the modified ones. A page listed in the end
// states is wrapped in save and restore streams made for its end state instead (pages whose
// wrappers are alike share them). Empty, or why no number is left for those streams.
std::string wire_inserted_contents(const CorInsertDocument& edited, const CorDrawnContents& drawn,
                                   const CorWiredObjects& written);

}  // namespace CorExtract
