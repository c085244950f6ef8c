// The stream filter chain: /Filter and /DecodeParms read out of a stream dictionary text and
// the stages run in order, each output replacing the working buffer.
#include "core/stream_filters.h"

#include <optional>

#include "core/dictionary_entry.h"
#include "core/dictionary_tokenizer.h"
#include "core/flate.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"

namespace CorExtract {
namespace {

constexpr std::string_view kFilterKey = "/Filter";
constexpr std::string_view kDecodeParmsKey = "/DecodeParms";
constexpr std::string_view kShortDecodeParmsKey = "/DP";

// What ends a filter name.
bool is_key_boundary(uint8_t byte) {
    return is_pdf_whitespace(byte) || byte == '(' || byte == ')' || byte == '/' || byte == '<' || byte == '>' ||
           byte == '[' || byte == ']';
}

bool at(std::string_view text, size_t position, uint8_t byte) {
    return position < text.size() && static_cast<uint8_t>(text[position]) == byte;
}

// The elements of an array value ("[" ... "]"), each as its text; an element that cannot be
// delimited ends the list.
template <typename Visit>
void for_each_array_element(std::string_view array, Visit&& visit) {
    size_t position = 1;
    for (;;) {
        position = skip_space_and_comments(array, position, array.size());
        if (position >= array.size() || array[position] == ']') return;
        const size_t start = position;
        if (!skip_value(array, position, array.size())) return;
        visit(array.substr(start, position - start));
    }
}

// A value with its reference followed when a document is there to follow it in.
std::string_view resolve_if_possible(CorPdfDocument* document, std::string_view value,
                                     std::shared_ptr<const CorPdfObject>& holder) {
    return document == nullptr ? value : resolve_value(*document, value, holder);
}

uint8_t hex_digit_value(uint8_t byte) {
    if (byte <= '9') return static_cast<uint8_t>(byte - '0');
    if (byte <= 'F') return static_cast<uint8_t>(byte - 'A' + 10);
    return static_cast<uint8_t>(byte - 'a' + 10);
}

bool is_hex_digit(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
}

// ASCIIHexDecode: digits pair up until '>'; every other byte is ignored; a lone last digit
// is the high half of a final byte.
std::vector<uint8_t> decode_ascii_hex(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size() / 2 + 1);
    bool have_high = false;
    uint8_t high = 0;
    for (uint8_t byte : bytes) {
        if (byte == '>') break;
        if (!is_hex_digit(byte)) continue;
        if (have_high) {
            out.push_back(static_cast<uint8_t>((high << 4) | hex_digit_value(byte)));
            have_high = false;
        } else {
            high = hex_digit_value(byte);
            have_high = true;
        }
    }
    if (have_high) out.push_back(static_cast<uint8_t>(high << 4));
    return out;
}

}  // namespace

std::string expand_filter_abbreviation(std::string_view name) {
    if (name == "Fl") return "FlateDecode";
    if (name == "AHx") return "ASCIIHexDecode";
    if (name == "A85") return "ASCII85Decode";
    if (name == "LZW") return "LZWDecode";
    if (name == "RL") return "RunLengthDecode";
    if (name == "CCF") return "CCITTFaxDecode";
    if (name == "DCT") return "DCTDecode";
    return std::string(name);
}

std::string read_filter_name(std::string_view text, size_t& position) {
    if (!at(text, position, '/')) return {};
    size_t end = position + 1;
    while (end < text.size() && !is_key_boundary(static_cast<uint8_t>(text[end]))) ++end;
    if (end == position + 1) return {};
    const std::string_view name = text.substr(position + 1, end - position - 1);
    position = end;
    return expand_filter_abbreviation(name);
}

std::vector<std::string> read_filter_names(std::string_view dict_text, CorPdfDocument* document) {
    std::vector<std::string> names;
    const std::optional<std::string_view> entry = dictionary_value(dict_text, kFilterKey);
    if (!entry) return names;
    std::shared_ptr<const CorPdfObject> holder;
    const std::string_view value = resolve_if_possible(document, *entry, holder);
    auto add_name = [&names](std::string_view written) {
        size_t position = 0;
        std::string name = read_filter_name(written, position);
        if (!name.empty()) names.push_back(std::move(name));
    };
    if (value.starts_with('[')) {
        // Numbers and other values inside the array name no filter.
        for_each_array_element(value, [&](std::string_view element) {
            std::shared_ptr<const CorPdfObject> element_holder;
            add_name(resolve_if_possible(document, element, element_holder));
        });
    } else {
        add_name(value);
    }
    return names;
}

void append_decode_parms_object(CorPdfDocument* document, int32_t number, std::vector<std::string>& list) {
    if (document == nullptr || number <= 0) {
        list.emplace_back();
        return;
    }
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
    if (!object->dict_text.empty()) {
        list.push_back(object->dict_text);
        return;
    }
    // An indirect array of parameter dictionaries contributes its first dictionary only.
    std::string first;
    if (object->value_text.starts_with('[')) {
        for_each_array_element(object->value_text, [&first](std::string_view element) {
            if (first.empty() && element.starts_with("<<")) first = element;
        });
    }
    list.push_back(std::move(first));
}

std::vector<std::string> read_decode_parms(std::string_view dict_text, CorPdfDocument* document) {
    std::vector<std::string> list;
    std::optional<std::string_view> entry = dictionary_value(dict_text, kDecodeParmsKey);
    if (!entry) entry = dictionary_value(dict_text, kShortDecodeParmsKey);
    if (!entry || entry->empty()) return list;
    const std::string_view value = *entry;
    if (value.starts_with("<<")) {
        if (value.ends_with(">>")) list.emplace_back(value);
        return list;
    }
    if (value.starts_with('[')) {
        for_each_array_element(value, [&](std::string_view element) {
            if (element.starts_with("<<")) {
                list.emplace_back(element);  // delimited: the array holds it whole
            } else if (is_reference_value(element)) {
                int32_t number = 0;
                int32_t generation = 0;
                parse_ref(element, number, generation);
                append_decode_parms_object(document, number, list);
            } else {
                list.emplace_back();  // null, or a value that is no dictionary
            }
        });
        return list;
    }
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(value, number, generation)) {
        append_decode_parms_object(document, number, list);
    } else {
        list.emplace_back();
    }
    return list;
}

CorPredictorParams parse_predictor_params(std::string_view entry) {
    CorPredictorParams params;
    if (entry.empty()) return params;
    params.predictor = get_int_value(entry, "/Predictor", 1);
    params.colors = get_int_value(entry, "/Colors", 1);
    params.bits_per_component = get_int_value(entry, "/BitsPerComponent", 8);
    params.bits_per_component = get_int_value(entry, "/BPC", params.bits_per_component);
    params.columns = get_int_value(entry, "/Columns", 1);
    params.early_change = get_int_value(entry, "/EarlyChange", 1);
    if (params.colors <= 0) params.colors = 1;
    if (params.bits_per_component <= 0) params.bits_per_component = 8;
    if (params.columns <= 0) params.columns = 1;
    if (params.early_change != 0 && params.early_change != 1) params.early_change = 1;
    if (params.predictor <= 0) params.predictor = 1;
    return params;
}

std::vector<CorFilterSpec> build_filter_chain(std::string_view dict_text, CorPdfDocument* document) {
    std::vector<CorFilterSpec> chain;
    for (std::string& name : read_filter_names(dict_text, document)) chain.push_back({std::move(name), {}});
    // Without a filter the parameters would go unused; not reading them also spares the
    // object loads an indirect entry would cost.
    if (chain.empty()) return chain;
    const std::vector<std::string> parms = read_decode_parms(dict_text, document);
    for (size_t i = 0; i < chain.size() && i < parms.size(); ++i) chain[i].params = parse_predictor_params(parms[i]);
    return chain;
}

std::vector<uint8_t> decode_stream(std::span<const uint8_t> raw, std::string_view dict_text,
                                   CorPdfDocument* document) {
    const std::vector<CorFilterSpec> chain = build_filter_chain(dict_text, document);
    if (chain.empty()) return {raw.begin(), raw.end()};

    // The stages together produce no more than one Flate stage may inflate from the stored bytes:
    // a chain whose every stage multiplies the data (RunLength after RunLength) would otherwise
    // cost each stage's own bound in turn. A stage that passes what is left fails the chain.
    size_t budget = flate_output_limit(raw.size());
    // The first stage reads the raw bytes in place; later stages read the previous output.
    std::vector<uint8_t> buffer;
    std::span<const uint8_t> current = raw;
    for (const CorFilterSpec& stage : chain) {
        const bool predicted_stage = stage.name == "FlateDecode" || stage.name == "LZWDecode";
        if (stage.name == "FlateDecode") buffer = flate_decode(current, budget);
        else if (stage.name == "ASCIIHexDecode") buffer = decode_ascii_hex(current);
        else if (stage.name == "ASCII85Decode") buffer = decode_ascii85(current);
        else if (stage.name == "RunLengthDecode") buffer = decode_run_length(current, budget);
        else if (stage.name == "LZWDecode") buffer = decode_lzw(current, stage.params.early_change, budget);
        else return {};  // image codecs, Crypt and unknown filters are not decoded here
        if (buffer.size() > budget) return {};
        budget -= buffer.size();
        if (predicted_stage && stage.params.predictor > 1) buffer = apply_predictor(buffer, stage.params);
        if (buffer.empty() && !raw.empty()) return {};
        current = buffer;
    }
    return buffer;
}

}  // namespace CorExtract
