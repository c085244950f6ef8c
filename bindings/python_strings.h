// Python str objects made straight from the engine's UTF-8 output. Large outputs (the JSON of
// every page) are measured page by page, then copied into one str of the right width in
// parallel, without the intermediate joined string and the serial decoding pass that
// PyUnicode_DecodeUTF8 would cost.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace CorExtract {

// The storage width that CPython gives a str of these characters: ASCII (1 byte, flagged),
// Latin-1 (1 byte), UCS-2 or UCS-4.
enum class CorStrWidth : int { ascii = 0, latin1 = 1, ucs2 = 2, ucs4 = 3 };

// What a UTF-8 piece holds: whether it is well formed, its number of code points and the width
// its widest character needs.
struct CorUtf8Measure {
    bool valid = true;
    size_t code_points = 0;
    CorStrWidth width = CorStrWidth::ascii;
};

CorUtf8Measure measure_utf8(std::string_view text);

// A str of text that may carry bytes from a file (font and filter names, object text, error
// details): every ill-formed UTF-8 sequence becomes U+FFFD, so that such text never makes Python
// raise UnicodeDecodeError in place of the result or the error meant. The one way such text
// reaches Python.
pybind11::str python_text(std::string_view text);

// Makes exceptions thrown out of the module's functions reach Python with their message passed
// through the same replacement: std::invalid_argument, domain_error, length_error and
// range_error as ValueError, out_of_range as IndexError, overflow_error as OverflowError and
// every other std::exception as RuntimeError (pybind11's own mapping, whose strict decoding
// of the message would otherwise raise UnicodeDecodeError). Called once at module import.
void register_exception_texts();

// A str of open + pieces joined by separator + close (the three of them ASCII). Pieces are
// measured and copied on up to `workers` threads with the Python lock released; call it with
// the lock held. A piece that is not well formed UTF-8 makes the whole text go through
// python_text.
pybind11::str join_utf8_to_python(const std::vector<std::string>& pieces, std::string_view open,
                                  std::string_view separator, std::string_view close, int workers);

}  // namespace CorExtract
