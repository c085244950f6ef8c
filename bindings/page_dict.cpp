#include "bindings/page_dict.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/python_strings.h"
#include "content/page_geometry.h"
#include "content/utf8.h"

namespace py = pybind11;

namespace CorExtract {
namespace {

// Font names cached per page: a page rarely uses more; further fonts are made per span.
constexpr size_t kFontNameCacheSize = 16;

// The dict keys as interned str objects, made once (with the Python lock held) and kept for the
// life of the process, as CPython keeps its own interned strings.
struct DictKeys {
    PyObject* page_num;
    PyObject* width;
    PyObject* height;
    PyObject* blocks;
    PyObject* type;
    PyObject* bbox;
    PyObject* lines;
    PyObject* wmode;
    PyObject* dir;
    PyObject* spans;
    PyObject* text;
    PyObject* origin;
    PyObject* font;
    PyObject* size;
    PyObject* ascender;
    PyObject* descender;
    PyObject* color;
    PyObject* flags;
    PyObject* chars;
    PyObject* c;
    PyObject* u;
    PyObject* bidi;
};

PyObject* intern_key(const char* name) {
    PyObject* key = PyUnicode_InternFromString(name);
    if (key == nullptr) throw py::error_already_set();
    return key;
}

const DictKeys& dict_keys() {
    static const DictKeys keys{intern_key("page_num"), intern_key("width"),    intern_key("height"),
                               intern_key("blocks"),   intern_key("type"),     intern_key("bbox"),
                               intern_key("lines"),    intern_key("wmode"),    intern_key("dir"),
                               intern_key("spans"),    intern_key("text"),     intern_key("origin"),
                               intern_key("font"),     intern_key("size"),     intern_key("ascender"),
                               intern_key("descender"), intern_key("color"),   intern_key("flags"),
                               intern_key("chars"),    intern_key("c"),        intern_key("u"),
                               intern_key("bidi")};
    return keys;
}

// Owns a new reference; a null one means the Python error is set.
py::object owned(PyObject* made) {
    if (made == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(made);
}

// Stores a new reference under `key`; the reference is released whether or not that works.
void set_new(PyObject* dict, PyObject* key, PyObject* made) {
    py::object value = owned(made);
    if (PyDict_SetItem(dict, key, value.ptr()) < 0) throw py::error_already_set();
}

PyObject* float_tuple(std::initializer_list<float> values) {
    PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(values.size()));
    if (tuple == nullptr) return nullptr;
    Py_ssize_t index = 0;
    for (float value : values) {
        PyObject* item = PyFloat_FromDouble(static_cast<double>(value));
        if (item == nullptr) {
            Py_DECREF(tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(tuple, index++, item);
    }
    return tuple;
}

PyObject* rect_tuple(const CorRect& rect) { return float_tuple({rect.x0, rect.y0, rect.x1, rect.y1}); }
PyObject* point_tuple(CorPoint point) { return float_tuple({point.x, point.y}); }

// The character a code point stands for in texts: U+2028 and U+2029 as a line feed, nothing
// for 0, U+FFFD for values that are not Unicode scalar values (as append_codepoint_utf8).
int32_t text_character(int32_t codepoint) {
    if (codepoint == 0x2028 || codepoint == 0x2029) return '\n';
    if (codepoint == 0) return 0;
    return to_unicode_scalar_value(codepoint);
}

// span_text as a str, written in place at the width of its widest character.
PyObject* span_text_str(const CorTextSpan& span) {
    Py_ssize_t length = 0;
    Py_UCS4 widest = 0;
    for (const CorTextChar& ch : span.chars) {
        const int32_t value = text_character(ch.codepoint);
        if (value == 0) continue;
        ++length;
        widest = std::max(widest, static_cast<Py_UCS4>(value));
    }
    PyObject* text = PyUnicode_New(length, widest);
    if (text == nullptr || length == 0) return text;
    const int kind = PyUnicode_KIND(text);
    void* data = PyUnicode_DATA(text);
    Py_ssize_t index = 0;
    for (const CorTextChar& ch : span.chars) {
        const int32_t value = text_character(ch.codepoint);
        if (value == 0) continue;
        PyUnicode_WRITE(kind, data, index++, static_cast<Py_UCS4>(value));
    }
    return text;
}

// codepoint_to_utf8 of one character as a str (U+2028 and U+2029 stay themselves).
PyObject* character_str(int32_t codepoint) {
    if (codepoint == 0) return PyUnicode_New(0, 0);
    return PyUnicode_FromOrdinal(static_cast<int>(to_unicode_scalar_value(codepoint)));
}

// A font resource name up to its first NUL, as valid text (ill-formed bytes become U+FFFD).
PyObject* font_name_str(std::string_view font) {
    return python_text(font.substr(0, font.find('\0'))).release().ptr();
}

// One str per font name of the page. Spans view their font names in the characters' shared
// strings, so the view's address identifies a name.
struct FontNameCache {
    std::vector<std::pair<std::string_view, py::object>> entries;

    PyObject* get(std::string_view font) {
        for (const auto& [name, text] : entries) {
            if (name.data() == font.data() && name.size() == font.size()) return text.inc_ref().ptr();
        }
        PyObject* made = font_name_str(font);
        if (made != nullptr && entries.size() < kFontNameCacheSize) {
            entries.emplace_back(font, py::reinterpret_borrow<py::object>(made));
        }
        return made;
    }
};

struct DictBuilder {
    const DictKeys& keys;
    const CorMatrix& matrix;
    bool raw;
    FontNameCache fonts;
};

PyObject* make_char_dict(const DictBuilder& builder, const CorTextChar& ch, const CorTextSpan& span,
                         PyObject* flags) {
    const DictKeys& keys = builder.keys;
    py::object item = owned(PyDict_New());
    PyObject* dict = item.ptr();
    set_new(dict, keys.c, character_str(ch.codepoint));
    set_new(dict, keys.u, PyLong_FromLong(ch.codepoint));
    set_new(dict, keys.origin, point_tuple(transform_point(ch.origin, builder.matrix)));
    set_new(dict, keys.bbox, rect_tuple(transform_rect_bounds(quad_bounds(ch.quad), builder.matrix)));
    set_new(dict, keys.bidi, PyLong_FromLong(ch.bidi));
    set_new(dict, keys.wmode, PyLong_FromLong(span.wmode));
    if (PyDict_SetItem(dict, keys.flags, flags) < 0) throw py::error_already_set();
    return item.release().ptr();
}

PyObject* make_span_dict(DictBuilder& builder, const CorTextSpan& span) {
    const DictKeys& keys = builder.keys;
    py::object item = owned(PyDict_New());
    PyObject* dict = item.ptr();
    const CorRect bbox = transform_rect_bounds(span.bbox, builder.matrix);
    set_new(dict, keys.text, span_text_str(span));
    set_new(dict, keys.bbox, rect_tuple(bbox));
    set_new(dict, keys.origin, span.chars.empty() ? float_tuple({bbox.x0, bbox.y0})
                                                   : point_tuple(transform_point(span.chars.front().origin,
                                                                                 builder.matrix)));
    set_new(dict, keys.font, builder.fonts.get(span.font));
    set_new(dict, keys.size, PyFloat_FromDouble(static_cast<double>(span.size)));
    set_new(dict, keys.ascender, PyFloat_FromDouble(static_cast<double>(span.ascender)));
    set_new(dict, keys.descender, PyFloat_FromDouble(static_cast<double>(span.descender)));
    set_new(dict, keys.color, PyLong_FromUnsignedLong(span.color));
    py::object flags = owned(PyLong_FromLong(span_flags(span)));
    if (PyDict_SetItem(dict, keys.flags, flags.ptr()) < 0) throw py::error_already_set();
    if (builder.raw) {
        py::object chars = owned(PyList_New(static_cast<Py_ssize_t>(span.chars.size())));
        Py_ssize_t index = 0;
        for (const CorTextChar& ch : span.chars) {
            PyList_SET_ITEM(chars.ptr(), index++, make_char_dict(builder, ch, span, flags.ptr()));
        }
        if (PyDict_SetItem(dict, keys.chars, chars.ptr()) < 0) throw py::error_already_set();
    }
    return item.release().ptr();
}

PyObject* make_line_dict(DictBuilder& builder, const CorTextLine& line) {
    const DictKeys& keys = builder.keys;
    py::object item = owned(PyDict_New());
    PyObject* dict = item.ptr();
    set_new(dict, keys.bbox, rect_tuple(transform_rect_bounds(line.bbox, builder.matrix)));
    set_new(dict, keys.wmode, PyLong_FromLong(line.wmode));
    set_new(dict, keys.dir, point_tuple(transform_direction(line.dir, builder.matrix)));
    const std::vector<CorTextSpan> spans = group_line_spans(line);
    py::object span_list = owned(PyList_New(static_cast<Py_ssize_t>(spans.size())));
    for (size_t i = 0; i < spans.size(); ++i) {
        PyList_SET_ITEM(span_list.ptr(), static_cast<Py_ssize_t>(i), make_span_dict(builder, spans[i]));
    }
    if (PyDict_SetItem(dict, keys.spans, span_list.ptr()) < 0) throw py::error_already_set();
    return item.release().ptr();
}

// Pauses the cyclic garbage collector while one page's tree is built: a rawdict tree is tens of
// thousands of new containers, each of which would count towards a collection that can find
// nothing to free (the tree holds no cycles and is reachable throughout). The collector's state
// is put back as it was, also when the build fails.
struct CollectorPause {
    int was_enabled = PyGC_Disable();
    CollectorPause() = default;
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;
    ~CollectorPause() {
        if (was_enabled) PyGC_Enable();
    }
};

}  // namespace

py::dict build_page_dict(const CorPageLayout& layout, int32_t page_index, bool raw, bool sort) {
    const DictKeys& keys = dict_keys();
    const CollectorPause collector_pause;
    const CorMatrix matrix = compute_page_matrix(layout.boxes);
    const CorRect page = transform_rect_bounds(visible_page_box(layout.boxes), matrix);
    const float width = page.x1 - page.x0;
    const float height = page.y1 - page.y0;

    py::dict result;
    PyObject* dict = result.ptr();
    set_new(dict, keys.page_num, PyLong_FromLong(page_index));
    set_new(dict, keys.width, PyFloat_FromDouble(width > 0 ? width : 0.0f));
    set_new(dict, keys.height, PyFloat_FromDouble(height > 0 ? height : 0.0f));

    std::vector<const CorTextBlock*> blocks;
    blocks.reserve(layout.blocks.size());
    for (const CorTextBlock& block : layout.blocks) blocks.push_back(&block);
    sort_blocks(blocks, sort ? CorSortOrder::bottom_then_left : CorSortOrder::layout, matrix);

    DictBuilder builder{keys, matrix, raw, {}};
    py::object block_list = owned(PyList_New(static_cast<Py_ssize_t>(blocks.size())));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CorTextBlock& block = *blocks[i];
        py::object item = owned(PyDict_New());
        set_new(item.ptr(), keys.type, PyLong_FromLong(block.type != 0 ? 1 : 0));
        set_new(item.ptr(), keys.bbox, rect_tuple(transform_rect_bounds(block.bbox, matrix)));
        py::object lines = owned(PyList_New(static_cast<Py_ssize_t>(block.lines.size())));
        for (size_t j = 0; j < block.lines.size(); ++j) {
            PyList_SET_ITEM(lines.ptr(), static_cast<Py_ssize_t>(j), make_line_dict(builder, block.lines[j]));
        }
        if (PyDict_SetItem(item.ptr(), keys.lines, lines.ptr()) < 0) throw py::error_already_set();
        PyList_SET_ITEM(block_list.ptr(), static_cast<Py_ssize_t>(i), item.release().ptr());
    }
    if (PyDict_SetItem(dict, keys.blocks, block_list.ptr()) < 0) throw py::error_already_set();
    return result;
}

}  // namespace CorExtract
