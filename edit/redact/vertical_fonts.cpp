#include "edit/redact/vertical_fonts.h"

#include <algorithm>
#include <cmath>

#include "core/dictionary_tokenizer.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/cmap_tokens.h"
#include "fonts/font_dictionary.h"

namespace CorExtract {

namespace {

// /W2 runs kept per font; real fonts list a few hundred.
constexpr size_t kMaxVerticalMetricRuns = 65536;
// Bytes of an embedded CMap searched for its /WMode.
constexpr size_t kMaxCMapBytesSearched = size_t{1} << 20;

// A predefined CMap name that writes vertically: "V" or a name ending in "-V".
bool is_vertical_cmap_name(std::string_view name) {
    return name == "V" || (name.size() > 2 && name.substr(name.size() - 2) == "-V");
}

bool embedded_cmap_is_vertical(CorPdfDocument& document, int32_t number) {
    const std::shared_ptr<const CorPdfObject> cmap = load_object_shared(document, number);
    if (get_int_value(document, cmap->dict_text, "/WMode", 0) == 1) return true;
    if (!cmap->has_stream) return false;
    std::vector<uint8_t> data = decode_stream(cmap->stream, cmap->dict_text, &document);
    if (data.empty()) data = cmap->stream;
    std::string_view text(reinterpret_cast<const char*>(data.data()), std::min(data.size(), kMaxCMapBytesSearched));
    // The program's "/WMode 1 def", read as tokens: not a longer name, a string or a comment.
    const std::vector<std::string_view> tokens = tokenize_cmap_text(text, text.size(), true, text.size());
    const auto key = std::find(tokens.begin(), tokens.end(), "/WMode");
    return key != tokens.end() && key + 1 != tokens.end() && key[1] == "1";
}

float finite_or(double value, float fallback) {
    return std::isfinite(value) ? static_cast<float>(value) : fallback;
}

// The largest float below 2^32: CIDs from the file are converted to integers only up to it.
constexpr float kLargestCid = 4294967040.0f;

// The items of an array, each read through references (for_each_resolved_array_item), as texts;
// at most max_items of them.
std::vector<std::string> resolved_items(CorPdfDocument& document, std::string_view array, size_t max_items) {
    std::vector<std::string> items;
    for_each_resolved_array_item(document, array, [&](std::string_view item) {
        if (items.size() >= max_items) return false;
        items.emplace_back(trim_view(item));
        return true;
    });
    return items;
}

// The numbers among the items of an array read through references; other items are passed over.
std::vector<float> resolved_numbers(CorPdfDocument& document, std::string_view array, size_t max_items) {
    std::vector<float> numbers;
    for (const std::string& item : resolved_items(document, array, max_items)) {
        float value = 0;
        if (parse_strict_number(item, value)) numbers.push_back(value);
    }
    return numbers;
}

// /W2: "c [w1 vx vy ...]" gives consecutive CIDs from c; "first last w1 vx vy" a run. Every item
// and list is read through references. An item that starts no entry of either form is dropped and
// the reading goes on from the next one, as /W is read (parse_cid_widths).
std::vector<CorVerticalMetric> parse_w2(CorPdfDocument& document, const std::vector<std::string>& items) {
    std::vector<CorVerticalMetric> runs;
    for (size_t i = 0; i < items.size() && runs.size() < kMaxVerticalMetricRuns;) {
        float first = 0;
        if (!parse_strict_number(items[i], first) || first < 0 || first > kLargestCid) {
            ++i;
            continue;
        }
        if (i + 1 < items.size() && !items[i + 1].empty() && items[i + 1].front() == '[') {
            const std::vector<float> values = resolved_numbers(document, items[i + 1], 3 * kMaxVerticalMetricRuns);
            uint32_t cid = static_cast<uint32_t>(first);
            for (size_t v = 0; v + 2 < values.size() && runs.size() < kMaxVerticalMetricRuns; v += 3, ++cid) {
                runs.push_back({cid, cid, finite_or(values[v] / 1000.0, -1.0f), finite_or(values[v + 1] / 1000.0, 0.0f),
                                finite_or(values[v + 2] / 1000.0, 0.88f)});
            }
            i += 2;
            continue;
        }
        float last = 0;
        float values[3];
        if (i + 4 >= items.size() || !parse_strict_number(items[i + 1], last) || last < first ||
            !parse_strict_number(items[i + 2], values[0]) || !parse_strict_number(items[i + 3], values[1]) ||
            !parse_strict_number(items[i + 4], values[2])) {
            ++i;
            continue;
        }
        runs.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(std::min(last, kLargestCid)),
                        finite_or(values[0] / 1000.0, -1.0f), finite_or(values[1] / 1000.0, 0.0f),
                        finite_or(values[2] / 1000.0, 0.88f)});
        i += 5;
    }
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return runs;
}

std::shared_ptr<const CorVerticalFont> read_vertical_font(CorPdfDocument& document, int32_t font_number) {
    const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, font_number);
    const std::string& dict = font->dict_text;
    if (get_name_value(document, dict, "/Subtype") != "Type0") return nullptr;
    const std::string encoding = get_name_value(document, dict, "/Encoding");
    const int32_t cmap = get_ref_value(dict, "/Encoding");
    const bool vertical = cmap >= 1 ? embedded_cmap_is_vertical(document, cmap) : is_vertical_cmap_name(encoding);
    if (!vertical) return nullptr;
    auto result = std::make_shared<CorVerticalFont>();
    const std::shared_ptr<const CorPdfObject> descendant_font = load_first_descendant_font(document, dict);
    if (descendant_font == nullptr) return result;
    const std::string& descendant = descendant_font->dict_text;
    std::string array;
    if (get_array_value(document, descendant, "/DW2", array)) {
        const std::vector<float> dw2 = resolved_numbers(document, array, kMaxVerticalMetricRuns);
        if (dw2.size() >= 2) {
            result->origin_y = finite_or(dw2[0] / 1000.0, 0.88f);
            result->advance = finite_or(dw2[1] / 1000.0, -1.0f);
        }
    }
    if (get_array_value(document, descendant, "/W2", array)) {
        result->metrics = parse_w2(document, resolved_items(document, array, 5 * kMaxVerticalMetricRuns));
    }
    return result;
}

}  // namespace

CorVerticalFontsByName load_vertical_fonts(CorPdfDocument& document, const CorResourceRefs& resource_fonts,
                                           CorVerticalFontCache* cache) {
    CorVerticalFontsByName fonts;
    for (const auto& [name, number] : resource_fonts) {
        std::shared_ptr<const CorVerticalFont> font;
        bool known = false;
        if (cache != nullptr) {
            std::lock_guard<std::mutex> lock(cache->mutex);
            const auto found = cache->fonts.find(number);
            if (found != cache->fonts.end()) {
                font = found->second;
                known = true;
            }
        }
        if (!known) {
            font = read_vertical_font(document, number);
            if (cache != nullptr) {
                std::lock_guard<std::mutex> lock(cache->mutex);
                cache->fonts.try_emplace(number, font);
            }
        }
        if (font) fonts[name] = std::move(font);
    }
    return fonts;
}

}  // namespace CorExtract
