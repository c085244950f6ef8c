#include "bindings/python_strings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "bindings/page_text_methods.h"
#include "content/utf8.h"
#include "platform/memory_hints.h"
#include "platform/worker_pool.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Width of one well-formed sequence from its lead byte: 2-byte leads C2 and C3 stay within
// Latin-1, other 2-byte and all 3-byte sequences need UCS-2, 4-byte sequences UCS-4.
CorStrWidth lead_width(uint8_t lead) {
    if (lead < 0x80) return CorStrWidth::ascii;
    if (lead < 0xC4) return CorStrWidth::latin1;
    if (lead < 0xF0) return CorStrWidth::ucs2;
    return CorStrWidth::ucs4;
}

// Decodes well-formed UTF-8 into `count` code units of type Unit (which must be wide enough
// for every character). Never writes more than `count` units.
template <typename Unit>
void decode_into(std::string_view text, Unit* out, size_t count) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t size = text.size();
    size_t at = 0;
    size_t written = 0;
    while (at < size && written < count) {
        // Runs of ASCII, eight bytes at a time (most of the text of a page JSON).
        while (at + 8 <= size && written + 8 <= count) {
            uint64_t word;
            std::memcpy(&word, bytes + at, 8);
            if (word & kHighBits) break;
            for (size_t i = 0; i < 8; ++i) out[written + i] = static_cast<Unit>(bytes[at + i]);
            at += 8;
            written += 8;
        }
        if (at >= size || written >= count) break;
        const uint8_t lead = bytes[at];
        uint32_t value = lead;
        if (lead < 0x80) {
            at += 1;
        } else if (lead < 0xE0 && at + 1 < size) {
            value = ((lead & 0x1Fu) << 6) | (bytes[at + 1] & 0x3Fu);
            at += 2;
        } else if (lead < 0xF0 && at + 2 < size) {
            value = ((lead & 0x0Fu) << 12) | ((bytes[at + 1] & 0x3Fu) << 6) | (bytes[at + 2] & 0x3Fu);
            at += 3;
        } else if (at + 3 < size) {
            value = ((lead & 0x07u) << 18) | ((bytes[at + 1] & 0x3Fu) << 12) | ((bytes[at + 2] & 0x3Fu) << 6) |
                    (bytes[at + 3] & 0x3Fu);
            at += 4;
        } else {
            break;
        }
        out[written++] = static_cast<Unit>(value);
    }
}

void copy_piece(std::string_view text, size_t code_points, void* data, int kind, size_t offset) {
    if (code_points == text.size()) {
        // Pure ASCII: bytes and code units are the same in every width but the wider kinds.
        if (kind == PyUnicode_1BYTE_KIND) {
            std::memcpy(static_cast<uint8_t*>(data) + offset, text.data(), text.size());
            return;
        }
    }
    switch (kind) {
        case PyUnicode_1BYTE_KIND:
            decode_into(text, static_cast<Py_UCS1*>(data) + offset, code_points);
            break;
        case PyUnicode_2BYTE_KIND:
            decode_into(text, static_cast<Py_UCS2*>(data) + offset, code_points);
            break;
        default:
            decode_into(text, static_cast<Py_UCS4*>(data) + offset, code_points);
            break;
    }
}

// Text below twice this many bytes is measured and copied on the calling thread alone.
constexpr size_t kMinBytesPerJoinWorker = 1 << 20;

// Runs body(i) for i in [0, count) on up to `workers` threads (the calling thread included).
template <typename Body>
void for_each_parallel(size_t count, int workers, Body&& body) {
    const size_t threads = std::min<size_t>(count, static_cast<size_t>(std::max(workers, 1)));
    std::atomic<size_t> next{0};
    CorPlatform::run_workers(
        static_cast<int32_t>(threads),
        [&] {
            for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
        },
        [&] { next.store(count); });
}

int unicode_kind(CorStrWidth width) {
    switch (width) {
        case CorStrWidth::ascii:
        case CorStrWidth::latin1:
            return PyUnicode_1BYTE_KIND;
        case CorStrWidth::ucs2:
            return PyUnicode_2BYTE_KIND;
        default:
            return PyUnicode_4BYTE_KIND;
    }
}

Py_UCS4 width_max_char(CorStrWidth width) {
    switch (width) {
        case CorStrWidth::ascii:
            return 0x7F;
        case CorStrWidth::latin1:
            return 0xFF;
        case CorStrWidth::ucs2:
            return 0xFFFF;
        default:
            return 0x10FFFF;
    }
}

// Sets the Python error `type` with the exception's message as valid text.
void set_python_error(PyObject* type, const std::exception& error) {
    const std::string text = sanitize_utf8(error.what());
    PyErr_SetString(type, text.c_str());
}

}  // namespace

py::str python_text(std::string_view text) {
    // Well-formed text (nearly always) is decoded once; only a failed decoding pays for the
    // replacement pass.
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) {
        PyErr_Clear();
        const std::string valid = sanitize_utf8(text);
        decoded = PyUnicode_DecodeUTF8(valid.data(), static_cast<Py_ssize_t>(valid.size()), "strict");
    }
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

void register_exception_texts() {
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending) std::rethrow_exception(pending);
        } catch (const py::error_already_set&) {
            throw;  // a Python error already: pybind11 restores it
        } catch (const py::builtin_exception&) {
            throw;  // pybind11's own exceptions carry the texts the bindings gave them
        } catch (const std::bad_alloc&) {
            throw;  // MemoryError, without a message
        } catch (const std::out_of_range& error) {
            set_python_error(PyExc_IndexError, error);
        } catch (const std::overflow_error& error) {
            set_python_error(PyExc_OverflowError, error);
        } catch (const std::invalid_argument& error) {
            set_python_error(PyExc_ValueError, error);
        } catch (const std::domain_error& error) {
            set_python_error(PyExc_ValueError, error);
        } catch (const std::length_error& error) {
            set_python_error(PyExc_ValueError, error);
        } catch (const std::range_error& error) {
            set_python_error(PyExc_ValueError, error);
        } catch (const std::exception& error) {
            set_python_error(PyExc_RuntimeError, error);
        }
    });
}

CorUtf8Measure measure_utf8(std::string_view text) {
    CorUtf8Measure result;
    const size_t size = text.size();
    size_t at = 0;
    size_t continuation = 0;
    while (at < size) {
        // Runs of ASCII, eight bytes at a time.
        while (at + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if (word & kHighBits) break;
            at += 8;
        }
        if (at >= size) break;
        const uint8_t lead = static_cast<uint8_t>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        size_t subpart = 0;
        const size_t length = utf8_sequence_length(text, at, subpart);
        if (length == 0) {
            result.valid = false;
            return result;
        }
        result.width = std::max(result.width, lead_width(lead));
        continuation += length - 1;
        at += length;
    }
    result.code_points = size - continuation;
    return result;
}

py::str join_utf8_to_python(const std::vector<std::string>& pieces, std::string_view open,
                            std::string_view separator, std::string_view close, int workers) {
    // Starting threads costs more than measuring and copying a few megabytes on this one.
    size_t bytes = 0;
    for (const std::string& piece : pieces) bytes += piece.size();
    if (bytes < kMinBytesPerJoinWorker * 2) workers = 1;
    std::vector<CorUtf8Measure> measures(pieces.size());
    {
        py::gil_scoped_release release;
        for_each_parallel(pieces.size(), workers, [&](size_t i) { measures[i] = measure_utf8(pieces[i]); });
    }
    size_t total = open.size() + close.size() + (pieces.empty() ? 0 : (pieces.size() - 1) * separator.size());
    CorStrWidth width = CorStrWidth::ascii;
    bool valid = true;
    for (const CorUtf8Measure& measure : measures) {
        valid = valid && measure.valid;
        total += measure.code_points;
        width = std::max(width, measure.width);
    }
    if (!valid) {
        std::string joined(open);
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) joined.append(separator);
            joined.append(pieces[i]);
        }
        joined.append(close);
        return python_text(joined);
    }

    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(total), width_max_char(width));
    if (made == nullptr) throw py::error_already_set();
    py::str result = py::reinterpret_steal<py::str>(made);
    void* data = PyUnicode_DATA(made);
    const int kind = unicode_kind(width);
    CorPlatform::advise_huge_pages(data, total * static_cast<size_t>(kind));

    // Where each piece starts, in code points; the ASCII open, separators and close in between.
    std::vector<size_t> offsets(pieces.size());
    size_t at = open.size();
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            copy_piece(separator, separator.size(), data, kind, at);
            at += separator.size();
        }
        offsets[i] = at;
        at += measures[i].code_points;
    }
    copy_piece(open, open.size(), data, kind, 0);
    copy_piece(close, close.size(), data, kind, at);
    {
        // The new str is not visible to any other thread until it is returned.
        py::gil_scoped_release release;
        for_each_parallel(pieces.size(), workers,
                          [&](size_t i) { copy_piece(pieces[i], measures[i].code_points, data, kind, offsets[i]); });
    }
    return result;
}

}  // namespace CorExtract
