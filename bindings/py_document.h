// The native object behind the Python class Document: one opened engine document, plus what the
// features that reopen the file need (its path, or a private copy of its bytes).
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/document.h"

namespace CorExtract {

struct PyCorDocument {
    std::string path;  // as received; "<memory>" when opened from bytes
    std::shared_ptr<CorPdfDocument> doc;
    std::vector<char> data;  // a private copy of the file when opened from bytes

    explicit PyCorDocument(const pybind11::bytes& bytes);
    explicit PyCorDocument(const std::string& file_path);

    int32_t page_count() const;
    bool is_encrypted() const;
    void clear_page_cache();
    std::array<float, 4> page_rect(int32_t page_index) const;
    pybind11::dict get_page_font_basenames(int32_t page_index) const;
};

// Throws std::runtime_error("page_index out of range") unless 0 <= page_index < page count.
void check_page_index(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index);

}  // namespace CorExtract
