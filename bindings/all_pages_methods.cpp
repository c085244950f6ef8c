/*
 * Computes every page's plain text or JSON on worker threads and returns it as one Python string.
 * The extract functions pass run_page_pool a worker function; the pool makes one result slot per
 * page and one shared atomic page counter, and each worker claims pages from that counter and
 * writes only its own pages' slots. The Python-facing getters release the GIL for the extraction
 * and hold it again only to join the slots, which stay in page order whichever thread finished
 * first.
 */
#include "bindings/all_pages_methods.h"

#include <algorithm>

#include "bindings/page_text_methods.h"
#include "bindings/python_strings.h"
#include "content/page_extraction.h"
#include "content/page_json.h"
#include "core/document_open.h"
#include "platform/worker_pool.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

using PageWork = void (*)(PageWorkerTask);

// Runs `work` on every page with the call's workers; results[p] is page p's text.
std::vector<std::string> run_page_pool(const std::shared_ptr<CorPdfDocument>& document, bool include_chars, bool sort,
                                       PageWork work) {
    // A negative count gets zero slots, so no worker stores anything.
    const int32_t pages = static_cast<int32_t>(count_pages(*document));
    std::vector<std::string> results(static_cast<size_t>(std::max(pages, 0)));
    std::atomic<int32_t> next_page{0};
    // The failure callback sets the counter to the page count, so the next fetch_add of every
    // worker returns at least page_count and its loop ends.
    CorPlatform::run_workers(
        CorPlatform::worker_count(pages),
        [&]() { work(PageWorkerTask{document, pages, include_chars, sort, results, next_page}); },
        // A failing page fails the call: no further pages are handed out.
        [&]() { next_page.store(pages); });
    return results;
}

}  // namespace

void run_all_text_worker(PageWorkerTask task) {
    for (;;) {
        // fetch_add gives each page number to exactly one worker; with 3 pages and 2 workers, 0, 1
        // and 2 are pages and the two later values, 3 and 4, end both loops.
        int32_t page = task.next_page.fetch_add(1);
        if (page >= task.page_count) break;
        task.results[static_cast<size_t>(page)] = extract_page_plain_text(task.doc, page, false);
    }
}

void run_all_json_worker(PageWorkerTask task) {
    for (;;) {
        int32_t page = task.next_page.fetch_add(1);
        if (page >= task.page_count) break;
        CorPageLayout layout = extract_page_layout(task.doc, page);
        task.results[static_cast<size_t>(page)] = page_json_text(layout, page, task.include_chars, task.sort);
    }
}

std::vector<std::string> extract_all_pages_text(PyCorDocument& self) {
    // The local shared_ptr holds its own reference to the document for the workers while the GIL
    // is released.
    std::shared_ptr<CorPdfDocument> document = self.doc;
    return run_page_pool(document, false, false, run_all_text_worker);
}

std::vector<std::string> extract_all_pages_json(PyCorDocument& self, bool include_chars, bool sort) {
    std::shared_ptr<CorPdfDocument> document = self.doc;
    return run_page_pool(document, include_chars, sort, run_all_json_worker);
}

py::str get_all_text(PyCorDocument& self) {
    std::vector<std::string> pages;
    {
        // Only the extraction runs without the GIL; the join below builds a Python string and so
        // runs after the GIL is held again.
        py::gil_scoped_release release;
        pages = extract_all_pages_text(self);
    }
    // Plain texts are separated by form feeds, while JSON pages become one array with commas
    // between them.
    return join_utf8_to_python(pages, "", "\f", "", CorPlatform::worker_count(static_cast<int64_t>(pages.size())));
}

py::str get_all_dicts_json(PyCorDocument& self, bool include_chars, bool sort) {
    std::vector<std::string> pages;
    {
        py::gil_scoped_release release;
        pages = extract_all_pages_json(self, include_chars, sort);
    }
    return join_utf8_to_python(pages, "[", ",", "]", CorPlatform::worker_count(static_cast<int64_t>(pages.size())));
}

}  // namespace CorExtract
