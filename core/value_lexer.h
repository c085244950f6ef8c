// PDF value lexer over raw bytes with a moving cursor: PDF whitespace (NUL included),
// comments, numbers, names, literal and hex strings, arrays and dictionaries (kept as text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf_whitespace.h"

namespace CorExtract {

struct CorByteSpan {
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};

enum CorPdfValueKind : int32_t {
    kValueNumber = 0,
    kValueName = 1,
    kValueString = 2,
    kValueArray = 3,
    kValueDictionary = 4,
};

struct CorPdfValue {
    int32_t kind = kValueName;
    double number = 0;
    std::string name;
    std::vector<uint8_t> string_bytes;
    std::vector<CorPdfValue> items;
    std::string dict_text;
    // For an array only (other kinds leave them as they were): the bytes it was read from ("["
    // to its end), and whether it held more items than `items` keeps (see kMaxValueArrayItems).
    // for_each_array_item reads every item.
    CorByteSpan array_text;
    bool items_cut = false;
};

// Arrays nested deeper than this are values that cannot be read.
inline constexpr int kMaxValueNestingDepth = 64;
// Items kept per array, so that an array, whose values take far more memory than their bytes,
// cannot multiply a large stream into gigabytes. Real content stays far below it: the longest
// TJ arrays hold some thousands of items. Further items are read past, and the array says so
// (items_cut): a reader that needs every item (the glyphs of a TJ) walks them with
// for_each_array_item, which holds one item at a time.
inline constexpr size_t kMaxValueArrayItems = size_t{1} << 17;

void skip_pdf_whitespace(CorByteSpan span, size_t& cursor);
// Reads one value into `out`, replacing what it held; the buffers `out` already holds are reused,
// so reading into the same value again allocates only when it outgrows them.
bool parse_value(CorByteSpan span, size_t& cursor, CorPdfValue& out);
// Steps over the value parse_value would read, building nothing: the cursor ends where
// parse_value leaves it, and the result is the one parse_value gives.
bool skip_value(CorByteSpan span, size_t& cursor);
std::vector<CorPdfValue> parse_array(CorByteSpan span, size_t& cursor);
// Reads the next item of an array whose "[" the cursor has passed, into `item`, as parse_value
// reads the items of an array at nesting `depth`: true with an item read; false at the array's
// "]" (taken) or at the span's end. Keywords and stray delimiters between items are dropped.
bool read_array_item(CorByteSpan span, size_t& cursor, int depth, CorPdfValue& item);

// Calls visit(item, index) for every item of an array value read by parse_value (not nested in
// another array) in order: from `items`, or, when the array held more than it keeps, by reading
// each again into `scratch` from the bytes it was read from (which must still be there). Memory
// stays that of one item, whatever the array's length.
template <typename Visit>
void for_each_array_item(const CorPdfValue& array, CorPdfValue& scratch, Visit&& visit) {
    if (!array.items_cut) {
        for (size_t index = 0; index < array.items.size(); ++index) visit(array.items[index], index);
        return;
    }
    size_t cursor = 1;  // past the "["
    for (size_t index = 0; read_array_item(array.array_text, cursor, 1, scratch); ++index) visit(scratch, index);
}

std::string read_dict_text(CorByteSpan span, size_t& cursor);
std::vector<uint8_t> parse_literal_string(CorByteSpan span, size_t& cursor);
std::vector<uint8_t> parse_hex_string(CorByteSpan span, size_t& cursor);
std::string get_string_value(std::string_view text, std::string_view key);

inline CorByteSpan make_byte_span(std::string_view text) {
    auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    return {begin, begin + text.size()};
}

}  // namespace CorExtract
