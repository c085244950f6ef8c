// Codespace ranges, bytes per code, FontMatrix and vertical metrics of fonts.
#include "content/font_code_loaders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "content/font_cache.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/embedded_cmap.h"
#include "fonts/font_completion.h"
#include "fonts/font_dictionary.h"
#include "fonts/predefined_codespaces.h"
#include "fonts/substitute_fonts.h"

namespace CorExtract {
namespace {

// Composite fonts read at least two bytes per code.
constexpr int32_t kMinCompositeCodeBytes = 2;
// Metrics outside these are not believed: an ascent or descent this close to the baseline
// takes the usual default, and none may reach past three em.
constexpr float kMinMetricMagnitude = 0.01f;
constexpr float kDefaultAscent = 0.8f;
constexpr float kDefaultDescent = -0.2f;
constexpr float kMaxMetricMagnitude = 3.0f;

bool is_composite(const CorPdfObject& font) { return get_name_value(font.dict_text, "/Subtype") == "Type0"; }

// The codespace ranges of a referenced CMap stream with its bases; empty when the object has no
// stream data.
CorCodeSpaceRanges read_cmap_codespaces(CorPdfDocument& document, int32_t number) {
    const std::shared_ptr<const CorEmbeddedCMap> cmap = read_embedded_cmap(document, number);
    return cmap != nullptr ? cmap->codespaces : CorCodeSpaceRanges();
}

bool read_matrix_key(CorPdfDocument& document, std::string_view dict, CorMatrix& out) {
    std::string array;
    CorMatrix matrix;
    if (!get_array_value(document, dict, "/FontMatrix", array) || !parse_matrix_array(array, matrix)) return false;
    out = matrix;
    return true;
}

// The vertical extent of a Type3 /FontBBox through the glyph matrix's b, d and f.
bool read_type3_box_metrics(CorPdfDocument& document, std::string_view dict, const CorMatrix& matrix,
                            CorFontVerticalMetrics& metrics) {
    std::string array;
    CorRect box;
    if (!get_array_value(document, dict, "/FontBBox", array) || !parse_rect_array(array, box)) return false;
    const std::array<float, 4> ys = {
        matrix.b * box.x0 + matrix.d * box.y0 + matrix.f,
        matrix.b * box.x0 + matrix.d * box.y1 + matrix.f,
        matrix.b * box.x1 + matrix.d * box.y0 + matrix.f,
        matrix.b * box.x1 + matrix.d * box.y1 + matrix.f,
    };
    metrics.ascent = *std::max_element(ys.begin(), ys.end());
    metrics.descent = *std::min_element(ys.begin(), ys.end());
    return true;
}

// Ascent and descent as the text code believes them: a value that is not finite or lies within
// 0.01 em of the baseline takes the usual default (0.8, -0.2), and neither reaches past 3 em.
void clamp_vertical_metrics(CorFontVerticalMetrics& metrics) {
    if (!std::isfinite(metrics.ascent) || metrics.ascent <= kMinMetricMagnitude) metrics.ascent = kDefaultAscent;
    if (!std::isfinite(metrics.descent) || metrics.descent >= -kMinMetricMagnitude) metrics.descent = kDefaultDescent;
    metrics.ascent = std::min(metrics.ascent, kMaxMetricMagnitude);
    metrics.descent = std::max(metrics.descent, -kMaxMetricMagnitude);
}

}  // namespace

CorCodeSpaceRanges compute_font_codespaces(CorPdfDocument& document, const CorPdfObject& font) {
    const std::string& dict = font.dict_text;
    CorCodeSpaceRanges ranges = read_cmap_codespaces(document, get_ref_value(dict, "/Encoding"));
    // A predefined CMap by name (Identity-H, 90ms-RKSJ-H, ...) splits codes by its own ranges:
    // one- and two-byte codes mix in most of them.
    if (ranges.empty()) ranges = predefined_cmap_codespaces(get_name_value(document, dict, "/Encoding"));
    if (ranges.empty()) ranges = read_cmap_codespaces(document, get_ref_value(dict, "/ToUnicode"));
    return ranges;
}

int32_t compute_font_code_bytes(const CorPdfObject& font, const CorCodeSpaceRanges* codespaces) {
    if (!is_composite(font)) return 1;
    int32_t bytes = kMinCompositeCodeBytes;
    if (codespaces != nullptr) {
        for (const CorCodeSpaceRange& range : *codespaces) bytes = std::max(bytes, range.byte_count);
    }
    return bytes;
}

CorMatrix compute_font_matrix(CorPdfDocument& document, const CorPdfObject& font) {
    CorMatrix matrix;
    if (read_matrix_key(document, font.dict_text, matrix)) return matrix;
    if (is_composite(font)) {
        const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
        if (descendant != nullptr) read_matrix_key(document, descendant->dict_text, matrix);
    }
    return matrix;
}

CorFontVerticalMetrics compute_font_metrics(CorPdfDocument& document, const CorPdfObject& font,
                                            const CorMatrix& font_matrix) {
    const std::string& dict = font.dict_text;
    const std::string base = strip_font_subset_tag(get_name_value(document, dict, "/BaseFont"));
    const bool type3 = is_type3_subtype(get_name_value(document, dict, "/Subtype"));

    CorFontVerticalMetrics metrics = make_default_vertical_metrics(base);
    metrics.base_name = base;

    std::string descriptor;
    bool found = find_font_descriptor(document, font, descriptor) &&
                 read_descriptor_metrics(document, descriptor, metrics);
    if (!found && type3) found = read_type3_box_metrics(document, dict, font_matrix, metrics);
    if (!found) {
        std::pair<float, float> extent{metrics.ascent, metrics.descent};
        if (read_font_program_metrics(document, font, extent)) {
            metrics.ascent = extent.first;
            metrics.descent = extent.second;
        }
    }
    clamp_vertical_metrics(metrics);
    set_font_style_flags(metrics);
    return metrics;
}

std::shared_ptr<const CorCodeSpaceRanges> cached_font_codespaces(CorPdfDocument& document, int32_t font_number) {
    return cached_font_value(document, document.font_codespace_cache, font_number,
                             [&]() -> std::shared_ptr<const CorCodeSpaceRanges> {
                                 const auto font = load_object_shared(document, font_number);
                                 if (!is_composite(*font)) return nullptr;
                                 return std::make_shared<const CorCodeSpaceRanges>(
                                     compute_font_codespaces(document, *font));
                             });
}

int32_t cached_font_code_bytes(CorPdfDocument& document, int32_t font_number) {
    return cached_font_value(document, document.font_code_bytes_cache, font_number, [&] {
        const std::shared_ptr<const CorCodeSpaceRanges> ranges = cached_font_codespaces(document, font_number);
        return compute_font_code_bytes(*load_object_shared(document, font_number), ranges.get());
    });
}

CorMatrix cached_font_matrix(CorPdfDocument& document, int32_t font_number) {
    return cached_font_value(document, document.font_matrix_cache, font_number, [&] {
        return compute_font_matrix(document, *load_object_shared(document, font_number));
    });
}

CorFontVerticalMetrics cached_font_metrics(CorPdfDocument& document, int32_t font_number) {
    return cached_font_value(document, document.font_metrics_cache, font_number, [&] {
        const CorMatrix matrix = cached_font_matrix(document, font_number);
        return compute_font_metrics(document, *load_object_shared(document, font_number), matrix);
    });
}

}  // namespace CorExtract
