// Shared helpers of the tests: documents opened from text, from object bodies, and the process
// environment and files a test needs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/document_open.h"
#include "tests/support/pdf_builder.h"

namespace CorTest {

inline std::shared_ptr<CorExtract::CorPdfDocument> open_text(std::string_view text) {
    return CorExtract::open_document_from_bytes(to_bytes(text));
}

// Object bodies by number; a body starting with "stream:" is a stream object: its dictionary
// entries, then "|", then the data.
using ObjectBodies = std::map<int, std::string>;

// A document holding a catalog (1), an empty page tree (2) and the given objects.
inline std::shared_ptr<CorExtract::CorPdfDocument> open_objects(const ObjectBodies& objects) {
    PdfBuilder builder;
    builder.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    for (const auto& [number, body] : objects) {
        if (body.rfind("stream:", 0) == 0) {
            const size_t bar = body.find('|');
            builder.add_stream(number, body.substr(7, bar - 7), std::string_view(body).substr(bar + 1));
        } else {
            builder.add(number, body);
        }
    }
    return open_text(builder.build_classic("/Root 1 0 R"));
}

inline std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets (or, given null, clears) WINDIR for one test and puts the old value back afterwards.
struct ScopedWindir {
    std::optional<std::string> saved;
    explicit ScopedWindir(const char* value) {
        if (const char* old = std::getenv("WINDIR")) saved = old;
        if (value != nullptr) {
            setenv("WINDIR", value, 1);
        } else {
            unsetenv("WINDIR");
        }
    }
    ~ScopedWindir() {
        if (saved) {
            setenv("WINDIR", saved->c_str(), 1);
        } else {
            unsetenv("WINDIR");
        }
    }
    ScopedWindir(const ScopedWindir&) = delete;
    ScopedWindir& operator=(const ScopedWindir&) = delete;
};

// Makes `folder` the process's current directory for one test and goes back to the one before
// on every way out, so that tests run after it (in the same program) resolve relative paths as
// they were started to.
struct ScopedCurrentPath {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit ScopedCurrentPath(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~ScopedCurrentPath() {
        std::error_code ignored;
        std::filesystem::current_path(saved, ignored);
    }
    ScopedCurrentPath(const ScopedCurrentPath&) = delete;
    ScopedCurrentPath& operator=(const ScopedCurrentPath&) = delete;
};

}  // namespace CorTest
