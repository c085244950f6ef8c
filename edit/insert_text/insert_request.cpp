#include "edit/insert_text/insert_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace CorExtract {
namespace {

using Json = nlohmann::json;

constexpr int32_t kDefaultFontSize = 12;
constexpr int32_t kColorMax = 255;
// A value quoted in an error message is cut to this many bytes.
constexpr size_t kMaxQuotedBytes = 40;

const Json& null_json() {
    static const Json value;
    return value;
}

// The same words the JSON library uses for a value of the wrong type, for the cases that the
// library itself would accept (a boolean read as a number).
[[noreturn]] void throw_not_a_number(const Json& value) {
    throw std::invalid_argument(std::string("[json.exception.type_error.302] type must be number, but is ") +
                                value.type_name());
}

// The value as JSON text for an error message, cut to a length (ill-formed UTF-8 replaced).
std::string quoted(const Json& value) {
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > kMaxQuotedBytes) text = text.substr(0, kMaxQuotedBytes) + "...";
    return text;
}

// A member that must be an array of at least `count` elements (rect, color): a missing member,
// null, another type or a shorter array is refused with what it must be. The elements are read
// as numbers afterwards.
void require_array(const Json& item, const char* key, size_t count, const char* what) {
    if (!item.is_object()) return;  // the library's own error follows for an item of another type
    const auto found = item.find(key);
    if (found != item.end() && found->is_array() && found->size() >= count) return;
    throw std::invalid_argument(std::string(key) + " must be " + what + ", got " +
                                (found == item.end() ? std::string("nothing") : quoted(*found)));
}

// Element `index` of an array member read by index: a missing member, a null or a short array
// give a null element, which then fails as "type must be number, but is null".
const Json& array_element(const Json& item, const char* key, size_t index) {
    const auto found = item.find(key);
    if (found == item.end() || found->is_null()) return null_json();
    if (!found->is_array()) return (*found)[index];  // the library's own error for other types
    if (index >= found->size()) return null_json();
    return (*found)[index];
}

// A number that is stored as float32 and later written into content: a value that does not fit
// would become inf there.
float to_finite_float(double value, const char* what) {
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6g", value);
        throw std::out_of_range(std::string(what) + " " + text + " does not fit a 32-bit float");
    }
    return static_cast<float>(value);
}

double read_number(const Json& value) {
    if (value.is_boolean()) throw_not_a_number(value);
    return value.get<double>();
}

// Colour components: numbers or booleans, truncated toward zero and clamped to 0..255 (a double
// outside the int32 range has no defined conversion).
int32_t read_color_component(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    double number = value.get<double>();
    number = std::trunc(number);
    number = std::clamp(number, 0.0, static_cast<double>(kColorMax));
    return static_cast<int32_t>(number);
}

CorInsertTextItem read_item(const Json& item) {
    CorInsertTextItem result;
    result.text = item.value("text", std::string());
    require_array(item, "rect", 4, "an array of 4 numbers x0, y0, x1, y1");
    require_array(item, "color", 3, "an array of 3 numbers from 0 to 255");
    for (size_t i = 0; i < 4; ++i) {
        result.rect[i] = to_finite_float(read_number(array_element(item, "rect", i)), "rect value");
    }
    // Any two opposite corners give the rectangle, as for redaction.
    if (result.rect[0] > result.rect[2]) std::swap(result.rect[0], result.rect[2]);
    if (result.rect[1] > result.rect[3]) std::swap(result.rect[1], result.rect[3]);
    double size = kDefaultFontSize;
    if (item.is_object()) {
        const auto found = item.find("size");
        if (found != item.end()) size = read_number(*found);
    } else {
        size = item.value("size", size);  // fails with the library's message for a non-object
    }
    result.size = to_finite_float(size, "size");
    for (size_t i = 0; i < 3; ++i) result.color[i] = read_color_component(array_element(item, "color", i));
    result.bold = item.value("bold", false);
    result.italic = item.value("italic", false);
    result.multiline = item.value("multiline", false);
    result.font_family = item.value("font_family", std::string());
    return result;
}

// How an error about one item starts: its page and its index among the page's items.
std::string item_place(int32_t page_index, size_t index) {
    return "page " + std::to_string(page_index) + " item " + std::to_string(index) + ": ";
}

// An item whose text cannot be drawn (a rectangle without width or height, a size below what the
// content writes) is refused with the page and item it is, rather than drawn as nothing.
void require_drawable(const CorInsertTextItem& item, const Json& json, int32_t page_index, size_t index) {
    const std::string where = item_place(page_index, index);
    if (!(item.rect[2] > item.rect[0]) || !(item.rect[3] > item.rect[1])) {
        const auto rect = json.find("rect");  // read_item found it
        throw std::invalid_argument(where + "rect must have a width and a height for its text to be drawn in, got " +
                                    quoted(rect != json.end() ? *rect : null_json()));
    }
    if (!(item.size >= kMinDrawnFontSize)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(item.size));
        throw std::invalid_argument(where + "size must be at least 0.001 for its text to be drawn, got " + text);
    }
}

std::vector<CorInsertTextItem> read_page_items(const Json& page, int32_t page_index) {
    std::vector<CorInsertTextItem> items;
    if (page.is_null()) return items;
    // A member that is missing, of another type or out of range is refused naming the item too.
    const auto add = [&items, page_index](const Json& element) {
        try {
            items.push_back(read_item(element));
        } catch (const Json::exception& error) {
            throw std::invalid_argument(item_place(page_index, items.size()) + error.what());
        } catch (const std::logic_error& error) {
            throw std::invalid_argument(item_place(page_index, items.size()) + error.what());
        }
        require_drawable(items.back(), element, page_index, items.size() - 1);
    };
    if (page.is_array() || page.is_object()) {
        for (const auto& element : page) add(element);
        return items;
    }
    add(page);
    return items;
}

}  // namespace

int32_t convert_page_name(const std::string& name) {
    size_t i = 0;
    while (i < name.size() && std::isspace(static_cast<unsigned char>(name[i]))) ++i;
    bool negative = false;
    if (i < name.size() && (name[i] == '+' || name[i] == '-')) {
        negative = name[i] == '-';
        ++i;
    }
    if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) {
        throw std::invalid_argument("page key " + quoted(Json(name)) + " must be a page index: a decimal integer");
    }
    int64_t value = 0;
    bool overflow = false;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) {
            overflow = true;
            value = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;  // keep reading, stay bounded
        }
    }
    if (negative) value = -value;
    if (overflow || value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
        throw std::out_of_range("page key " + quoted(Json(name)) +
                                " must be a page index from -2147483648 to 2147483647");
    }
    return static_cast<int32_t>(value);
}

CorInsertTextRequest parse_insert_text_request(const std::string& json_text) {
    const Json root = Json::parse(json_text);
    CorInsertTextRequest request;
    if (root.is_null()) return request;
    // items() names array elements by their index and a single value by the empty text.
    for (const auto& member : root.items()) {
        const int32_t page_index = convert_page_name(member.key());
        request[page_index] = read_page_items(member.value(), page_index);
    }
    return request;
}

}  // namespace CorExtract
