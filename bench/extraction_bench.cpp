// Whole-document text extraction (the layout of every page, one thread) of real-world files.
// "cold" opens the document in every iteration, so it pays for loading every font and Form
// once; "warm" reuses one opened document whose caches are filled. Their ratio is the share of
// resource loading in extraction. Files come from scripts/fetch_bench_pdfs.sh (or the folder
// named by CORVANE_BENCH_PDFS).
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/page_extraction.h"
#include "core/document_open.h"

namespace {

using namespace CorExtract;

// Extracts every page; returns the number of characters.
int64_t extract_every_page(const std::shared_ptr<CorPdfDocument>& document) {
    int64_t characters = 0;
    const int64_t pages = count_pages(*document);
    for (int64_t i = 0; i < pages; ++i) {
        const CorPageLayout layout = extract_page_layout(document, static_cast<int32_t>(i));
        for (const CorTextBlock& block : layout.blocks) {
            for (const CorTextLine& line : block.lines) characters += static_cast<int64_t>(line.chars.size());
        }
    }
    return characters;
}

void report(benchmark::State& state, const std::shared_ptr<CorPdfDocument>& document, int64_t characters) {
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pages/s"] = benchmark::Counter(iterations * static_cast<double>(count_pages(*document)),
                                                   benchmark::Counter::kIsRate);
    state.counters["chars/s"] =
        benchmark::Counter(iterations * static_cast<double>(characters), benchmark::Counter::kIsRate);
}

void extract_cold(benchmark::State& state, const std::string& path) {
    std::shared_ptr<CorPdfDocument> document;
    int64_t characters = 0;
    for (auto _ : state) {
        document = open_document_from_path(path);
        characters = extract_every_page(document);
        benchmark::DoNotOptimize(characters);
    }
    if (document) report(state, document, characters);
}

void extract_warm(benchmark::State& state, const std::string& path) {
    auto document = open_document_from_path(path);
    int64_t characters = extract_every_page(document);  // fills the caches
    for (auto _ : state) {
        characters = extract_every_page(document);
        benchmark::DoNotOptimize(characters);
    }
    report(state, document, characters);
}

const bool registered = [] {
    for (const std::string& path : CorBench::bench_pdfs()) {
        std::string name = std::filesystem::path(path).filename().string();
        benchmark::RegisterBenchmark(("extract_all_pages_cold/" + name).c_str(), extract_cold, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("extract_all_pages_warm/" + name).c_str(), extract_warm, path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
