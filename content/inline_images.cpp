#include "content/inline_images.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/content_lexing.h"
#include "core/dictionary_tokenizer.h"
#include "core/value_lexer.h"

namespace CorExtract {
namespace {

// Entries of an image dictionary kept for the size rule; a real one has a dozen at most.
constexpr size_t kMaxImageEntries = 64;
// Operands that may stand before an operator in the content after an image (sh, scn, TJ take
// a handful; a long run of numbers without an operator is binary data that happens to read).
constexpr size_t kMaxOperandsBeforeOperator = 64;

// One value of the image dictionary: a name, a number, an array of names (a filter chain or a
// colour space) or a keyword (true, false).
struct ImageValue {
    enum Kind { other, name, numeric, array, keyword } kind = other;
    std::string text;  // name or keyword
    double number = 0;
    std::vector<std::string> names;  // array: its names in order
    size_t array_size = 0;
};

struct ImageEntry {
    std::string key;
    ImageValue value;
};

const ImageValue* find_entry(const std::vector<ImageEntry>& entries, std::string_view key, std::string_view abbreviation) {
    for (const ImageEntry& entry : entries) {
        if (entry.key == key || entry.key == abbreviation) return &entry.value;
    }
    return nullptr;
}

std::optional<uint64_t> whole_number(const ImageValue* value) {
    if (value == nullptr || value->kind != ImageValue::numeric) return std::nullopt;
    const double number = value->number;
    if (!(number >= 0) || number >= static_cast<double>(kMaxInlineImageBytes) || number != static_cast<uint64_t>(number)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(number);
}

// Components per sample of a colour space written in the image dictionary; nullopt for one that
// neither the abbreviations nor the named resource spaces tell.
std::optional<uint64_t> colour_components(const ImageValue& space, const CorColorSpacesByName* named_spaces) {
    std::string_view family;
    if (space.kind == ImageValue::name) {
        family = space.text;
    } else if (space.kind == ImageValue::array && !space.names.empty()) {
        family = space.names.front();
    } else {
        return std::nullopt;
    }
    if (family == "G" || family == "DeviceGray" || family == "CalGray" || family == "I" || family == "Indexed" ||
        family == "Separation") {
        return 1;
    }
    if (family == "RGB" || family == "DeviceRGB" || family == "CalRGB" || family == "Lab") return 3;
    if (family == "CMYK" || family == "DeviceCMYK") return 4;
    if (space.kind == ImageValue::name && named_spaces != nullptr) {
        const auto found = named_spaces->find(space.text);
        if (found != named_spaces->end() && found->second.family != CorColorFamily::Unknown &&
            found->second.family != CorColorFamily::Pattern && found->second.components > 0) {
            return static_cast<uint64_t>(found->second.components);
        }
    }
    return std::nullopt;
}

// The byte length of unfiltered image data from its dictionary, when the dictionary tells it.
std::optional<uint64_t> unfiltered_data_length(const std::vector<ImageEntry>& entries,
                                               const CorColorSpacesByName* named_spaces) {
    const std::optional<uint64_t> width = whole_number(find_entry(entries, "Width", "W"));
    const std::optional<uint64_t> height = whole_number(find_entry(entries, "Height", "H"));
    if (!width || !height) return std::nullopt;
    uint64_t components = 0;
    uint64_t bits = 0;
    const ImageValue* mask = find_entry(entries, "ImageMask", "IM");
    if (mask != nullptr && mask->kind == ImageValue::keyword && mask->text == "true") {
        components = 1;
        bits = 1;
    } else {
        const ImageValue* space = find_entry(entries, "ColorSpace", "CS");
        const std::optional<uint64_t> bpc = whole_number(find_entry(entries, "BitsPerComponent", "BPC"));
        if (space == nullptr || !bpc) return std::nullopt;
        const std::optional<uint64_t> count = colour_components(*space, named_spaces);
        if (!count) return std::nullopt;
        components = *count;
        bits = *bpc;
    }
    if (bits == 0 || bits > 16 || *width > kMaxInlineImageBytes || *height > kMaxInlineImageBytes) return std::nullopt;
    // Bounded factors: width, components and bits stay far below 2^64 together.
    const uint64_t row_bits = *width * components * bits;
    const uint64_t row_bytes = (row_bits + 7) / 8;
    if (row_bytes != 0 && *height > kMaxInlineImageBytes / row_bytes) return std::nullopt;
    return row_bytes * *height;
}

// The first filter of the image's chain, or "" for unfiltered data.
std::string first_filter(const std::vector<ImageEntry>& entries) {
    const ImageValue* filter = find_entry(entries, "Filter", "F");
    if (filter == nullptr) return {};
    if (filter->kind == ImageValue::name) return filter->text;
    if (filter->kind == ImageValue::array) {
        if (filter->array_size == 0) return {};
        return filter->names.empty() ? std::string("?") : filter->names.front();
    }
    return "?";
}

bool ends_keyword(std::span<const uint8_t> content, size_t at) {
    return at >= content.size() || is_pdf_whitespace(content[at]) || is_content_delimiter(content[at]);
}

// An "EI" at `at` (after optional white space) that ends as a keyword: the position after it.
std::optional<size_t> ei_at(std::span<const uint8_t> content, size_t at) {
    while (at < content.size() && is_pdf_whitespace(content[at])) ++at;
    if (at + 1 < content.size() && content[at] == 'E' && content[at + 1] == 'I' && ends_keyword(content, at + 2)) {
        return at + 2;
    }
    return std::nullopt;
}

// Where the data of an image ends, when its dictionary or its first filter tells: the position
// just after its last byte, or nullopt.
std::optional<size_t> declared_data_end(std::span<const uint8_t> content, size_t data_start,
                                        const std::vector<ImageEntry>& entries,
                                        const CorColorSpacesByName* named_spaces) {
    const size_t available = content.size() - data_start;
    if (const std::optional<uint64_t> length = whole_number(find_entry(entries, "Length", "L"))) {
        if (*length <= available) return data_start + static_cast<size_t>(*length);
    }
    const std::string filter = first_filter(entries);
    if (filter.empty()) {
        const std::optional<uint64_t> length = unfiltered_data_length(entries, named_spaces);
        if (length && *length <= available) return data_start + static_cast<size_t>(*length);
        return std::nullopt;
    }
    const std::string_view data(reinterpret_cast<const char*>(content.data() + data_start), available);
    if (filter == "AHx" || filter == "ASCIIHexDecode") {
        const size_t marker = data.find('>');
        if (marker != std::string_view::npos) return data_start + marker + 1;
    } else if (filter == "A85" || filter == "ASCII85Decode") {
        const size_t marker = data.find("~>");
        if (marker != std::string_view::npos) return data_start + marker + 2;
    }
    return std::nullopt;
}

bool is_content_operator(std::string_view k) {
    static constexpr std::string_view kOperators[] = {
        "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do",
        "DP", "EI", "EMC", "ET", "EX", "f", "F",  "f*", "G",  "g",  "gs", "h",  "i",  "ID", "j",  "J",  "K",
        "k",  "l",  "m",  "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN",
        "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",
        "W",  "W*", "y",  "'",  "\""};
    for (std::string_view op : kOperators) {
        if (op == k) return true;
    }
    return false;
}

bool is_printable_ascii(uint8_t byte) { return byte >= 0x21 && byte <= 0x7E; }

// The position after the literal string that starts at `at` (on its "("), or nullopt when the
// bytes end before it closes.
std::optional<size_t> literal_string_end(std::span<const uint8_t> bytes, size_t at) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!skip_literal_string(view, at, view.size())) return std::nullopt;
    return at;
}

// Whether the bytes from `at` read as content: operands (outside strings only printable bytes)
// and then an operator, or nothing at all up to the end. Reads at most kInlineImageLookahead
// bytes; content that runs on past them (a long array) counts as content.
enum class Follows { no, yes, at_the_end };

Follows content_follows(std::span<const uint8_t> content, size_t at) {
    const bool window_is_end = content.size() - at <= kInlineImageLookahead;
    const std::span<const uint8_t> window = content.subspan(at, window_is_end ? content.size() - at : kInlineImageLookahead);
    const CorByteSpan span{window.data(), window.data() + window.size()};
    CorPdfValue scratch;
    size_t cursor = 0;
    size_t operands = 0;
    while (true) {
        skip_content_space_and_comments(window, cursor);
        if (cursor >= window.size()) return Follows::yes;
        const uint8_t first = window[cursor];
        if (!is_printable_ascii(first)) return Follows::no;
        if (first == '(') {
            // A string that does not close within the window is binary data, unless it runs into
            // the end of the content: a page's next content stream may close it. That reading is
            // taken only when no later EI is followed by content.
            const std::optional<size_t> end = literal_string_end(window, cursor);
            if (!end) return window_is_end ? Follows::at_the_end : Follows::no;
            cursor = *end;
        } else if (can_start_operand(first)) {
            const size_t before = cursor;
            if (!parse_value(span, cursor, scratch) || cursor == before) return Follows::no;
        } else {
            const size_t end = content_keyword_end(window, cursor);
            if (end == cursor) return Follows::no;
            for (size_t i = cursor; i < end; ++i) {
                if (!is_printable_ascii(window[i])) return Follows::no;
            }
            const std::string_view keyword(reinterpret_cast<const char*>(window.data() + cursor), end - cursor);
            if (keyword == "true" || keyword == "false" || keyword == "null") {
                cursor = end;
            } else {
                // An operator that ends at the window's edge may be cut short: it counts.
                const bool cut_short = end == window.size() && !window_is_end;
                return is_content_operator(keyword) || cut_short ? Follows::yes : Follows::no;
            }
        }
        if (++operands > kMaxOperandsBeforeOperator) return Follows::no;
    }
}

// The standard end rule from `from`: the first EI with white space before it, white space, a
// delimiter or the end after it, and content after that.
std::optional<size_t> find_standard_end(std::span<const uint8_t> content, size_t from) {
    const size_t size = content.size();
    size_t judged = 0;
    std::optional<size_t> string_to_the_end;  // the first EI followed by a string left open
    for (size_t i = from; i + 1 < size; ++i) {
        if (content[i] != 'E' || content[i + 1] != 'I') continue;
        if (i == 0 || !is_pdf_whitespace(content[i - 1])) continue;
        if (!ends_keyword(content, i + 2)) continue;
        if (judged >= kMaxInlineImageCandidates) return i + 2;
        ++judged;
        const Follows follows = content_follows(content, i + 2);
        if (follows == Follows::yes) return i + 2;
        if (follows == Follows::at_the_end && !string_to_the_end) string_to_the_end = i + 2;
    }
    return string_to_the_end;
}

// The image dictionary from the cursor up to ID: its entries, with the cursor left on ID; false
// (cursor at the end) when no ID follows.
bool read_image_dictionary(std::span<const uint8_t> content, size_t& cursor, std::vector<ImageEntry>& entries) {
    const size_t size = content.size();
    const CorByteSpan span{content.data(), content.data() + size};
    CorPdfValue scratch;
    std::optional<std::string> key;
    while (true) {
        skip_content_space_and_comments(content, cursor);
        if (cursor >= size) return false;
        const bool id_here = cursor + 1 < size && content[cursor] == 'I' && content[cursor + 1] == 'D' &&
                             (cursor == 0 || is_pdf_whitespace(content[cursor - 1]) || is_content_delimiter(content[cursor - 1])) &&
                             (cursor + 2 == size || is_pdf_whitespace(content[cursor + 2]) || is_content_delimiter(content[cursor + 2]));
        if (id_here) return true;
        ImageValue value;
        const size_t before = cursor;
        if (parse_value(span, cursor, scratch)) {
            switch (scratch.kind) {
                case kValueName:
                    value.kind = ImageValue::name;
                    value.text = scratch.name;
                    break;
                case kValueNumber:
                    value.kind = ImageValue::numeric;
                    value.number = scratch.number;
                    break;
                case kValueArray:
                    value.kind = ImageValue::array;
                    value.array_size = scratch.items.size();
                    for (const CorPdfValue& item : scratch.items) {
                        if (item.kind == kValueName) value.names.push_back(item.name);
                    }
                    break;
                default:
                    break;
            }
        } else if (cursor == before) {
            const size_t end = content_keyword_end(content, cursor);
            if (end > cursor) {
                value.kind = ImageValue::keyword;
                value.text.assign(reinterpret_cast<const char*>(content.data() + cursor), end - cursor);
                cursor = end;
            } else {
                ++cursor;
            }
        }
        if (key) {
            if (entries.size() < kMaxImageEntries) entries.push_back({std::move(*key), std::move(value)});
            key.reset();
        } else if (value.kind == ImageValue::name) {
            key = std::move(value.text);
        }
    }
}

}  // namespace

bool skip_inline_image(std::span<const uint8_t> content, size_t& cursor, const CorColorSpacesByName* named_spaces) {
    const size_t size = content.size();
    std::vector<ImageEntry> entries;
    if (!read_image_dictionary(content, cursor, entries)) {
        cursor = size;
        return false;
    }
    cursor += 2;
    // One white-space byte (CR LF as one) separates ID from the data.
    if (cursor + 1 < size && content[cursor] == '\r' && content[cursor + 1] == '\n') {
        cursor += 2;
    } else if (cursor < size && is_pdf_whitespace(content[cursor])) {
        ++cursor;
    }
    const size_t data_start = cursor;
    if (const std::optional<size_t> data_end = declared_data_end(content, data_start, entries, named_spaces)) {
        if (const std::optional<size_t> after = ei_at(content, *data_end)) {
            cursor = *after;
            return true;
        }
        // The declared end holds no EI: the numbers are wrong, and the data is searched from its
        // start as if none were given.
    }
    const std::optional<size_t> end = find_standard_end(content, data_start);
    cursor = end.value_or(size);
    return end.has_value();
}

}  // namespace CorExtract
