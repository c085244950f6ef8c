// The single-page text methods of Document and the converters from a page layout to what Python
// receives: plain text, the dict and rawdict trees, the block list and the page JSON.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bindings/py_document.h"
#include "content/page_layout.h"

namespace CorExtract {

// Plain text of one page (type-0 blocks; a joined line's final U+002D left out). Runs without
// touching Python, so callers may hold no Python lock.
std::string extract_page_plain_text(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index, bool sort);

// Python objects; call with the Python lock held (build_page_dict: bindings/page_dict.h).
pybind11::list build_block_list(const CorPageLayout& layout, bool sort);

// Bodies of the bound methods.
pybind11::str get_text_plain(PyCorDocument& self, int32_t page_index, bool sort);
pybind11::object get_dict(PyCorDocument& self, int32_t page_index, bool sort);
pybind11::object get_rawdict(PyCorDocument& self, int32_t page_index, bool sort);
pybind11::object get_blocks(PyCorDocument& self, int32_t page_index, bool sort);
pybind11::str extract_text(PyCorDocument& self, int32_t page_index);
pybind11::str get_json(PyCorDocument& self, int32_t page_index, bool include_chars, bool sort);

// A Python str of the engine's UTF-8 output, through python_text.
pybind11::str utf8_to_python(const std::string& text);

}  // namespace CorExtract
