/*
 * Turns PDF text strings into code points: UTF-16 after a byte order mark in either byte order,
 * otherwise one byte per value with 0x80..0xFF looked up in the WinAnsiEncoding table. It also
 * decodes UTF-8 into code points, skipping malformed sequences, and finds an ActualText string in
 * the source text of a marked-content property dictionary. actual_text_from_operands tries
 * dictionary operands from the last one back; the first ActualText that decodes to something goes
 * through UTF-8 and back into code points.
 */
#include "content/text_strings.h"

#include <array>

#include "content/utf8.h"
#include "fonts/encodings.h"

namespace CorExtract {
namespace {

bool is_surrogate(int32_t value) { return value >= 0xD800 && value <= 0xDFFF; }
bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Code points of the bytes 0x80..0xFF of single-byte text strings, from the WinAnsiEncoding
// table (whose unassigned codes name the bullet). Built once per process; 0 where the table
// gives nothing.
const std::array<int32_t, 128>& single_byte_table() {
    // A function-local static, so the table is built on the first call only and shared after that.
    static const std::array<int32_t, 128> table = [] {
        std::array<int32_t, 128> values{};
        for (const auto& [code, codepoint] : build_encoding_map(kWinAnsiEncoding)) {
            if (code >= 0x80 && code <= 0xFF) values[static_cast<size_t>(code - 0x80)] = codepoint;
        }
        return values;
    }();
    return table;
}

// Expects at least two bytes and skips the first two as the byte order mark. The loop leaves
// offset at most bytes.size(), so the subtraction cannot wrap, and an odd last byte is ignored.
void decode_utf16(std::span<const uint8_t> bytes, bool big_endian, std::vector<int32_t>& out) {
    auto unit_at = [&](size_t offset) -> uint32_t {
        const uint32_t first = bytes[offset];
        const uint32_t second = bytes[offset + 1];
        return big_endian ? (first << 8) | second : (second << 8) | first;
    };
    size_t offset = 2;
    while (bytes.size() - offset >= 2) {
        const uint32_t unit = unit_at(offset);
        int32_t value = static_cast<int32_t>(unit);
        offset += 2;
        if (is_high_surrogate(unit) && bytes.size() - offset >= 2 && is_low_surrogate(unit_at(offset))) {
            const uint32_t low = unit_at(offset);
            // For example, D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
            value = static_cast<int32_t>(((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000);
            offset += 2;
        } else if (is_surrogate(value)) {
            // An unpaired surrogate is no character: it must not reach any text output.
            value = kReplacementCharacter;
        }
        // U+0000 units are dropped, as in the single-byte path below.
        if (value != 0) out.push_back(value);
    }
}

}  // namespace

std::vector<int32_t> decode_text_string(std::span<const uint8_t> bytes) {
    std::vector<int32_t> out;
    // FE FF marks big-endian and FF FE little-endian.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        // A mark with fewer than two bytes after it yields no values, not its bytes read as
        // single-byte text.
        if (bytes.size() < 4) return out;
        out.reserve((bytes.size() - 2) / 2);
        decode_utf16(bytes, bytes[0] == 0xFE, out);
        return out;
    }
    const std::array<int32_t, 128>& table = single_byte_table();
    out.reserve(bytes.size());
    for (uint8_t byte : bytes) {
        int32_t value = byte;
        // Bytes below 0x80, and bytes whose table entry is 0, keep their own value.
        if (byte >= 0x80 && table[byte - 0x80] != 0) value = table[byte - 0x80];
        if (value != 0) out.push_back(value);
    }
    return out;
}

std::vector<int32_t> utf8_to_codepoints(std::string_view text) {
    std::vector<int32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        size_t continuation = 0;
        int32_t value = 0;
        if ((lead & 0xE0) == 0xC0) {
            continuation = 1;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            continuation = 2;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            continuation = 3;
            value = lead & 0x07;
        } else {
            ++i;  // a stray continuation byte, or F8..FF
            continue;
        }
        // Fewer bytes are left after the lead than the sequence needs, so the incomplete tail is
        // dropped.
        if (text.size() - i - 1 < continuation) break;  // the text ends inside the sequence
        bool well_formed = true;
        for (size_t n = 1; n <= continuation; ++n) {
            const uint8_t byte = static_cast<uint8_t>(text[i + n]);
            if ((byte & 0xC0) != 0x80) {
                well_formed = false;
                break;
            }
            value = (value << 6) | (byte & 0x3F);
        }
        // At most 21 bits, so the shifts above never overflow.
        if (well_formed && value != 0 && is_unicode_scalar_value(value)) {
            out.push_back(value);
            i += continuation + 1;
        } else {
            // Only the lead byte is skipped. A following continuation byte is then skipped as a
            // stray, while a non-continuation byte is decoded normally.
            ++i;
        }
    }
    return out;
}

bool actual_text_from_properties(std::string_view dict_text, std::string& out) {
    out.clear();
    if (dict_text.empty()) return false;
    const CorByteSpan span = make_byte_span(dict_text);
    const size_t size = dict_text.size();
    size_t cursor = 0;
    skip_pdf_whitespace(span, cursor);
    // Only text that begins with "<<" after whitespace counts as a dictionary.
    if (size - cursor < 2 || dict_text[cursor] != '<' || dict_text[cursor + 1] != '<') return false;
    cursor += 2;
    while (true) {
        skip_pdf_whitespace(span, cursor);
        if (cursor >= size) return false;
        // The dictionary closed without an ActualText string entry.
        if (size - cursor >= 2 && dict_text[cursor] == '>' && dict_text[cursor + 1] == '>') return false;
        CorPdfValue key;
        const size_t key_start = cursor;
        if (!parse_value(span, cursor, key)) {
            // Not a value at all: step over one byte, so that every round makes progress.
            cursor = key_start + 1;
            continue;
        }
        // When the key is not a name, the value just parsed is discarded and the next token is
        // read as a key.
        if (key.kind != kValueName) continue;
        CorPdfValue value;
        const size_t value_start = cursor;
        if (!parse_value(span, cursor, value)) {
            // The failed value's text is retried as a key next round; if it fails there too, the
            // cursor steps one byte past it.
            cursor = value_start;
            continue;
        }
        if (key.name == "ActualText" && value.kind == kValueString) {
            // The decoded values are all scalar values from 1 up (no 0, no surrogate), which
            // the text encoder writes as they are, U+2028 and U+2029 as a line feed.
            for (int32_t codepoint : decode_text_string(value.string_bytes)) append_codepoint_utf8(out, codepoint);
            // The first ActualText string decides the result: one that decodes to nothing returns
            // false, and later keys are not searched.
            return !out.empty();
        }
    }
}

std::vector<int32_t> actual_text_from_operands(std::span<const CorPdfValue> operands) {
    std::string text;
    // The last dictionary operand is tried first. Operands without inline dictionary text, such as
    // names, are skipped.
    for (auto it = operands.rbegin(); it != operands.rend(); ++it) {
        if (it->kind != kValueDictionary || it->dict_text.empty()) continue;
        // text is reused across rounds; actual_text_from_properties clears it on entry.
        if (actual_text_from_properties(it->dict_text, text)) return utf8_to_codepoints(text);
    }
    return {};
}

}  // namespace CorExtract
