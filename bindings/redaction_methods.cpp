#include "bindings/redaction_methods.h"

#include <exception>
#include <set>
#include <stdexcept>
#include <thread>

#include "bindings/all_pages_pool.h"
#include "content/page_geometry.h"
#include "core/page_boxes.h"
#include "edit/redact/page_redaction.h"
#include "edit/redact/property_lists.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

constexpr const char* kBytesWriterFailed = "save_multiple_pages_content_incremental_to_bytes failed";
constexpr const char* kFileWriterFailed = "save_multiple_pages_content_incremental failed";

// The first failure of any worker; the call rethrows it once every worker is joined, so a
// failure inside a worker ends the call with an exception instead of ending the process.
struct WorkerFailure {
    std::mutex mutex;  // guards error
    std::exception_ptr error;

    void record(std::exception_ptr caught) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!error) error = std::move(caught);
    }
};

// Runs body(worker) on `workers` threads started one after another and joined in that order.
// A thread that cannot start, or a body that throws, is rethrown after every started thread
// has been joined; `stop` is called first so the others stop taking work.
template <typename Body, typename Stop>
void run_workers(int32_t workers, Body body, Stop stop) {
    WorkerFailure failure;
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(std::max(workers, 0)));
    auto guarded = [&]() {
        try {
            body();
        } catch (...) {
            failure.record(std::current_exception());
            stop();
        }
    };
    try {
        for (int32_t i = 0; i < workers; ++i) threads.emplace_back(guarded);
    } catch (...) {
        failure.record(std::current_exception());
        stop();
    }
    for (std::thread& thread : threads) thread.join();
    if (failure.error) std::rethrow_exception(failure.error);
}

std::vector<CorRect> to_rects(const std::vector<std::array<float, 4>>& rects) {
    std::vector<CorRect> converted;
    converted.reserve(rects.size());
    for (const auto& rect : rects) converted.push_back(CorRect{rect[0], rect[1], rect[2], rect[3]});
    return converted;
}

// Redacting one page, the same in the workers and in redact_rects.
void redact_one_page(CorPdfDocument& document, int32_t page_index, const std::vector<std::array<float, 4>>& rects,
                     CorFormContentCache& form_contents, CorPageRedaction& out) {
    const CorPageBoxes boxes = read_page_boxes(document, page_index);
    const CorMatrix matrix = compute_page_matrix(boxes);
    const std::vector<CorRect> converted = to_rects(rects);
    redact_page_content(document, page_index, converted, &matrix, form_contents, out);
}

// What a redaction adds to the file besides the pages' new contents.
struct RedactionObjects {
    ReplacedStreamMap replaced_streams;
    ObjectTextMap modified_objects;
};

// Every Form that the pages draw, rewritten once without what any of their drawings removed (on
// a pool when there are several), and the property lists that lose their replacement text.
RedactionObjects finish_redaction(CorPdfDocument& document, const CorFormRedactions& forms,
                                  CorPropertyListUse properties) {
    std::vector<const CorFormRedaction*> records;
    for (const auto& [number, form] : forms) {
        if (number > 0 && form.content) records.push_back(&form);
    }
    std::vector<std::vector<uint8_t>> results(records.size());
    std::vector<CorPropertyListUse> uses(records.size());
    std::atomic<int64_t> next{0};
    const int64_t count = static_cast<int64_t>(records.size());
    run_workers(
        worker_count(count),
        [&]() {
            for (int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                const size_t index = static_cast<size_t>(i);
                results[index] = rewrite_redacted_form(*records[index], forms, &document, &uses[index]);
            }
        },
        [&]() { next.store(count); });
    RedactionObjects objects;
    for (size_t i = 0; i < records.size(); ++i) {
        objects.replaced_streams[records[i]->object_number] = std::move(results[i]);
        properties.merge(uses[i]);
    }
    // A list that some sequence kept whole keeps its replacement text; sequences that lost a glyph
    // name it inline without that text.
    std::set<CorPropertyListPlace> stripped;
    for (const CorPropertyListPlace& place : properties.stripped) {
        if (!properties.kept.contains(place)) stripped.insert(place);
    }
    strip_property_lists(document, stripped, objects.modified_objects, objects.replaced_streams);
    return objects;
}

// The pages' contents and the rewritten Forms of one call; throws when a page cannot be redacted.
void redact_all_pages(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages,
                      PageContentMap& page_contents, RedactionObjects& objects) {
    if (document->encrypted) throw std::runtime_error("Cannot redact an encrypted PDF");
    std::vector<PageRedactionJob> jobs;
    jobs.reserve(pages.size());
    for (const auto& [page_index, rects] : pages) jobs.push_back({page_index, rects});

    std::atomic<int64_t> next_job{0};
    std::mutex results_mutex;
    std::map<int32_t, CorFormRedactions> page_forms;
    std::map<int32_t, std::string> page_failures;
    CorPropertyListUse properties;
    std::map<int32_t, CorPendingSequences> page_pending;
    CorFormContentCache form_contents;
    const int64_t job_count = static_cast<int64_t>(jobs.size());
    run_workers(
        worker_count(job_count),
        [&]() {
            run_redaction_worker(RedactionWorkerTask{document, next_job, jobs, results_mutex, page_contents, page_forms,
                                                     page_failures, properties, page_pending, form_contents});
        },
        [&]() { next_job.store(job_count); });

    // The lowest failing page is reported, whichever worker met it first.
    if (!page_failures.empty()) throw std::runtime_error("Cannot redact " + page_failures.begin()->second);

    // Pages in ascending order: a Form's maps come from its first drawing on the lowest page.
    CorFormRedactions forms;
    for (auto& entry : page_forms) merge_form_redactions(forms, std::move(entry.second));
    normalize_form_redactions(forms);
    for (auto& [page_index, pending] : page_pending) {
        settle_pending_sequences(page_contents[page_index], pending, forms, properties);
    }
    objects = finish_redaction(*document, forms, std::move(properties));
}

// Paths reach the operating system as C strings: an embedded NUL would name another file.
void reject_embedded_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
}

std::string with_detail(const char* text, const std::string& detail) {
    return detail.empty() ? std::string(text) : std::string(text) + ": " + detail;
}

}  // namespace

void run_redaction_worker(RedactionWorkerTask task) {
    const int64_t count = static_cast<int64_t>(task.jobs.size());
    for (int64_t j = task.next_job.fetch_add(1); j < count; j = task.next_job.fetch_add(1)) {
        const PageRedactionJob& job = task.jobs[static_cast<size_t>(j)];
        CorPageRedaction page;
        redact_one_page(*task.doc, job.page_index, job.rects, task.form_contents, page);
        std::lock_guard<std::mutex> lock(task.results_mutex);
        if (!page.failure.empty()) {
            task.page_failures[job.page_index] = std::move(page.failure);
            continue;
        }
        task.page_contents[job.page_index] = std::move(page.content);
        task.page_forms[job.page_index] = std::move(page.forms);
        task.properties.merge(page.properties);
        if (!page.pending.sequences.empty()) task.page_pending[job.page_index] = std::move(page.pending);
    }
}

std::vector<uint8_t> redact_pages_to_bytes(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages) {
    PageContentMap page_contents;
    RedactionObjects objects;
    redact_all_pages(document, pages, page_contents, objects);
    std::vector<uint8_t> out;
    std::string failure;
    save_multiple_pages_content_incremental_to_bytes(*document, out, page_contents, objects.replaced_streams, &failure,
                                                     &objects.modified_objects);
    if (out.empty()) throw std::runtime_error(with_detail(kBytesWriterFailed, failure));
    return out;
}

void redact_pages_to_file(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages,
                          const std::string& output_pdf) {
    PageContentMap page_contents;
    RedactionObjects objects;
    redact_all_pages(document, pages, page_contents, objects);
    std::string failure;
    if (!save_multiple_pages_content_incremental(*document, page_contents, output_pdf, objects.replaced_streams, &failure,
                                                 &objects.modified_objects)) {
        throw std::runtime_error(with_detail(kFileWriterFailed, failure));
    }
}

py::bytes redact_pages_bytes(PyCorDocument& self, const PageRectsMap& page_rects_map, float /*min_overlap_ratio*/) {
    std::shared_ptr<CorPdfDocument> document = self.doc;
    std::vector<uint8_t> out;
    {
        py::gil_scoped_release release;
        out = redact_pages_to_bytes(document, page_rects_map);
    }
    return py::bytes(reinterpret_cast<const char*>(out.data()), out.size());
}

py::dict redact_pages(PyCorDocument& self, const std::string& output_pdf, const PageRectsMap& page_rects_map,
                      float /*min_overlap_ratio*/) {
    reject_embedded_nul(output_pdf);
    std::shared_ptr<CorPdfDocument> document = self.doc;
    {
        py::gil_scoped_release release;
        redact_pages_to_file(document, page_rects_map, output_pdf);
    }
    return py::dict();
}

py::dict redact_rects(PyCorDocument& self, const std::string& output_pdf, int32_t page_index,
                      const std::vector<std::array<float, 4>>& rects, float /*min_overlap_ratio*/) {
    reject_embedded_nul(output_pdf);
    check_page_index(self.doc, page_index);
    if (self.doc->encrypted) throw std::runtime_error("Cannot redact an encrypted PDF");
    CorFormContentCache form_contents;
    CorPageRedaction page;
    redact_one_page(*self.doc, page_index, rects, form_contents, page);
    if (!page.failure.empty()) throw std::runtime_error("Cannot redact " + page.failure);
    settle_pending_sequences(page.content, page.pending, page.forms, page.properties);
    const RedactionObjects objects = finish_redaction(*self.doc, page.forms, std::move(page.properties));
    PageContentMap page_contents;
    page_contents[page_index] = std::move(page.content);
    std::string failure;
    if (!save_multiple_pages_content_incremental(*self.doc, page_contents, output_pdf, objects.replaced_streams, &failure,
                                                 &objects.modified_objects)) {
        throw std::runtime_error(with_detail(kFileWriterFailed, failure));
    }
    py::dict result;
    const int64_t count = static_cast<int64_t>(rects.size());
    result["scanned_objects"] = count;
    result["removed_text_objects"] = count;
    result["removed_annotations"] = 0;
    return result;
}

}  // namespace CorExtract
