// The body of Document.insert_text_to_pages_json.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "bindings/py_document.h"

namespace CorExtract {

// Parses the request (errors become RuntimeError "JSON parse error: ..."), runs the insertion
// without the Python lock, and returns the updated PDF re-saved as a complete file, the
// engine's own update when that re-save fails, or the input PDF when nothing was inserted.
pybind11::bytes handle_insert_text_request(PyCorDocument& self, const std::string& json_str,
                                           const std::string& fonts_dir);

}  // namespace CorExtract
