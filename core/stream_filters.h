// The stream filter chain: /Filter and /DecodeParms read out of a stream dictionary text and
// run in order. Failures are silent: an empty result.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream_decoders.h"

namespace CorExtract {

struct CorPdfDocument;

struct CorFilterSpec {
    std::string name;  // full name without '/'
    CorPredictorParams params;
};

// document may be null: references in /Filter and /DecodeParms then give no filter and default
// parameters.
std::vector<uint8_t> decode_stream(std::span<const uint8_t> raw, std::string_view dict_text,
                                   CorPdfDocument* document);
std::vector<CorFilterSpec> build_filter_chain(std::string_view dict_text, CorPdfDocument* document);
// The filter names of /Filter (a name or an array of them), abbreviations expanded; with a
// document, references to the array or to its names are followed.
std::vector<std::string> read_filter_names(std::string_view dict_text, CorPdfDocument* document = nullptr);
std::string read_filter_name(std::string_view text, size_t& position);
std::string expand_filter_abbreviation(std::string_view name);
std::vector<std::string> read_decode_parms(std::string_view dict_text, CorPdfDocument* document);
void append_decode_parms_object(CorPdfDocument* document, int32_t number, std::vector<std::string>& list);
CorPredictorParams parse_predictor_params(std::string_view entry);

}  // namespace CorExtract
