/*
 * Reads PDF function dictionaries of type 2 (exponential) and type 0 (sampled) into the function_
 * fields of a colour-space record, and evaluates them. resolve_function finds the dictionary
 * either inline or in a referenced object, whose stream is decoded into sample bytes.
 * parse_function_dict then hands the entries to the reader chosen by FunctionType. Each reader
 * checks every count against its cap and writes the record only after all checks pass, so a
 * refused function leaves the record as it was. evaluate_function maps the first input through
 * Domain to t in 0..1, interpolates from C0 to C1 by t to the power N or between two neighbouring
 * packed samples, and clamps each output to its Range pair.
 */
#include "content/color_functions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "core/dictionary_tokenizer.h"
#include "core/document.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/stream_filters.h"

namespace CorExtract {
namespace {

constexpr int32_t kExponentialFunction = 2;
constexpr int32_t kSampledFunction = 0;
// BitsPerSample above this is refused, so one sample always fits the 64-bit accumulator of
// read_packed_sample, and 2^bits - 1 is exact as a double.
constexpr int32_t kMaxBitsPerSample = 32;
// A Domain span narrower than this gives t = 0 instead of a division by a near-zero width.
constexpr float kDomainEpsilon = 0.000001f;

// The value of a key when its text is a whole integer; `fallback` otherwise.
int32_t read_whole_int(const CorColorSpaceEntries& entries, const char* key, int32_t fallback) {
    // parse_int reports in `used` how many characters it consumed; the value counts only when that
    // is the whole text, so empty or partly numeric text gives the fallback.
    auto found = entries.find(key);
    if (found == entries.end() || found->second.empty()) return fallback;
    size_t used = 0;
    const int32_t value = parse_int(found->second, &used);
    return used != 0 && used == found->second.size() ? value : fallback;
}

// A number array of the function dictionary; false when it holds more values than any
// function of the supported sizes can use (a hostile array is refused, not truncated).
bool read_numbers(const CorColorSpaceEntries& entries, const char* key, std::vector<float>& out) {
    // Cleared first so that a missing key yields an empty array and true; the readers then put
    // their defaults in place of empty arrays.
    out.clear();
    auto found = entries.find(key);
    if (found == entries.end()) return true;
    out = parse_number_array(found->second);
    // The cap is 2 x kMaxFunctionDimensions, 64 values, one pair for each of the largest number of
    // outputs.
    return out.size() <= kMaxFunctionArrayValues;
}

// x limited to [min(lo, hi), max(lo, hi)]; a NaN bound or value gives the lower bound, so the
// result is never NaN when the bounds are numbers.
float clamp_between(float x, float lo, float hi) {
    const float low = std::min(lo, hi);
    const float high = std::max(lo, hi);
    if (!(x >= low)) return low;
    if (x > high) return high;
    return x;
}

float clamp_unit(float x) {
    if (!(x > 0)) return 0;
    return x < 1 ? x : 1;
}

// Clamps only when Range has a pair for this output: output 1 needs at least four values and uses
// Range[2]..Range[3]; otherwise the value passes unclamped.
void clamp_to_range(const CorColorSpaceDef& space, size_t output, float& value) {
    const std::vector<float>& range = space.function_range;
    if (range.size() >= 2 * output + 2) value = clamp_between(value, range[2 * output], range[2 * output + 1]);
}

// The output count comes from the caller when it gives one, else from the longer of C0 and C1 (at
// least 1); the defaults are C0 all 0, C1 all 1, Domain [0 1] and N 1.
bool parse_exponential(const CorColorSpaceEntries& entries, int32_t outputs, CorColorSpaceDef& space) {
    std::vector<float> c0, c1, domain, range;
    if (!read_numbers(entries, "C0", c0) || !read_numbers(entries, "C1", c1) ||
        !read_numbers(entries, "Domain", domain) || !read_numbers(entries, "Range", range)) {
        return false;
    }
    // Example: outputs 0, C0 [0 0 0] and C1 [1] give count 3, and C1 is then widened to [1 1 1]
    // below.
    size_t count = outputs >= 1 ? static_cast<size_t>(outputs) : std::max<size_t>({c0.size(), c1.size(), 1});
    if (count > static_cast<size_t>(kMaxFunctionDimensions)) return false;
    if (c0.empty()) c0.assign(count, 0.0f);
    if (c1.empty()) c1.assign(count, 1.0f);
    // A shorter array repeats its last value (copied first: resize may move the storage).
    if (c0.size() < count) {
        const float last = c0.back();
        c0.resize(count, last);
    }
    if (c1.size() < count) {
        const float last = c1.back();
        c1.resize(count, last);
    }
    if (domain.size() < 2) domain = {0.0f, 1.0f};

    float exponent = 1.0f;
    auto n = entries.find("N");
    if (n == entries.end() || !parse_strict_number(n->second, exponent)) exponent = 1.0f;

    // Every function_ field is written and the sampled ones are cleared, so nothing of an earlier
    // type 0 function stays in the record.
    space.function_valid = true;
    space.function_type = kExponentialFunction;
    space.function_inputs = 1;
    space.function_outputs = static_cast<int32_t>(count);
    space.function_exponent = exponent;
    space.function_domain = std::move(domain);
    space.function_range = std::move(range);
    space.function_c0 = std::move(c0);
    space.function_c1 = std::move(c1);
    space.function_size.clear();
    space.function_bits_per_sample = 0;
    space.function_encode.clear();
    space.function_decode.clear();
    space.function_samples.reset();
    return true;
}

// Puts defaults in place of arrays of the wrong length, and accepts the function only when the
// sample bytes cover outputs x product(Size) x bits, trimming any surplus bytes.
bool parse_sampled(const CorColorSpaceEntries& entries, std::vector<uint8_t>& samples, int32_t inputs,
                   int32_t outputs, CorColorSpaceDef& space) {
    std::vector<int32_t> size;
    if (auto found = entries.find("Size"); found != entries.end()) size = parse_int_array(found->second);
    if (size.size() > static_cast<size_t>(kMaxFunctionDimensions)) return false;
    for (int32_t entry : size) {
        if (entry < 1) return false;
    }
    // A missing or non-integer BitsPerSample reads as 0 and is refused, as is any value outside
    // 1..32.
    const int32_t bits = read_whole_int(entries, "BitsPerSample", 0);
    if (bits < 1 || bits > kMaxBitsPerSample) return false;

    // The caller's input count wins over the length of Size; an input beyond Size gets the Encode
    // pair [0 0] below.
    const size_t input_count = inputs >= 1 ? static_cast<size_t>(inputs) : size.size();
    if (input_count > static_cast<size_t>(kMaxFunctionDimensions)) return false;

    std::vector<float> domain, range, encode, decode;
    if (!read_numbers(entries, "Domain", domain) || !read_numbers(entries, "Range", range) ||
        !read_numbers(entries, "Encode", encode) || !read_numbers(entries, "Decode", decode)) {
        return false;
    }
    if (domain.size() != 2 * input_count) {
        domain.clear();
        for (size_t i = 0; i < input_count; ++i) domain.insert(domain.end(), {0.0f, 1.0f});
    }
    // Range decides the output count; only without Range does the caller's count (or 1) apply.
    size_t output_count = range.size() / 2;
    if (output_count == 0) output_count = outputs >= 1 ? static_cast<size_t>(outputs) : 1;
    if (output_count > static_cast<size_t>(kMaxFunctionDimensions)) return false;
    // The default Encode for input i is [0, Size_i - 1]: Size [5] gives [0 4], spreading the
    // domain over every sample.
    if (encode.size() != 2 * input_count) {
        encode.clear();
        for (size_t i = 0; i < input_count; ++i) {
            const int32_t entry = i < size.size() ? size[i] : 1;
            encode.push_back(0.0f);
            encode.push_back(static_cast<float>(std::max(entry - 1, 0)));
        }
    }
    // Decode falls back to Range when Range has one pair per output, else to [0 1] for each
    // output.
    if (decode.size() != 2 * output_count) {
        if (range.size() == 2 * output_count) {
            decode = range;
        } else {
            decode.clear();
            for (size_t i = 0; i < output_count; ++i) decode.insert(decode.end(), {0.0f, 1.0f});
        }
    }

    // outputs x product(Size) x bits, refused as soon as it leaves the table bound; the bound
    // is far below 2^64 / 2^32, so no product here can overflow.
    constexpr uint64_t kMaxSampleBits = kMaxFunctionSampleBytes * 8;
    // Example: 3 outputs, 8 bits and Size [256] need 3 x 8 x 256 = 6144 bits, so 768 bytes.
    uint64_t needed_bits = static_cast<uint64_t>(output_count) * static_cast<uint64_t>(bits);
    for (int32_t entry : size) {
        needed_bits *= static_cast<uint64_t>(entry);
        if (needed_bits > kMaxSampleBits) return false;
    }
    // Rounded up to whole bytes: 3 outputs x 4 bits x 5 samples = 60 bits need 8 bytes.
    const uint64_t needed_bytes = (needed_bits + 7) / 8;
    // needed_bytes is at least 1, so an inline dictionary, which brings no samples, is always
    // refused here.
    if (samples.size() < needed_bytes) return false;
    samples.resize(static_cast<size_t>(needed_bytes));

    space.function_valid = true;
    space.function_type = kSampledFunction;
    space.function_inputs = static_cast<int32_t>(input_count);
    space.function_outputs = static_cast<int32_t>(output_count);
    space.function_exponent = 1.0f;
    space.function_domain = std::move(domain);
    space.function_range = std::move(range);
    space.function_c0.clear();
    space.function_c1.clear();
    space.function_size = std::move(size);
    space.function_bits_per_sample = bits;
    space.function_encode = std::move(encode);
    space.function_decode = std::move(decode);
    // The table moves into a shared read-only vector, so copies of the colour space share it.
    space.function_samples = std::make_shared<const std::vector<uint8_t>>(std::move(samples));
    return true;
}

}  // namespace

// Empty text, a dictionary with no entries, or a FunctionType other than 0 or 2 gives false; a
// missing FunctionType reads as -1 and is refused the same way.
bool parse_function_dict(std::string_view dict_text, std::vector<uint8_t> samples, int32_t inputs,
                         int32_t outputs, CorColorSpaceDef& space) {
    if (dict_text.empty()) return false;
    const CorColorSpaceEntries entries = parse_dict_entries(dict_text);
    if (entries.empty()) return false;
    const int32_t type = read_whole_int(entries, "FunctionType", -1);
    // Both readers fill the record only once everything was read, so a refused function
    // leaves `space` as it was.
    if (type == kExponentialFunction) return parse_exponential(entries, outputs, space);
    if (type == kSampledFunction) return parse_sampled(entries, samples, inputs, outputs, space);
    return false;
}

// A reference loads its object and reads its dictionary with the stream as sample data; text
// starting with << is an inline dictionary without samples; any other text gives false. depth is
// only checked here, not raised.
bool resolve_function(std::string_view value_text, CorPdfDocument* document, int32_t inputs, int32_t outputs,
                      CorColorSpaceDef& space, int32_t depth) {
    if (depth > kMaxColorSpaceDepth) return false;
    const std::string_view text = trim_view(value_text);
    if (text.empty()) return false;
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(text, number, generation) && number > 0) {
        if (document == nullptr) return false;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
        const std::string& dictionary = object->dict_text;
        std::vector<uint8_t> samples;
        // The samples are the stream decoded with its own dictionary; when decoding yields
        // nothing, the raw bytes are used instead.
        if (object->has_stream && !object->stream.empty()) {
            const std::span<const uint8_t> raw(object->stream);
            samples = decode_stream(raw, dictionary, document);
            if (samples.empty()) samples.assign(raw.begin(), raw.end());
        }
        return parse_function_dict(dictionary, std::move(samples), inputs, outputs, space);
    }
    if (text.size() >= 2 && text.compare(0, 2, "<<") == 0) return parse_function_dict(text, {}, inputs, outputs, space);
    return false;
}

// Indexes only by function_size[0], so the table is read as one-dimensional: sample_index selects
// a row of function_outputs values.
bool read_packed_sample(const CorColorSpaceDef& space, int64_t sample_index, int32_t output_index, float& value) {
    if (space.function_size.empty() || !space.function_samples) return false;
    if (sample_index < 0 || sample_index >= space.function_size[0]) return false;
    if (output_index < 0 || output_index >= space.function_outputs) return false;
    const int32_t bits = space.function_bits_per_sample;
    if (bits < 1 || bits > kMaxBitsPerSample) return false;

    // All factors are bounded (sample index by Size, outputs and bits by their caps), so the
    // bit position fits easily in 64 bits.
    const uint64_t start = static_cast<uint64_t>(bits) *
                           (static_cast<uint64_t>(space.function_outputs) * static_cast<uint64_t>(sample_index) +
                            static_cast<uint64_t>(output_index));
    const std::vector<uint8_t>& table = *space.function_samples;
    if (start + static_cast<uint64_t>(bits) > static_cast<uint64_t>(table.size()) * 8) return false;

    // Bits are read most significant first and may cross byte boundaries. Example: 4 bits, 3
    // outputs, sample 2 and output 1 start at bit 4 x (3 x 2 + 1) = 28, the low half of byte 3.
    uint64_t raw = 0;
    for (int32_t i = 0; i < bits; ++i) {
        const uint64_t bit = start + static_cast<uint64_t>(i);
        const uint8_t byte = table[static_cast<size_t>(bit / 8)];
        raw = (raw << 1) | ((byte >> (7 - bit % 8)) & 1u);
    }
    // Dividing by 2^bits - 1 makes the largest code 1.0: with 4 bits, code 15 gives 1.0 and code 6
    // gives 0.4.
    const double max_value = static_cast<double>((1ull << bits) - 1);
    value = static_cast<float>(static_cast<double>(raw) / max_value);
    return true;
}

// Only the first input is used, and an empty or non-finite input counts as 0. It is clamped to the
// first Domain pair and scaled to t: Domain [0 2] and input 0.5 give t = 0.25.
bool evaluate_function(const CorColorSpaceDef& space, const std::vector<float>& inputs, std::vector<float>& outputs) {
    if (!space.function_valid || space.function_type < 0) return false;

    float x = inputs.empty() ? 0.0f : inputs[0];
    if (!std::isfinite(x)) x = 0.0f;
    float d0 = 0.0f;
    float d1 = 1.0f;
    if (space.function_domain.size() >= 2) {
        d0 = space.function_domain[0];
        d1 = space.function_domain[1];
    }
    x = clamp_between(x, d0, d1);
    float t = std::fabs(d1 - d0) > kDomainEpsilon ? (x - d0) / (d1 - d0) : 0.0f;
    t = clamp_unit(t);

    if (space.function_type == kExponentialFunction) {
        const int32_t count = space.function_outputs;
        if (count <= 0) return false;
        float exponent = space.function_exponent;
        // An exponent of 0 or a non-finite one is treated as 1. Example: N 2, t 0.5, C0 0 and C1 1
        // give 0.25 before the Range clamp.
        if (!std::isfinite(exponent) || exponent == 0.0f) exponent = 1.0f;
        const float power = static_cast<float>(std::pow(static_cast<double>(t), static_cast<double>(exponent)));
        outputs.assign(static_cast<size_t>(count), 0.0f);
        for (size_t i = 0; i < outputs.size(); ++i) {
            const float c0 = i < space.function_c0.size() ? space.function_c0[i] : 0.0f;
            const float c1 = i < space.function_c1.size() ? space.function_c1[i] : 1.0f;
            float value = c0 + power * (c1 - c0);
            clamp_to_range(space, i, value);
            outputs[i] = value;
        }
        return true;
    }

    if (space.function_type == kSampledFunction) {
        // Only tables with one input, a single Size entry and stored samples are evaluated;
        // anything else gives false.
        if (space.function_inputs != 1 || space.function_outputs <= 0 || space.function_size.size() != 1 ||
            space.function_size[0] < 1 || space.function_bits_per_sample <= 0 || !space.function_samples ||
            space.function_samples->empty()) {
            return false;
        }
        const int32_t sample_count = space.function_size[0];
        const float last = static_cast<float>(sample_count - 1);
        float e0 = 0.0f;
        float e1 = last;
        if (space.function_encode.size() >= 2) {
            e0 = space.function_encode[0];
            e1 = space.function_encode[1];
        }
        // Example: Size 5 with the default Encode [0 4] and t 0.6 gives u 2.4, so samples 2 and 3
        // are mixed with fraction 0.4; at t 1, u is 4 and i and j both name the last sample.
        float u = e0 + t * (e1 - e0);
        // A non-finite Encode value must not reach the index conversion below.
        if (!std::isfinite(u)) u = 0.0f;
        u = clamp_between(u, 0.0f, last);
        const int64_t i = static_cast<int64_t>(std::floor(u));
        const int64_t j = std::min<int64_t>(i + 1, sample_count - 1);
        const float fraction = u - static_cast<float>(i);

        outputs.assign(static_cast<size_t>(space.function_outputs), 0.0f);
        for (size_t k = 0; k < outputs.size(); ++k) {
            float a = 0.0f;
            float b = 0.0f;
            if (!read_packed_sample(space, i, static_cast<int32_t>(k), a) ||
                !read_packed_sample(space, j, static_cast<int32_t>(k), b)) {
                return false;
            }
            float decode0 = 0.0f;
            float decode1 = 1.0f;
            // Each output takes its own Decode pair when there is one, else [0 1], and the
            // interpolated 0..1 sample is mapped into it.
            if (space.function_decode.size() >= 2 * k + 2) {
                decode0 = space.function_decode[2 * k];
                decode1 = space.function_decode[2 * k + 1];
            }
            float value = decode0 + (decode1 - decode0) * (a + (b - a) * fraction);
            clamp_to_range(space, k, value);
            outputs[k] = value;
        }
        return true;
    }
    return false;
}

}  // namespace CorExtract
