// Vertical metrics and widths of Form XObject fonts: dictionary, descriptor, first descendant and
// the built-in family defaults; never the font program.
#include "fonts/form_font_metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/cid_codes.h"
#include "fonts/font_dictionary.h"
#include "fonts/substitute_fonts.h"

namespace CorExtract {
namespace {

// Metrics outside these are not believed: an ascent or descent this close to the baseline
// takes the usual default, and none may reach past three em.
constexpr float kMinMetricMagnitude = 0.01f;
constexpr float kDefaultAscent = 0.8f;
constexpr float kDefaultDescent = -0.2f;
constexpr float kMaxMetricMagnitude = 3.0f;
// Type3 glyph space to text space when the font gives no usable /FontMatrix.
constexpr float kType3DefaultScale = 0.001f;

// Simple fonts cover one-byte codes.
constexpr int64_t kLastSimpleCode = 255;
// The letter "n": its width stands for a font's default width.
constexpr int32_t kDefaultWidthSampleCode = 110;
constexpr double kDefaultCidWidth = 1000;
// Items read from one /Widths array: codes run from /FirstChar to at most 255.
constexpr int64_t kMaxFormWidthItems = 256;

// A /FirstChar or /LastChar value: truncated toward zero; unreadable values and values outside
// int32 count as below zero.
int64_t read_char_code(CorPdfDocument& document, std::string_view dict, std::string_view key, double fallback) {
    const double value = get_number_value(document, dict, key, fallback);
    if (!(value > -2147483649.0 && value < 2147483648.0)) return -1;
    return static_cast<int64_t>(value);
}

// /MissingWidth of the font's own descriptor in em, or -1.
float read_own_missing_width(CorPdfDocument& document, std::string_view dict) {
    std::string descriptor;
    read_width_font_descriptor(document, dict, descriptor);
    if (descriptor.empty()) return -1.0f;
    const double value = get_number_value(document, descriptor, "/MissingWidth", -1);
    const float width = narrow_to_float(value / 1000.0);
    return value > 0 && std::isfinite(width) ? width : -1.0f;
}

// Walks the numbers of a /Widths array for codes first..last; scale turns each number into the
// stored width. A word (null) takes its code's place without a width; non-finite widths are not
// stored (their code is still used up): an infinite advance would poison every position after it.
template <typename Scale>
void read_widths_array(CorPdfDocument& document, std::string_view dict, int64_t first, int64_t last,
                       CorWidthMap& widths, Scale scale) {
    std::string array;
    if (last < first || !get_array_value(document, dict, "/Widths", array)) return;
    const auto count = static_cast<size_t>(std::min<int64_t>(last - first + 1, kMaxFormWidthItems));
    const std::vector<std::optional<double>> items = read_simple_widths(document, array, count);
    for (size_t index = 0; index < items.size(); ++index) {
        if (!items[index]) continue;
        const float width = scale(*items[index]);
        if (std::isfinite(width)) widths.set(static_cast<int32_t>(first + static_cast<int64_t>(index)), width);
    }
}

void add_type0_widths(CorPdfDocument& document, const CorPdfObject& font, float missing, const std::string& base,
                      CorWidthMap& widths) {
    const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
    if (descendant != nullptr) {
        const std::string& text = descendant->dict_text;
        // Zero and negative /DW values stay; only a non-finite one is refused.
        float default_width = narrow_to_float(get_number_value(document, text, "/DW", kDefaultCidWidth) / 1000.0);
        if (!std::isfinite(default_width)) default_width = static_cast<float>(kDefaultCidWidth / 1000.0);
        widths.set(kDefaultWidthKey, default_width);
        std::string array;
        if (get_array_value(document, text, "/W", array)) parse_cid_widths(document, array, widths);
        // /W is keyed by CID: a code is looked up through the font's CMap.
        key_widths_by_cid(widths, read_font_code_cids(document, font));
    }
    if (!widths.contains(kDefaultWidthKey)) {
        widths.set(kDefaultWidthKey, missing > 0 ? missing : get_default_glyph_width(base, kDefaultWidthSampleCode));
    }
}

void add_type3_widths(CorPdfDocument& document, std::string_view dict, const CorMatrix& matrix, CorWidthMap& widths) {
    int64_t first = read_char_code(document, dict, "/FirstChar", -1);
    int64_t last = read_char_code(document, dict, "/LastChar", -1);
    if (first < 0 || last > kLastSimpleCode || last < first) {
        first = 0;
        last = 0;
    }
    // Type3 widths are in glyph space: the FontMatrix, not a division by 1000, scales them.
    read_widths_array(document, dict, first, last, widths,
                      [&](double value) { return multiply_floats(narrow_to_float(value), matrix.a); });
    widths.set(kDefaultWidthKey, 0.0f);
}

void add_simple_widths(CorPdfDocument& document, std::string_view dict, float missing, const std::string& base,
                       CorWidthMap& widths) {
    const int64_t first = std::max<int64_t>(0, read_char_code(document, dict, "/FirstChar", 0));
    int64_t last = read_char_code(document, dict, "/LastChar", static_cast<double>(kLastSimpleCode));
    if (last < first || last > kLastSimpleCode) last = kLastSimpleCode;
    read_widths_array(document, dict, first, last, widths,
                      [](double value) { return narrow_to_float(value / 1000.0); });
    widths.set(kDefaultWidthKey, missing > 0 ? missing : get_default_glyph_width(base, kDefaultWidthSampleCode));
    for (int64_t code = first; code <= last; ++code) {
        const auto key = static_cast<int32_t>(code);
        if (!widths.contains(key)) widths.set(key, get_default_glyph_width(base, key));
    }
}

}  // namespace

void clamp_vertical_metrics(CorFontVerticalMetrics& metrics) {
    if (!std::isfinite(metrics.ascent) || metrics.ascent <= kMinMetricMagnitude) metrics.ascent = kDefaultAscent;
    if (!std::isfinite(metrics.descent) || metrics.descent >= -kMinMetricMagnitude) metrics.descent = kDefaultDescent;
    metrics.ascent = std::min(metrics.ascent, kMaxMetricMagnitude);
    metrics.descent = std::max(metrics.descent, -kMaxMetricMagnitude);
}

CorFontVerticalMetrics compute_form_font_metrics(CorPdfDocument& document, const CorPdfObject& font,
                                                 CorFormFontClass font_class, const CorMatrix& matrix,
                                                 bool matrix_parsed) {
    const std::string& dict = font.dict_text;
    CorFontVerticalMetrics metrics = make_default_vertical_metrics(get_name_value(document, dict, "/BaseFont"));

    std::string descriptor;
    const bool from_descriptor = find_font_descriptor(document, font, descriptor) &&
                                 read_descriptor_ascent_descent(document, descriptor, metrics.ascent, metrics.descent);
    if (!from_descriptor && font_class == kFormFontType3) {
        // The glyph box through the font's matrix gives the heights of the glyphs' extremes.
        std::string array;
        CorRect box;
        if (get_array_value(document, dict, "/FontBBox", array) && parse_rect_array(array, box)) {
            const float b = matrix_parsed ? matrix.b : 0.0f;
            const float d = matrix_parsed ? matrix.d : kType3DefaultScale;
            const float f = matrix_parsed ? matrix.f : 0.0f;
            const float heights[4] = {b * box.x0 + d * box.y0 + f, b * box.x0 + d * box.y1 + f,
                                      b * box.x1 + d * box.y0 + f, b * box.x1 + d * box.y1 + f};
            metrics.ascent = *std::max_element(std::begin(heights), std::end(heights));
            metrics.descent = *std::min_element(std::begin(heights), std::end(heights));
        }
    }

    clamp_vertical_metrics(metrics);
    return metrics;
}

CorWidthMap compute_form_font_widths(CorPdfDocument& document, const CorPdfObject& font, CorFormFontClass font_class,
                                     const CorMatrix& matrix) {
    const std::string& dict = font.dict_text;
    const float missing = read_own_missing_width(document, dict);
    const std::string base = strip_font_subset_tag(get_name_value(document, dict, "/BaseFont"));
    CorWidthMap widths;
    switch (font_class) {
        case kFormFontType0:
            add_type0_widths(document, font, missing, base, widths);
            break;
        case kFormFontType3:
            add_type3_widths(document, dict, matrix, widths);
            break;
        case kFormFontSimple:
            add_simple_widths(document, dict, missing, base, widths);
            break;
    }
    return widths;
}

}  // namespace CorExtract
