// PDF functions of types 2 (exponential) and 0 (sampled), read as the tint transform of
// Separation and DeviceN colour spaces and evaluated when a colour is converted.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "content/color_spaces.h"

namespace CorExtract {

struct CorPdfDocument;

// Input and output counts of a function, and the number of values of each of its arrays
// (Domain, Range, C0, C1, Size, Encode, Decode), are limited so that no count read from a
// file sizes an allocation; a function beyond them is not read.
inline constexpr int32_t kMaxFunctionDimensions = kMaxColorComponents;
inline constexpr size_t kMaxFunctionArrayValues = 2 * static_cast<size_t>(kMaxFunctionDimensions);
// Largest sample table of a type 0 function.
inline constexpr uint64_t kMaxFunctionSampleBytes = 16ull << 20;

// Reads a function dictionary into the function_ fields of `space`; `samples` is the decoded
// stream data of a type 0 function (empty for an inline dictionary). On false `space` is left
// as it was.
bool parse_function_dict(std::string_view dict_text, std::vector<uint8_t> samples, int32_t inputs,
                         int32_t outputs, CorColorSpaceDef& space);
// Finds the function dictionary (inline, or a referenced object with its stream data) of a
// tint-transform value and reads it.
bool resolve_function(std::string_view value_text, CorPdfDocument* document, int32_t inputs, int32_t outputs,
                      CorColorSpaceDef& space, int32_t depth);

// Runs the tint transform stored in `space` (first input only).
bool evaluate_function(const CorColorSpaceDef& space, const std::vector<float>& inputs, std::vector<float>& outputs);
// One sample of a type 0 table, scaled to 0..1; false for any access outside the table.
bool read_packed_sample(const CorColorSpaceDef& space, int64_t sample_index, int32_t output_index, float& value);

}  // namespace CorExtract
