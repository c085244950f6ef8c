#include "bindings/redaction_methods.h"

#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>

#include "content/page_geometry.h"
#include "core/document_open.h"
#include "core/page_boxes.h"
#include "edit/redact/page_redaction.h"
#include "edit/redact/redaction_update.h"
#include "platform/worker_pool.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

constexpr const char* kBytesWriterFailed = "save_multiple_pages_content_incremental_to_bytes failed";
constexpr const char* kFileWriterFailed = "save_multiple_pages_content_incremental failed";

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

std::string with_detail(const char* text, const std::string& detail) {
    return detail.empty() ? std::string(text) : std::string(text) + ": " + detail;
}

constexpr const char* kEncryptedInput = "Cannot redact an encrypted PDF";

// An encrypted input is refused before anything else is looked at: its pages may not even be
// found (a page tree inside an encrypted object stream reads as no page at all), and any other
// error would hide the reason.
void check_not_encrypted(const CorPdfDocument& document) {
    if (document.encrypted) throw std::runtime_error(kEncryptedInput);
}

// A call is refused before anything is read when its input is encrypted, and when it names no
// page of the document: an empty map, or one whose pages all lie outside the document (any page
// of a document without pages), would write nothing, so it fails with its reason after the
// writer's fixed text. Pages outside the document beside one inside are passed over.
void check_redaction_call(const CorPdfDocument& document, const PageRectsMap& pages, const char* writer_failed) {
    check_not_encrypted(document);
    if (pages.empty()) throw std::runtime_error(with_detail(writer_failed, "no page to redact"));
    const int64_t count = count_pages(document);
    for (const auto& entry : pages) {
        if (entry.first >= 0 && entry.first < count) return;
    }
    throw std::runtime_error(with_detail(writer_failed, "page_index out of range"));
}

// The rectangles of the call by page object: the occurrences of a page that the page tree lists
// more than once show one object, whose content one rewrite must take every rectangle from
// (two rewrites of one object would each keep what the other removed), so the rectangles of
// every occurrence go to its first. Rectangles are in the same space on each occurrence.
PageRectsMap rects_by_page_object(const CorPdfDocument& document, const PageRectsMap& pages) {
    const std::vector<int32_t> first = first_page_occurrences(document);
    PageRectsMap merged;
    for (const auto& [page_index, rects] : pages) {
        const bool listed = page_index >= 0 && static_cast<size_t>(page_index) < first.size();
        std::vector<std::array<float, 4>>& target = merged[listed ? first[static_cast<size_t>(page_index)] : page_index];
        target.insert(target.end(), rects.begin(), rects.end());
    }
    return merged;
}

// The update of one call (checked by check_redaction_call); throws when a page cannot be
// redacted.
CorRedactionUpdate redact_all_pages(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& requested) {
    const PageRectsMap pages = rects_by_page_object(*document, requested);
    std::vector<PageRedactionJob> jobs;
    jobs.reserve(pages.size());
    for (const auto& [page_index, rects] : pages) jobs.push_back({page_index, rects});

    std::atomic<int64_t> next_job{0};
    std::mutex results_mutex;
    std::map<int32_t, CorPageRedaction> results;
    std::map<int32_t, std::string> page_failures;
    CorFormContentCache form_contents;
    const int64_t job_count = static_cast<int64_t>(jobs.size());
    CorPlatform::run_workers(
        CorPlatform::worker_count(job_count),
        [&]() {
            run_redaction_worker(
                RedactionWorkerTask{document, next_job, jobs, results_mutex, results, page_failures, form_contents});
        },
        [&]() { next_job.store(job_count); });

    // The lowest failing page is reported, whichever worker met it first.
    if (!page_failures.empty()) throw std::runtime_error("Cannot redact " + page_failures.begin()->second);

    return compose_redaction_update(*document, std::move(results));
}

// An update that cannot be written (no object number left for a Form's copy) fails the call
// after the writer's fixed text, as the writer's own refusals do.
void check_update_composed(const CorRedactionUpdate& update, const char* writer_failed) {
    if (!update.failure.empty()) throw std::runtime_error(with_detail(writer_failed, update.failure));
}

// The update written over output_pdf; throws with the writer's or the system's reason.
void write_update_to_file(CorPdfDocument& document, const CorRedactionUpdate& update, const std::string& output_pdf) {
    std::string failure;
    const std::vector<uint8_t> bytes = write_redaction_update(document, update, &failure);
    if (bytes.empty() || !write_output_file(output_pdf, bytes, &failure)) {
        throw std::runtime_error(with_detail(kFileWriterFailed, failure));
    }
}

// A NaN or infinite coordinate would make every comparison with a glyph's box false (or
// true): a rectangle with one takes either nothing or the whole page. Such rectangles are
// refused before anything is read or written; reversed corners are fine (they are ordered).
void check_rects_finite(int32_t page_index, const std::vector<std::array<float, 4>>& rects) {
    for (size_t index = 0; index < rects.size(); ++index) {
        for (const float coordinate : rects[index]) {
            if (!std::isfinite(coordinate)) {
                throw py::value_error("rectangle " + std::to_string(index) + " of page " + std::to_string(page_index) +
                                      " has a non-finite coordinate");
            }
        }
    }
}

void check_rects_finite(const PageRectsMap& pages) {
    for (const auto& [page_index, rects] : pages) check_rects_finite(page_index, rects);
}

// Paths reach the operating system as C strings: an embedded NUL would name another file.
void reject_embedded_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in path");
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
        task.pages[job.page_index] = std::move(page);
    }
}

std::vector<uint8_t> redact_pages_to_bytes(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages) {
    check_redaction_call(*document, pages, kBytesWriterFailed);
    const CorRedactionUpdate update = redact_all_pages(document, pages);
    check_update_composed(update, kBytesWriterFailed);
    std::string failure;
    std::vector<uint8_t> out = write_redaction_update(*document, update, &failure);
    if (out.empty()) throw std::runtime_error(with_detail(kBytesWriterFailed, failure));
    return out;
}

void redact_pages_to_file(const std::shared_ptr<CorPdfDocument>& document, const PageRectsMap& pages,
                          const std::string& output_pdf) {
    check_redaction_call(*document, pages, kFileWriterFailed);
    const CorRedactionUpdate update = redact_all_pages(document, pages);
    check_update_composed(update, kFileWriterFailed);
    write_update_to_file(*document, update, output_pdf);
}

py::bytes redact_pages_bytes(PyCorDocument& self, const PageRectsMap& page_rects_map, float /*min_overlap_ratio*/) {
    check_rects_finite(page_rects_map);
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
    check_rects_finite(page_rects_map);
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
    check_not_encrypted(*self.doc);
    check_page_index(self.doc, page_index);
    check_rects_finite(page_index, rects);
    CorFormContentCache form_contents;
    CorPageRedaction page;
    redact_one_page(*self.doc, page_index, rects, form_contents, page);
    if (!page.failure.empty()) throw std::runtime_error("Cannot redact " + page.failure);
    const auto scanned = static_cast<int64_t>(page.scanned_text_objects);
    const auto losing = static_cast<int64_t>(page.text_objects_losing_glyphs);
    std::map<int32_t, CorPageRedaction> results;
    results[page_index] = std::move(page);
    const CorRedactionUpdate update = compose_redaction_update(*self.doc, std::move(results));
    check_update_composed(update, kFileWriterFailed);
    write_update_to_file(*self.doc, update, output_pdf);
    // What was read and what lost glyphs, in text objects; annotations are never touched.
    py::dict result;
    result["scanned_objects"] = scanned;
    result["removed_text_objects"] = losing;
    result["removed_annotations"] = 0;
    return result;
}

}  // namespace CorExtract
