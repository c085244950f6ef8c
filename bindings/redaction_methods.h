// The redaction methods of Document: the rectangles of one or many pages redacted (many pages on
// a pool of worker threads started for the call), the update composed once all pages are done
// (see redaction_update.h), and the result written as an incremental update of the opened file, to bytes or to
// a file.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/py_document.h"
#include "edit/redact/content_decoding.h"
#include "edit/redact/page_redaction.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

// Page index -> rectangles x0, y0, x1, y1 in page view space (the space of page_rect).
using PageRectsMap = std::map<int32_t, std::vector<std::array<float, 4>>>;

struct PageRedactionJob {
    int32_t page_index = 0;
    std::vector<std::array<float, 4>> rects;
};

// What each worker receives; the references are the call's, shared by its workers.
struct RedactionWorkerTask {
    std::shared_ptr<CorPdfDocument> doc;
    std::atomic<int64_t>& next_job;
    const std::vector<PageRedactionJob>& jobs;
    std::mutex& results_mutex;  // guards the two results below
    std::map<int32_t, CorPageRedaction>& pages;     // by page index
    std::map<int32_t, std::string>& page_failures;  // by page index
    CorFormContentCache& form_contents;             // has its own lock
};

void run_redaction_worker(RedactionWorkerTask task);

// The update for the given pages, without touching Python. Throws std::runtime_error with the
// text Python is to see when a page cannot be redacted or the update cannot be written.
std::vector<uint8_t> redact_pages_to_bytes(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages);
void redact_pages_to_file(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages,
                          const std::string& output_pdf);

// Bodies of the bound methods.
pybind11::bytes redact_pages_bytes(PyCorDocument& self, const PageRectsMap& page_rects_map, float min_overlap_ratio);
pybind11::dict redact_pages(PyCorDocument& self, const std::string& output_pdf, const PageRectsMap& page_rects_map,
                            float min_overlap_ratio);
pybind11::dict redact_rects(PyCorDocument& self, const std::string& output_pdf, int32_t page_index,
                            const std::vector<std::array<float, 4>>& rects, float min_overlap_ratio);

}  // namespace CorExtract
