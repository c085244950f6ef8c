// Readers of single facts out of font dictionary texts.
#include "fonts/font_dictionary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/value_lexer.h"

namespace CorExtract {
namespace {

constexpr std::string_view kFontDescriptorKey = "/FontDescriptor";
constexpr std::string_view kDescendantFontsKey = "/DescendantFonts";
// A descriptor /Ascent or /Descent of at most this magnitude counts as absent.
constexpr double kMinDescriptorMetric = 0.001;
// The last index at which the "+" of a subset tag ("ABCDEF+") may stand.
constexpr size_t kMaxSubsetTagPlus = 7;

// A width in thousandths of an em to em. Non-finite results are refused: a width of infinity
// would poison every position computed after it.
bool width_from_thousandths(double value, float& out) {
    const float width = narrow_to_float(value / 1000.0);
    if (!std::isfinite(width)) return false;
    out = width;
    return true;
}

// Truncation toward zero; NaN and values outside int32 give 0.
int32_t truncate_to_int32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
    return static_cast<int32_t>(value);
}

// The first element of a /DescendantFonts array text: the object a reference names, or a
// dictionary written in place, registered as an inline object. Anything else names no font.
std::shared_ptr<const CorPdfObject> load_first_array_entry(CorPdfDocument& document, std::string_view array) {
    const size_t end = array.size();
    const size_t begin = skip_space_and_comments(array, 1, end);
    if (begin >= end) return nullptr;
    if (array.substr(begin).starts_with("<<")) {
        size_t close = begin;
        // A dictionary that cannot be delimited (left open, nested too deep) is no descendant.
        if (!skip_value(array, close, end)) return nullptr;
        const int32_t number = register_inline_object(document, array.substr(begin, close - begin));
        return number != 0 ? load_object_shared(document, number) : nullptr;
    }
    int32_t number = 0;
    int32_t generation = 0;
    if (!parse_ref(array.substr(begin), number, generation) || number <= 0) return nullptr;
    return load_object_shared(document, number);
}

bool is_type0(CorPdfDocument& document, std::string_view dict_text) {
    return get_name_value(document, dict_text, "/Subtype") == "Type0";
}

// Budgeted store of one /W width. False once the array has used up its stores.
bool store_cid_width(CorWidthMap& widths, int64_t code, double value, int64_t& stores_left) {
    if (stores_left <= 0) return false;
    --stores_left;
    // Codes above the two-byte CID space are not stored; negative codes are kept as written.
    if (code > kMaxCidWidthCode) return true;
    float width = 0;
    if (width_from_thousandths(value, width)) widths.set(static_cast<int32_t>(code), width);
    return true;
}

// A CID of a /W array: the number truncated toward zero, saturated at the int32 range.
int64_t cid_width_code(double value) {
    if (!(value > -2147483649.0)) return std::numeric_limits<int32_t>::min();
    if (!(value < 2147483648.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(value);
}

// Where a /W walk stands between two items.
enum class CidWidthsStep { first, after_first, after_range };

bool read_ascent_descent(CorPdfDocument& document, std::string_view text, float& ascent, float& descent) {
    bool found = false;
    const double ascent_value = get_number_value(document, text, "/Ascent", std::nan(""));
    if (std::isfinite(ascent_value) && std::fabs(ascent_value) > kMinDescriptorMetric) {
        ascent = narrow_to_float(std::fabs(ascent_value) / 1000.0);
        found = true;
    }
    const double descent_value = get_number_value(document, text, "/Descent", std::nan(""));
    if (std::isfinite(descent_value) && std::fabs(descent_value) > kMinDescriptorMetric) {
        const float value = narrow_to_float(descent_value / 1000.0);
        descent = value > 0 ? -value : value;
        found = true;
    }
    return found;
}

}  // namespace

bool read_font_descriptor_text(CorPdfDocument& document, std::string_view dict_text, std::string& out) {
    std::string descriptor;
    if (get_dict_value(document, dict_text, kFontDescriptorKey, descriptor)) out = std::move(descriptor);
    return !out.empty();
}

void read_width_font_descriptor(CorPdfDocument& document, std::string_view dict_text, std::string& out) {
    read_font_descriptor_text(document, dict_text, out);
}

bool find_font_descriptor(CorPdfDocument& document, const CorPdfObject& font, std::string& out) {
    out.clear();
    if (read_font_descriptor_text(document, font.dict_text, out)) return true;
    if (!is_type0(document, font.dict_text)) return false;
    // Only the first descendant is ever consulted.
    const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
    if (descendant == nullptr) return false;
    out.clear();
    return read_font_descriptor_text(document, descendant->dict_text, out);
}

std::shared_ptr<const CorPdfObject> load_first_descendant_font(CorPdfDocument& document, std::string_view dict_text) {
    const std::optional<std::string_view> written = dictionary_value(dict_text, kDescendantFontsKey);
    if (!written) return nullptr;
    std::string_view value = trim_view(*written);
    std::shared_ptr<const CorPdfObject> holder;
    // References to the array (or to the descendant itself) are followed a bounded number of
    // times, so a cycle of references ends.
    for (int step = 0; step < kMaxReferenceChain; ++step) {
        if (value.starts_with('[')) return load_first_array_entry(document, value);
        int32_t number = 0;
        int32_t generation = 0;
        if (!parse_ref(value, number, generation) || number <= 0) return nullptr;
        holder = load_object_shared(document, number);
        value = trim_view(object_value(*holder));
        // An object that is neither the array nor another reference stands for the one
        // descendant where the array belongs (the CIDFont dictionary, or what a damaged file
        // holds there).
        if (!value.starts_with('[') && !is_reference_value(value)) return holder;
    }
    return nullptr;
}

bool load_descendant_font(CorPdfDocument& document, const CorPdfObject& font, CorPdfObject& out) {
    out = CorPdfObject{};
    if (!is_type0(document, font.dict_text)) return false;
    const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
    if (descendant == nullptr) return false;
    out = *descendant;
    return out.number > 0 || !out.dict_text.empty() || !out.value_text.empty();
}

bool read_descriptor_metrics(CorPdfDocument& document, std::string_view descriptor_text,
                             CorFontVerticalMetrics& metrics) {
    if (descriptor_text.empty()) return false;
    const bool found = read_ascent_descent(document, descriptor_text, metrics.ascent, metrics.descent);
    metrics.flags = truncate_to_int32(get_number_value(document, descriptor_text, "/Flags", 0));
    metrics.weight = narrow_to_float(get_number_value(document, descriptor_text, "/FontWeight", 400));
    return found;
}

bool read_descriptor_ascent_descent(CorPdfDocument& document, std::string_view descriptor_text,
                                    float& ascent, float& descent) {
    if (descriptor_text.empty()) return false;
    return read_ascent_descent(document, descriptor_text, ascent, descent);
}

float read_missing_width(CorPdfDocument& document, const CorPdfObject& font) {
    std::string descriptor;
    read_width_font_descriptor(document, font.dict_text, descriptor);
    if (descriptor.empty() && is_type0(document, font.dict_text)) {
        const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
        if (descendant != nullptr) read_width_font_descriptor(document, descendant->dict_text, descriptor);
    }
    if (descriptor.empty()) return -1.0f;
    const double value = get_number_value(document, descriptor, "/MissingWidth", -1);
    float width = 0;
    if (value > 0 && width_from_thousandths(value, width)) return width;
    return -1.0f;
}

bool read_number_item(std::string_view item, double& value) {
    if (item.empty()) return false;
    // Items of an array walk come without white space; a value held by an object may have some.
    if (is_pdf_whitespace(static_cast<uint8_t>(item.front())) || is_pdf_whitespace(static_cast<uint8_t>(item.back()))) {
        item = trim_view(item);
        if (item.empty()) return false;
    }
    // Whole numbers of a few digits, nearly every item of a width array, are read directly.
    constexpr size_t kMaxDirectDigits = 9;
    if (item.size() <= kMaxDirectDigits) {
        int64_t whole = 0;
        bool digits = true;
        for (const char c : item) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            whole = whole * 10 + (c - '0');
        }
        if (digits) {
            value = static_cast<double>(whole);
            return true;
        }
    }
    size_t points = 0;
    for (size_t i = 0; i < item.size(); ++i) {
        const char c = item[i];
        if (c == '.') {
            ++points;
        } else if ((c == '+' || c == '-') ? i != 0 : (c < '0' || c > '9')) {
            return false;
        }
    }
    if (points > 1) return false;
    return parse_c_double(item, value) == item.size();
}

void parse_cid_widths(CorPdfDocument& document, std::string_view array, CorWidthMap& widths) {
    int64_t stores_left = kMaxCidWidthStores;
    int64_t items_left = kMaxCidWidthItems;
    CidWidthsStep step = CidWidthsStep::first;
    int64_t first = 0;
    int64_t second = 0;
    // "c [w1 w2 ...]" gives consecutive CIDs from c, "c1 c2 w" the CIDs c1..c2 (in either order)
    // one width. An item that fits neither form is dropped with the items of its entry read
    // before it, and the walk goes on from the next item, as other readers resynchronise.
    for_each_resolved_array_item(document, array, [&](std::string_view item) {
        if (--items_left < 0) return false;
        double number = 0;
        const bool is_number = read_number_item(item, number);
        switch (step) {
            case CidWidthsStep::first:
                if (is_number) {
                    first = cid_width_code(number);
                    step = CidWidthsStep::after_first;
                }
                return true;
            case CidWidthsStep::after_first:
                step = CidWidthsStep::first;
                if (is_number) {
                    second = cid_width_code(number);
                    step = CidWidthsStep::after_range;
                } else if (trim_view(item).starts_with('[')) {
                    // Every item of the list uses up its CID; only numbers give it a width.
                    int64_t code = first;
                    bool more = true;
                    for_each_resolved_array_item(document, item, [&](std::string_view width) {
                        if (--items_left < 0) return more = false;
                        double value = 0;
                        if (read_number_item(width, value)) more = store_cid_width(widths, code, value, stores_left);
                        ++code;
                        return more;
                    });
                    return more;
                }
                return true;
            case CidWidthsStep::after_range: {
                step = CidWidthsStep::first;
                if (!is_number) return true;
                const int64_t low = std::min(first, second);
                // A hostile range (0 2147483647 w) fills only what the CID space and one range allow.
                const int64_t high = std::min({std::max(first, second), int64_t{kMaxCidWidthCode},
                                               low + kMaxCidWidthRangeCodes - 1});
                for (int64_t code = low; code <= high; ++code) {
                    if (!store_cid_width(widths, code, number, stores_left)) return false;
                }
                return true;
            }
        }
        return false;
    });
}

std::vector<std::optional<double>> read_simple_widths(CorPdfDocument& document, std::string_view array,
                                                      size_t max_count) {
    std::vector<std::optional<double>> widths;
    for_each_resolved_array_item(document, array, [&](std::string_view item) {
        if (widths.size() >= max_count) return false;
        double value = 0;
        if (read_number_item(item, value)) {
            widths.emplace_back(value);
            return true;
        }
        // A word (null, or a reference that names no object) takes its code's place without a
        // width, as other readers read it; anything else ends the numbers.
        item = trim_view(item);
        const bool word = item.empty() || (item.front() >= 'a' && item.front() <= 'z') ||
                          (item.front() >= 'A' && item.front() <= 'Z');
        if (word) widths.emplace_back(std::nullopt);
        return word;
    });
    return widths;
}

float read_font_matrix_scale(CorPdfDocument& document, const CorPdfObject& font) {
    std::string array;
    if (!get_array_value(document, font.dict_text, "/FontMatrix", array)) return 1.0f;
    const size_t open = array.find('[');
    const size_t close = array.rfind(']');
    if (open == std::string::npos || close == std::string::npos || open >= close) return 1.0f;
    size_t pos = open + 1;
    while (pos < close && is_pdf_whitespace(static_cast<uint8_t>(array[pos]))) ++pos;
    if (pos >= close) return 1.0f;
    double value = 0;
    const size_t used = parse_c_double(std::string_view(array).substr(pos), value);
    if (used == 0 || pos + used > close) return 1.0f;
    const float scale = narrow_to_float(value);
    return std::isfinite(scale) ? scale : 1.0f;
}

std::string read_cid_system_name(std::string_view system_info_text) {
    if (system_info_text.empty()) return {};
    const std::string registry = trim_whitespace(get_string_value(system_info_text, "/Registry"));
    const std::string ordering = trim_whitespace(get_string_value(system_info_text, "/Ordering"));
    if (registry.empty() || ordering.empty()) return {};
    return registry + "-" + ordering;
}

std::string strip_font_subset_tag(std::string name) {
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    const size_t plus = name.find('+');
    if (plus != std::string::npos && plus >= 1 && plus <= kMaxSubsetTagPlus) name.erase(0, plus + 1);
    return name;
}

bool is_type3_subtype(std::string_view subtype) {
    std::string_view name = subtype;
    while (!name.empty() && is_pdf_whitespace(static_cast<uint8_t>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && is_pdf_whitespace(static_cast<uint8_t>(name.back()))) name.remove_suffix(1);
    if (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return name == "Type3" || name == "type3";
}

float multiply_floats(float a, float b) { return a * b; }

}  // namespace CorExtract
