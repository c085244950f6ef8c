#include "bindings/all_pages_pool.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "bindings/page_text_methods.h"
#include "bindings/python_strings.h"
#include "content/page_extraction.h"
#include "content/page_json.h"
#include "core/document_open.h"
#include "platform/processors.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

// Workers when the standard library cannot tell the hardware concurrency.
constexpr int32_t kFallbackWorkers = 4;

// The first failure of any worker; the call rethrows it once every worker is joined, so a
// failing page ends the call with an exception instead of ending the process.
struct PoolFailure {
    std::mutex mutex;  // guards error
    std::exception_ptr error;
    std::atomic<bool> failed{false};

    void record(std::exception_ptr caught) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::move(caught);
        failed.store(true);
    }
};

using PageWork = void (*)(PageWorkerTask);

// Runs `work` on every page with a pool of workers; results[p] is page p's text.
std::vector<std::string> run_page_pool(const std::shared_ptr<CorPdfDocument>& document, bool include_chars, bool sort,
                                       PageWork work) {
    const int32_t pages = static_cast<int32_t>(count_pages(*document));
    std::vector<std::string> results(static_cast<size_t>(std::max(pages, 0)));
    std::atomic<int32_t> next_page{0};
    PoolFailure failure;
    std::vector<std::thread> threads;
    const int32_t workers = worker_count(pages);
    threads.reserve(static_cast<size_t>(std::max(workers, 0)));

    auto worker_body = [&](PageWorkerTask task) {
        try {
            work(std::move(task));
        } catch (...) {
            failure.record(std::current_exception());
            // Stop handing out pages: the call fails anyway.
            next_page.store(pages);
        }
    };
    try {
        for (int32_t i = 0; i < workers; ++i) {
            threads.emplace_back(worker_body,
                                 PageWorkerTask{document, pages, include_chars, sort, results, next_page});
        }
    } catch (...) {
        // A thread that could not start: the running ones share this call's slots and counter,
        // so they are finished before the error leaves.
        failure.record(std::current_exception());
        next_page.store(pages);
    }
    for (std::thread& thread : threads) thread.join();
    if (failure.error) std::rethrow_exception(failure.error);
    return results;
}

}  // namespace

int32_t worker_count(int64_t items) {
    // The processors the process may use rather than all the machine has: under an affinity
    // mask of one core, eight workers only take turns, and each of them would compute the first
    // pages' fonts again before another had stored them.
    int64_t threads = CorPlatform::usable_processor_count();
    if (threads < 1) threads = kFallbackWorkers;
    return static_cast<int32_t>(std::max<int64_t>(0, std::min(threads, items)));
}

void run_all_text_worker(PageWorkerTask task) {
    for (;;) {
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
        py::gil_scoped_release release;
        pages = extract_all_pages_text(self);
    }
    return join_utf8_to_python(pages, "", "\f", "", worker_count(static_cast<int64_t>(pages.size())));
}

py::str get_all_dicts_json(PyCorDocument& self, bool include_chars, bool sort) {
    std::vector<std::string> pages;
    {
        py::gil_scoped_release release;
        pages = extract_all_pages_json(self, include_chars, sort);
    }
    return join_utf8_to_python(pages, "[", ",", "]", worker_count(static_cast<int64_t>(pages.size())));
}

}  // namespace CorExtract
