// Opening real-world files: the cross-reference chain, the repair scan that stands in for it
// on damaged files, and loading every object. Files come from scripts/fetch_bench_pdfs.sh
// (or the folder named by CORVANE_BENCH_PDFS).
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "core/stream_filters.h"
#include "core/xref.h"

namespace {

using namespace CorExtract;

// Each iteration opens the file anew; the rate counts file bytes, iterations times the size on
// disk.
void open_document(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto document = open_document_from_path(path);
        // Reading page_objects keeps the whole open from being dropped as unused.
        benchmark::DoNotOptimize(document->page_objects.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

void open_and_load_every_object(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        auto document = open_document_from_path(path);
        std::vector<int32_t> numbers;
        // Numbers come from both maps as they are, so a number present in both is loaded twice.
        for (const auto& entry : document->xref) numbers.push_back(entry.first);
        for (const auto& entry : document->compressed_objects) numbers.push_back(entry.first);
        size_t decoded = 0;
        for (int32_t number : numbers) {
            auto object = load_object_shared(*document, number);
            // Only objects with a stream are decoded; the summed sizes feed DoNotOptimize so
            // decoding stays timed.
            if (object->has_stream) decoded += decode_stream(object->stream, object->dict_text, document.get()).size();
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
}

void repair_scan(benchmark::State& state, const std::string& path) {
    // The document is opened once outside the timed loop, so only the header scan is measured.
    auto document = open_document_from_path(path);
    for (auto _ : state) {
        CorXrefMap headers = scan_object_headers(*document);
        benchmark::DoNotOptimize(headers.size());
    }
    // The rate uses the document's data_size rather than the file size on disk.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document->data_size));
}

// The registration runs during static initialisation, three benchmarks per file, before the
// benchmark runner starts; a missing or empty folder registers nothing.
const bool registered = [] {
    for (const std::string& path : CorBench::bench_pdfs()) {
        std::string name = std::filesystem::path(path).filename().string();
        benchmark::RegisterBenchmark(("open/" + name).c_str(), open_document, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("open_and_load_all/" + name).c_str(), open_and_load_every_object, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("repair_scan/" + name).c_str(), repair_scan, path)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
