// Loading every font of a real document: each iteration opens the file anew and loads the
// resources (fonts, Forms, colour spaces) of every page, so every font is computed once, as on
// a document's first extraction. Files come from scripts/fetch_bench_pdfs.sh.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/bench_files.h"
#include "content/page_resources.h"
#include "core/document_open.h"

namespace {

using namespace CorExtract;

void load_every_font(benchmark::State& state, const std::string& path) {
    size_t fonts = 0;
    for (auto _ : state) {
        auto document = open_document_from_path(path);
        const int64_t pages = count_pages(*document);
        for (int64_t i = 0; i < pages; ++i) {
            CorContentResources resources;
            load_page_resources(*document, resources, static_cast<int32_t>(i));
        }
        fonts = document->font_to_unicode_cache.size();
    }
    state.counters["fonts"] = static_cast<double>(fonts);
}

const bool registered = [] {
    for (const std::string& path : CorBench::bench_pdfs()) {
        std::string name = std::filesystem::path(path).filename().string();
        benchmark::RegisterBenchmark(("load_every_font/" + name).c_str(), load_every_font, path)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
