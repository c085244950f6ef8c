// Simple-font encodings and /Differences.
#include "fonts/encodings.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "core/dictionary_entry.h"
#include "core/object_text.h"
#include "fonts/font_dictionary.h"
#include "fonts/glyph_list.h"

namespace CorExtract {

#include "fonts/generated/standard_encodings.inc"
#include "fonts/generated/symbol_encodings.inc"

namespace {

constexpr int32_t kMaxSimpleCode = 255;
constexpr int32_t kMaxCodePoint = 0x10FFFF;
constexpr int32_t kReplacementCharacter = 0xFFFD;
constexpr std::string_view kDifferencesKey = "/Differences";

bool is_decimal_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Whitespace or any of the delimiters tested here ends a glyph name, so "/a/b" reads as two names
// and "/space]" stops before the closing bracket.
bool ends_glyph_name(uint8_t byte) {
    return is_pdf_whitespace(byte) || byte == '/' || byte == '[' || byte == ']' || byte == '<' || byte == '>';
}

// An optional sign and the digits after it, saturated to the int32 range; a lone sign is 0.
int32_t read_saturated_int(std::string_view text, size_t& pos) {
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    // One past INT32_MAX is the magnitude of INT32_MIN; larger values are clamped to it.
    constexpr int64_t kMagnitudeLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    while (pos < text.size() && is_decimal_digit(static_cast<uint8_t>(text[pos]))) {
        // Capping at 2^31 on every step keeps magnitude * 10 + 9 far inside int64, so long digit
        // runs cannot overflow.
        magnitude = std::min<int64_t>(magnitude * 10 + (text[pos] - '0'), kMagnitudeLimit);
        ++pos;
    }
    // A magnitude of 2147483648 negates to exactly INT32_MIN.
    if (negative) return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min<int64_t>(magnitude, std::numeric_limits<int32_t>::max()));
}

}  // namespace

const CorBaseEncodingTable* find_base_encoding_table(std::string_view name) {
    if (name == "StandardEncoding") return &kStandardEncoding;
    if (name == "MacRomanEncoding") return &kMacRomanEncoding;
    if (name == "WinAnsiEncoding") return &kWinAnsiEncoding;
    if (name == "MacExpertEncoding") return &kMacExpertEncoding;
    return nullptr;
}

CorEncodingMap load_base_encoding(std::string_view name) {
    const CorBaseEncodingTable* table = find_base_encoding_table(name);
    return table != nullptr ? build_encoding_map(*table) : CorEncodingMap{};
}

CorEncodingMap build_encoding_map(const CorBaseEncodingTable& table) {
    CorEncodingMap map;
    for (int32_t code = 0; code <= kMaxSimpleCode; ++code) {
        const char* name = table[static_cast<size_t>(code)];
        // Codes whose table entry is null or empty get no map entry at all.
        if (name == nullptr || name[0] == '\0') continue;
        const int32_t value = glyph_name_to_unicode(name);
        // Names whose value falls outside 1..0x10FFFF leave the code unmapped rather than mapped
        // to that value.
        if (value >= 1 && value <= kMaxCodePoint) map[code] = value;
    }
    return map;
}

CorEncodingMap build_identity_encoding() {
    CorEncodingMap map;
    // Keys are inserted in ascending order, so hinting at end() makes each insertion constant
    // time.
    for (int32_t code = 0; code <= kMaxSimpleCode; ++code) map.emplace_hint(map.end(), code, code);
    return map;
}

namespace {

// The encoding table of the standard Symbol or ZapfDingbats font the name stands for, or null.
const std::array<int32_t, 256>* find_standard_symbol_font_table(std::string_view base_font) {
    std::string name = strip_font_subset_tag(std::string(base_font));
    // find returns npos when there is no comma, and the min then keeps the whole name;
    // "Symbol,Bold" becomes "Symbol".
    name.resize(std::min(name.size(), name.find(',')));
    if (name == "Symbol") return &kSymbolFontEncoding;
    if (name == "ZapfDingbats") return &kZapfDingbatsFontEncoding;
    return nullptr;
}

}  // namespace

bool is_standard_symbol_font_name(std::string_view base_font) {
    return find_standard_symbol_font_table(base_font) != nullptr;
}

CorEncodingMap load_standard_font_builtin_encoding(std::string_view base_font) {
    const std::array<int32_t, 256>* table = find_standard_symbol_font_table(base_font);
    CorEncodingMap map;
    if (table == nullptr) return map;
    for (int32_t code = 0; code <= kMaxSimpleCode; ++code) {
        const int32_t value = (*table)[static_cast<size_t>(code)];
        // A zero entry means the built-in encoding gives that code no code point.
        if (value != 0) map.emplace_hint(map.end(), code, value);
    }
    return map;
}

void apply_differences(std::string_view dict_text, CorEncodingMap& codes, CorGlyphNameMap* names) {
    const std::optional<std::string_view> entry = dictionary_value(dict_text, kDifferencesKey);
    // A value that does not start with '[', such as an indirect reference, leaves both maps
    // unchanged.
    if (!entry || !entry->starts_with('[')) return;
    const std::string_view array = *entry;

    // Because the code starts at -1, a name that comes before any number is not written.
    int32_t code = -1;
    // Scanning starts just past the opening '['.
    size_t pos = 1;
    while (pos < array.size()) {
        const uint8_t byte = static_cast<uint8_t>(array[pos]);
        if (is_pdf_whitespace(byte)) {
            ++pos;
        } else if (byte == ']') {
            return;
        } else if (byte == '/') {
            const size_t start = ++pos;
            while (pos < array.size() && !ends_glyph_name(static_cast<uint8_t>(array[pos]))) ++pos;
            const std::string_view name = array.substr(start, pos - start);
            if (code >= 0 && code <= kMaxSimpleCode) {
                if (names != nullptr) (*names)[code] = std::string(name);
                // A name that resolves to nothing keeps the base encoding's value for the code.
                const int32_t value = glyph_name_to_unicode(name);
                if (value > 0) codes[code] = value;
            }
            // Names outside 0..255 still advance the code; the guard keeps the count from
            // overflowing past INT32_MAX.
            if (code < std::numeric_limits<int32_t>::max()) ++code;
        } else if (is_decimal_digit(byte) || byte == '+' || byte == '-') {
            // Each number restarts the running code. For example, "[32 /space /exclam]" sets code
            // 32 from "space" and code 33 from "exclam".
            code = read_saturated_int(array, pos);
        } else {
            // Any other byte is skipped one at a time.
            ++pos;
        }
    }
}

void fix_type3_ascii_unicode(CorToUnicodeMap& map) {
    for (int32_t code = 0; code <= kMaxSimpleCode; ++code) {
        // The function returns at the first code in 0..255 that has no entry, so a map missing any
        // code is left unchanged.
        if (!map.contains(code)) return;
    }
    for (int32_t code = 32; code <= 126; ++code) {
        const auto values = map.find(code);
        // Every code has an entry by the check above, so the find result can be dereferenced. Only
        // an entry that is exactly one U+FFFD is replaced; for example, code 65 becomes {65},
        // which is 'A'.
        if (values->size() == 1 && (*values)[0] == kReplacementCharacter) map.set(code, {code});
    }
}

}  // namespace CorExtract
