/*
 * Reads an array-valued key from object text, whether the array is written inline or sits in the
 * object a reference points to. get_array_value copies out the array's text, and
 * get_ref_array_value collects the reference numbers in it.
 */
#include "core/array_lookup.h"

#include "core/objects.h"

namespace CorExtract {

bool get_array_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out) {
    size_t value = find_key_value_start(text, key);
    if (value == std::string_view::npos || value >= text.size()) return false;
    if (text[value] == '[') return extract_array_at(text, value, out);
    int32_t number = 0;
    int32_t generation = 0;
    if (!parse_ref(text.substr(value), number, generation)) return false;
    std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    // Takes value_text when the loaded object has one, otherwise its dictionary text, and uses the
    // first bracket found in it.
    const std::string& held = object->value_text.empty() ? object->dict_text : object->value_text;
    size_t bracket = held.find('[');
    if (bracket == std::string::npos) return false;
    return extract_array_at(held, bracket, out);
}

std::vector<int32_t> get_ref_array_value(CorPdfDocument& document, std::string_view text, std::string_view key) {
    std::vector<int32_t> result;
    size_t value = find_key_value_start(text, key);
    if (value == std::string_view::npos) return result;
    if (value < text.size() && text[value] == '[') {
        append_ref_array(text.substr(value), result);
        return result;
    }
    int32_t number = get_ref_value(text, key);
    if (number == -1) return result;
    std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (!object->value_text.empty()) append_ref_array(object->value_text, result);
    if (result.empty() && !object->dict_text.empty()) append_ref_array(object->dict_text, result);
    // When neither text holds references, the referenced number itself is the result, so "/Kids 5
    // 0 R" naming a non-array gives {5}.
    if (result.empty()) result.push_back(number);
    return result;
}

}  // namespace CorExtract
