// The all-pages methods: every page's text or JSON computed on the worker threads of the call
// (platform/worker_pool.h), joined before it returns.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/py_document.h"

namespace CorExtract {

// What each worker receives: its own reference to the document, the options, and the call's
// result slots and page counter.
struct PageWorkerTask {
    std::shared_ptr<CorPdfDocument> doc;
    int32_t page_count = 0;
    bool include_chars = false;
    bool sort = false;
    std::vector<std::string>& results;
    std::atomic<int32_t>& next_page;
};

void run_all_text_worker(PageWorkerTask task);
void run_all_json_worker(PageWorkerTask task);

// Every page's JSON text, in page order; runs without touching Python. get_all_dicts_json
// makes one array of them.
std::vector<std::string> extract_all_pages_json(PyCorDocument& self, bool include_chars, bool sort);
// Every page's plain text, in page order; runs without touching Python. get_all_text joins them
// with form feeds.
std::vector<std::string> extract_all_pages_text(PyCorDocument& self);

pybind11::str get_all_text(PyCorDocument& self);
pybind11::str get_all_dicts_json(PyCorDocument& self, bool include_chars, bool sort);

}  // namespace CorExtract
