// The stream filter chain: /Filter and /DecodeParms read out of a stream dictionary text and
// the stages run in order, each output replacing the working buffer.
#include "core/stream_filters.h"

#include "core/flate.h"
#include "core/object_text.h"
#include "core/objects.h"

namespace CorExtract {
namespace {

constexpr std::string_view kFilterKey = "/Filter";
constexpr std::string_view kDecodeParmsKey = "/DecodeParms";
constexpr std::string_view kShortDecodeParmsKey = "/DP";

// What may follow a key for it to count as that key, and what ends a filter name.
bool is_key_boundary(uint8_t byte) {
    return is_text_whitespace(byte) || byte == '(' || byte == ')' || byte == '/' || byte == '<' || byte == '>' ||
           byte == '[' || byte == ']';
}

bool at(std::string_view text, size_t position, uint8_t byte) {
    return position < text.size() && static_cast<uint8_t>(text[position]) == byte;
}

// The first occurrence of key followed by a key boundary; occurrences inside longer keys
// (/FilterX) are passed over. npos when there is none or the key ends the text.
size_t find_whole_key(std::string_view text, std::string_view key) {
    size_t from = 0;
    for (;;) {
        const size_t found = text.find(key, from);
        if (found == std::string_view::npos) return found;
        const size_t after = found + key.size();
        if (after >= text.size()) return std::string_view::npos;
        if (is_key_boundary(static_cast<uint8_t>(text[after]))) return found;
        from = after;
    }
}

// "N G R" at position (no leading whitespace): N on success, with position moved past 'R'.
bool read_reference(std::string_view text, size_t& position, int32_t& number) {
    size_t cursor = position;
    int32_t first = 0;
    int32_t generation = 0;
    if (!parse_signed_int_at(text, cursor, first)) return false;
    cursor = skip_text_whitespace(text, cursor);
    if (!parse_signed_int_at(text, cursor, generation)) return false;
    cursor = skip_text_whitespace(text, cursor);
    if (!at(text, cursor, 'R')) return false;
    number = first;
    position = cursor + 1;
    return true;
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

std::vector<std::string> read_filter_names(std::string_view dict_text) {
    std::vector<std::string> names;
    if (dict_text.size() < kFilterKey.size()) return names;
    const size_t key = find_whole_key(dict_text, kFilterKey);
    if (key == std::string_view::npos) return names;
    size_t position = skip_text_whitespace(dict_text, key + kFilterKey.size());
    if (position >= dict_text.size()) return names;

    if (dict_text[position] == '[') {
        ++position;
        for (;;) {
            if (position >= dict_text.size() || dict_text[position] == ']') break;
            position = skip_text_whitespace(dict_text, position);
            if (position >= dict_text.size() || dict_text[position] == ']') break;
            if (dict_text[position] == '/') {
                std::string name = read_filter_name(dict_text, position);
                if (name.empty()) position += 2;  // a '/' with no name after it
                else names.push_back(std::move(name));
            } else {
                ++position;  // numbers and references inside the array name no filter
            }
        }
    } else if (dict_text[position] == '/') {
        std::string name = read_filter_name(dict_text, position);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

void append_decode_parms_object(CorPdfDocument* document, int32_t number, std::vector<std::string>& list) {
    if (document == nullptr || number <= 0) {
        list.emplace_back();
        return;
    }
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
    // An indirect array of parameter dictionaries contributes its first dictionary only.
    list.push_back(!object->dict_text.empty() ? object->dict_text : extract_first_dict(object->value_text));
}

std::vector<std::string> read_decode_parms(std::string_view dict_text, CorPdfDocument* document) {
    std::vector<std::string> list;
    size_t position;
    const size_t long_key = dict_text.size() >= kDecodeParmsKey.size() ? dict_text.find(kDecodeParmsKey)
                                                                         : std::string_view::npos;
    if (long_key != std::string_view::npos) {
        position = long_key + kDecodeParmsKey.size();
    } else {
        if (dict_text.size() < kShortDecodeParmsKey.size()) return list;
        const size_t short_key = find_whole_key(dict_text, kShortDecodeParmsKey);
        if (short_key == std::string_view::npos) return list;
        position = short_key + kShortDecodeParmsKey.size();
    }
    // Only these four bytes are skipped before the value.
    while (position < dict_text.size() &&
           (dict_text[position] == ' ' || dict_text[position] == '\t' || dict_text[position] == '\r' ||
            dict_text[position] == '\n'))
        ++position;
    if (position >= dict_text.size()) return list;

    std::string dictionary;
    if (at(dict_text, position, '<') && at(dict_text, position + 1, '<')) {
        if (extract_dict_at(dict_text, position, dictionary)) list.push_back(std::move(dictionary));
        return list;
    }
    int32_t number = 0;
    if (dict_text[position] == '[') {
        ++position;
        for (;;) {
            if (position >= dict_text.size() || dict_text[position] == ']') break;
            position = skip_text_whitespace(dict_text, position);
            if (position >= dict_text.size() || dict_text[position] == ']') break;
            if (at(dict_text, position, '<') && at(dict_text, position + 1, '<')) {
                size_t end = 0;
                if (!extract_dict_at(dict_text, position, dictionary, &end)) break;
                list.push_back(std::move(dictionary));
                position = end;
            } else if (dict_text.substr(position, 4) == "null") {
                list.emplace_back();
                position += 4;
            } else if (read_reference(dict_text, position, number)) {
                append_decode_parms_object(document, number, list);
            } else {
                list.emplace_back();
                while (position < dict_text.size() && !is_text_whitespace(static_cast<uint8_t>(dict_text[position])) &&
                       dict_text[position] != ']')
                    ++position;
            }
        }
        return list;
    }
    if (dict_text.substr(position, 4) != "null" && read_reference(dict_text, position, number))
        append_decode_parms_object(document, number, list);
    else
        list.emplace_back();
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
    for (std::string& name : read_filter_names(dict_text)) chain.push_back({std::move(name), {}});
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

    // The first stage reads the raw bytes in place; later stages read the previous output.
    std::vector<uint8_t> buffer;
    std::span<const uint8_t> current = raw;
    for (const CorFilterSpec& stage : chain) {
        const bool predicted_stage = stage.name == "FlateDecode" || stage.name == "LZWDecode";
        if (stage.name == "FlateDecode") buffer = flate_decode(current);
        else if (stage.name == "ASCIIHexDecode") buffer = decode_ascii_hex(current);
        else if (stage.name == "ASCII85Decode") buffer = decode_ascii85(current);
        else if (stage.name == "RunLengthDecode") buffer = decode_run_length(current);
        else if (stage.name == "LZWDecode") buffer = decode_lzw(current, stage.params.early_change);
        else return {};  // image codecs, Crypt and unknown filters are not decoded here
        if (predicted_stage && stage.params.predictor > 1) buffer = apply_predictor(buffer, stage.params);
        if (buffer.empty() && !raw.empty()) return {};
        current = buffer;
    }
    return buffer;
}

}  // namespace CorExtract
