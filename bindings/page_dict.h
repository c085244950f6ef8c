// The dict tree of get_dict and get_rawdict made with CPython's own constructors: keys are
// interned once per process, tuples and lists are filled in place, span texts are written
// straight into str objects of the right width, and each font name becomes one str per page.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include "content/page_layout.h"

namespace CorExtract {

// Call with the Python lock held. When making a Python object fails, the Python error is
// raised as pybind11::error_already_set and every object made so far is released.
pybind11::dict build_page_dict(const CorPageLayout& layout, int32_t page_index, bool raw, bool sort);

}  // namespace CorExtract
