// The Python list behind Document.get_drawings.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace CorExtract {

// The drawings of page `page_index` of `data` when it is not empty, else of the file at `path`,
// one dict per record: "type", "scissor_clip" and, when present, "fill_color" /
// "stroke_color"; an empty list for a page without paths. The document and page are opened as
// rendering opens them: when that fails, returns false with rendering's message in `error`
// ("page_index out of range", the load failures) and `document_pages` set to the pages the
// layer finds. Called with the Python lock held.
bool build_drawings_list(const std::string& path, std::string_view data, int32_t page_index, pybind11::list& out,
                         std::string& error, int32_t& document_pages);

}  // namespace CorExtract
