// The real-world PDFs the benchmarks read: every .pdf in the folder named by
// CORVANE_BENCH_PDFS, else build/bench-data/pdfs (filled by scripts/fetch_bench_pdfs.sh).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace CorBench {

inline std::vector<std::string> bench_pdfs() {
    const char* folder = std::getenv("CORVANE_BENCH_PDFS");
    std::filesystem::path root = folder ? folder : "build/bench-data/pdfs";
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace CorBench
