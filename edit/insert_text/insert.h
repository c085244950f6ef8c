// Text insertion: lays out the items of a request with fonts from a font folder, embeds the
// fonts, draws each page's items into a new content stream and writes everything as one
// incremental update of the document.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/document.h"
#include "edit/insert_text/insert_request.h"

namespace CorExtract {

// The updated file (the input followed by one incremental update), or empty when nothing was
// written (no document, no pages in the request, no fonts). Throws std::runtime_error("page_index
// out of range") before anything else when the request names a page outside the document's
// pages, std::runtime_error naming the reason when those pages were read from loose content
// streams (no page object to draw on) and for an encrypted document, and std::runtime_error
// naming the page and item for an item whose text would be shrunk below kMinDrawnFontSize. Prints a timing summary to
// standard error on every call that writes. progress, when set, is called from the worker
// threads with (pages done, total); threads 0 means as many as platform/worker_pool.h's
// worker_count gives.
std::vector<uint8_t> insert_text_into_pages(CorPdfDocument* document, const CorInsertTextRequest& request,
                                            const std::string& fonts_dir,
                                            std::function<void(int32_t, int32_t)> progress, int32_t threads);

// The six capital letters of the subset-like tag of the font at `index` in table [bold][italic]:
// letter t is ('A' + (index + bold + italic + 7t) mod 26). `attempt` > 0 gives further tags for
// when that one is taken.
std::string make_font_tag(int64_t index, int bold, int italic, int64_t attempt);

// Every name that occurs in a dictionary text (without its slash, #xx escapes decoded).
void collect_dictionary_names(const std::string& dict_text, std::set<std::string>& names);

}  // namespace CorExtract
