// Wires each page's new text stream into its /Contents: the old content is wrapped in a q/Q
// pair and the new stream is drawn after it. The new /Contents holds streams only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/document.h"
#include "edit/insert_text/insert_request.h"

namespace CorExtract {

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

// Adds the save stream n, the restore stream n + 1 and the page streams n + 2, ... (ascending
// page index) to new_objects, and rewires every page object of page_contents in
// modified_objects.
void wire_inserted_contents(CorPdfDocument& document, const std::map<int32_t, std::vector<uint8_t>>& page_contents,
                            CorInsertObjectTexts& modified_objects, CorInsertObjectTexts& new_objects, int32_t n,
                            std::mutex& document_mutex, std::mutex& objects_mutex);

}  // namespace CorExtract
