#include "core/reference_lookup.h"

#include <optional>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/objects.h"

namespace CorExtract {

namespace {

// The key's value with references followed; nothing when the key is absent or leads nowhere.
std::optional<std::string_view> resolved_value(CorPdfDocument& document, std::string_view text, std::string_view key,
                                               std::shared_ptr<const CorPdfObject>& holder) {
    const std::optional<std::string_view> value = dictionary_value(text, key);
    if (!value) return std::nullopt;
    return resolve_value(document, *value, holder);
}

// A dictionary or array value, copied into out. The lookup delimits the value, so one left open
// (that the text ends in) does not end with its closing bytes and is none.
bool get_container_value(CorPdfDocument& document, std::string_view text, std::string_view key,
                         std::string_view open, std::string_view close, std::string& out) {
    std::shared_ptr<const CorPdfObject> holder;
    const std::optional<std::string_view> value = resolved_value(document, text, key, holder);
    if (!value || !value->starts_with(open) || !value->ends_with(close)) return false;
    out.assign(*value);
    return true;
}

// The object a reference value names (see read_reference): its number, 0 when the reference
// names none, -1 when the value is no reference.
int32_t reference_number(std::string_view value) {
    size_t index = 0;
    int32_t number = 0;
    int32_t generation = 0;
    return read_reference(value, index, number, generation) ? number : -1;
}

}  // namespace

bool reference_may_follow(std::string_view text, size_t token_end) {
    const size_t second = skip_space_and_comments(text, token_end, text.size());
    const size_t second_end = regular_token_end(text, second);
    if (second_end == second) return false;
    const size_t keyword = skip_space_and_comments(text, second_end, text.size());
    return keyword < text.size() && text[keyword] == 'R';
}

std::string_view object_value(const CorPdfObject& object) {
    const std::string_view text = trim_view(object.value_text);
    if (text.starts_with("<<") && !object.dict_text.empty()) return object.dict_text;
    size_t end = 0;
    // A value that cannot be delimited (an array left open) is the rest of the text.
    if (!skip_value(text, end, text.size())) return text;
    return text.substr(0, end);
}

std::string_view resolve_value(CorPdfDocument& document, std::string_view value,
                               std::shared_ptr<const CorPdfObject>& holder) {
    for (int step = 0; step < kMaxReferenceChain; ++step) {
        const int32_t number = reference_number(value);
        if (number < 0) return value;
        if (number == 0) return {};  // a reference that names no object stands for null
        holder = load_object_shared(document, number);
        value = object_value(*holder);
    }
    return {};
}

std::string get_name_value(CorPdfDocument& document, std::string_view text, std::string_view key) {
    std::shared_ptr<const CorPdfObject> holder;
    const std::optional<std::string_view> value = resolved_value(document, text, key, holder);
    return value ? read_name_value(*value) : std::string();
}

int32_t get_int_value(CorPdfDocument& document, std::string_view text, std::string_view key, int32_t fallback) {
    std::shared_ptr<const CorPdfObject> holder;
    const std::optional<std::string_view> value = resolved_value(document, text, key, holder);
    return value ? read_int_value(*value, fallback) : fallback;
}

double get_number_value(CorPdfDocument& document, std::string_view text, std::string_view key, double fallback) {
    std::shared_ptr<const CorPdfObject> holder;
    const std::optional<std::string_view> value = resolved_value(document, text, key, holder);
    return value ? read_number_value(*value, fallback) : fallback;
}

bool get_dict_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out) {
    return get_container_value(document, text, key, "<<", ">>", out);
}

bool get_array_value(CorPdfDocument& document, std::string_view text, std::string_view key, std::string& out) {
    return get_container_value(document, text, key, "[", "]", out);
}

std::vector<int32_t> get_ref_array_value(CorPdfDocument& document, std::string_view text, std::string_view key) {
    std::vector<int32_t> result;
    std::optional<std::string_view> value = dictionary_value(text, key);
    if (!value) return result;
    std::shared_ptr<const CorPdfObject> holder;
    for (int step = 0; step < kMaxReferenceChain; ++step) {
        if (value->starts_with('[')) {
            // An array that the end of its dictionary closed ("/Kids [3 0 R >>") holds the
            // items up to there.
            append_ref_array(*value, result);
            return result;
        }
        const int32_t number = reference_number(*value);
        if (number <= 0) return result;
        holder = load_object_shared(document, number);
        value = object_value(*holder);
        // A single object where an array of them is expected (a /Contents stream, one kid).
        if (reference_number(*value) < 0 && !value->starts_with('[')) {
            result.push_back(number);
            return result;
        }
    }
    return result;
}

}  // namespace CorExtract
