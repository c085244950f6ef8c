// The Python list behind Document.get_drawings.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace CorExtract {

// The drawings of page `page_index` of the file at `path`, or of `data` when it is not empty,
// one dict per record: "type", "scissor_clip" and, when present, "fill_color" /
// "stroke_color". Empty when the document or the page cannot be opened. Called with the Python
// lock held.
pybind11::list build_drawings_list(const std::string& path, std::string_view data, int32_t page_index);

}  // namespace CorExtract
