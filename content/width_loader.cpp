// Width maps of fonts: glyph advances in em by character code, with the default width
// under key -1 and the italic hint under key -2.
#include "content/width_loader.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "content/deferred_font_maps.h"
#include "content/to_unicode_loader.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/cid_codes.h"
#include "fonts/font_completion.h"
#include "fonts/font_dictionary.h"
#include "fonts/substitute_fonts.h"

namespace CorExtract {
namespace {

// Codes of a simple font that get a built-in width when nothing else gives one.
constexpr int32_t kLastSimpleCode = 255;
// /DW of a CIDFont when absent, in glyph-space units.
constexpr double kDefaultCidWidth = 1000.0;

void read_composite_widths(CorPdfDocument& document, const CorPdfObject& font, float missing, CorWidthMap& widths) {
    const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, font.dict_text);
    if (descendant != nullptr) {
        const std::string& text = descendant->dict_text;
        widths.set(kDefaultWidthKey, static_cast<float>(get_number_value(document, text, "/DW", kDefaultCidWidth) / 1000.0));
        std::string array;
        if (get_array_value(document, text, "/W", array)) parse_cid_widths(document, array, widths);
        // /W is keyed by CID: a code is looked up through the font's CMap.
        key_widths_by_cid(widths, read_font_code_cids(document, font));
    }
    if (!widths.contains(kDefaultWidthKey) && missing > 0) widths.set(kDefaultWidthKey, missing);
}

}  // namespace

int32_t read_char_code_bound(CorPdfDocument& document, std::string_view dict_text, std::string_view key) {
    return get_int_value(document, dict_text, key, -1);
}

// The program completion writes only codes from 0 up and the default fill only codes from
// /FirstChar up, so the keys that this reading sets last (the italic hint, the default width)
// are final before either runs.
CorWidthMap read_font_widths(CorPdfDocument& document, const CorPdfObject& font) {
    const std::string& dict = font.dict_text;
    CorWidthMap widths;

    const std::string subtype = get_name_value(document, dict, "/Subtype");
    const bool type3 = is_type3_subtype(subtype);
    const float scale = type3 ? read_font_matrix_scale(document, font) : 1.0f;
    const std::string base = strip_font_subset_tag(get_name_value(document, dict, "/BaseFont"));
    const float missing = read_missing_width(document, font);

    if (subtype == "Type0") {
        read_composite_widths(document, font, missing, widths);
    } else {
        int32_t first = read_char_code_bound(document, dict, "/FirstChar");
        int32_t last = read_char_code_bound(document, dict, "/LastChar");
        if (type3 && (first < 0 || last > kLastSimpleCode || last < first)) first = last = 0;
        if (type3 || (first >= 0 && last >= first)) {
            std::string array;
            if (get_array_value(document, dict, "/Widths", array)) {
                std::vector<bool> given(kLastSimpleCode + 1, false);
                const size_t count = static_cast<size_t>(std::min<int64_t>(int64_t{last} - first + 1, static_cast<int64_t>(kMaxSimpleWidthEntries)));
                const std::vector<std::optional<double>> items = read_simple_widths(document, array, count);
                for (size_t index = 0; index < items.size(); ++index) {
                    // A word (null) takes its code's place without a width, as pdftotext and
                    // mutool read it.
                    if (!items[index]) continue;
                    const double value = *items[index];
                    const int32_t code = first + static_cast<int32_t>(index);
                    if (code >= 0 && code <= kLastSimpleCode) given[static_cast<size_t>(code)] = true;
                    if (type3) {
                        widths.set(code, multiply_floats(static_cast<float>(value), scale));
                    } else if (value >= 0 && std::isfinite(value)) {
                        // A zero is a real width (glyphs drawn over one another); only a
                        // negative entry counts as absent.
                        widths.set(code, static_cast<float>(value / 1000.0));
                    }
                }
                if (!type3) {
                    // A code that /Widths gives no number (below /FirstChar, past /LastChar,
                    // past the array's numbers, a null) is drawn /MissingWidth wide, 0 without
                    // one: so pdftotext and mutool both place it, whatever the program's glyph.
                    // A negative number stays a width the program fills.
                    const float outside = missing > 0 ? missing : 0.0f;
                    for (int32_t code = 0; code <= kLastSimpleCode; ++code) {
                        if (!given[static_cast<size_t>(code)]) widths.set(code, outside);
                    }
                }
            }
        }

        if (type3) {
            if (!widths.contains(kDefaultWidthKey)) widths.set(kDefaultWidthKey, 0.0f);
        } else {
            if (!widths.contains(kDefaultWidthKey) && missing > 0) widths.set(kDefaultWidthKey, missing);
            const std::string lower = to_lower_ascii(base);
            if (!base.empty() && (lower.find("italic") != std::string::npos ||
                                  lower.find("oblique") != std::string::npos)) {
                widths.set(kItalicHintKey, 1.0f);
            }
        }
    }

    if (!widths.empty() && !type3) {
        const auto default_width = widths.find(kDefaultWidthKey);
        // A descendant's /DW of 0 is the width its absent CIDs are drawn with; elsewhere a
        // default of 0 or less means none was given.
        const bool from_descendant = subtype == "Type0" && has_descendant_font(document, font);
        if (default_width && (*default_width < 0 || (*default_width == 0 && !from_descendant))) {
            widths.erase(kDefaultWidthKey);
        }
    }
    return widths;
}

bool has_descendant_font(CorPdfDocument& document, const CorPdfObject& font) {
    return load_first_descendant_font(document, font.dict_text) != nullptr;
}

void complete_font_widths(CorPdfDocument& document, const CorPdfObject& font, const CorToUnicodeMap* to_unicode,
                          CorWidthMap& widths) {
    const std::string& dict = font.dict_text;
    const std::string subtype = get_name_value(document, dict, "/Subtype");
    if (is_type3_subtype(subtype)) return;
    // A CID that /W leaves out is drawn with the descendant's /DW (1000 when absent), never with
    // the program's advance: only a composite font without a descendant asks its program.
    if (subtype == "Type0") {
        if (!has_descendant_font(document, font)) complete_widths_from_font_program(document, font, to_unicode, widths);
        return;
    }
    // A font that embeds no program and whose name is of no standard family is measured with the
    // standard font that stands in for it (Times for a bare name), as readers lay it out; only
    // codes that /Widths leaves without a number take these widths.
    std::string descriptor;
    const bool has_descriptor = find_font_descriptor(document, font, descriptor);
    const std::string base = stand_in_font_name(strip_font_subset_tag(get_name_value(document, dict, "/BaseFont")),
                                                has_descriptor, get_int_value(document, descriptor, "/Flags", 0));
    complete_widths_from_font_program(document, font, to_unicode, widths, base);
    const int32_t first = read_char_code_bound(document, dict, "/FirstChar");
    int32_t last = read_char_code_bound(document, dict, "/LastChar");
    const int32_t from = first >= 1 ? first : 0;
    if (last < from || last > kLastSimpleCode) last = kLastSimpleCode;
    for (int32_t code = from; code <= last; ++code) {
        if (!widths.contains(code)) widths.set(code, get_default_glyph_width(base, code));
    }
}

CorWidthMap compute_font_widths(CorPdfDocument& document, const CorPdfObject& font,
                                const CorToUnicodeMap* to_unicode) {
    CorWidthMap widths = read_font_widths(document, font);
    complete_font_widths(document, font, to_unicode, widths);
    return widths;
}

std::shared_ptr<const CorWidthMap> cached_font_widths(CorPdfDocument& document, int32_t font_number) {
    return cached_font_text_maps(document, font_number).widths;
}

}  // namespace CorExtract
