// Fonts of Form XObject resources: found through the resources' /Font dictionary, computed once
// per font object and shared through the document's six per-font caches.
#include "fonts/form_fonts.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/cid_codes.h"
#include "fonts/cmap_parser.h"
#include "fonts/codespace_ranges.h"
#include "fonts/encodings.h"
#include "fonts/font_dictionary.h"
#include "fonts/font_resources.h"
#include "fonts/form_font_metrics.h"
#include "fonts/predefined_codespaces.h"

namespace CorExtract {
namespace {

// Code points below this that are not TAB, LF, CR or printable ASCII are control characters; a
// to-Unicode entry holding one is a broken mapping rather than text.
constexpr int32_t kFirstNonControlCodePoint = 160;
// Composite fonts read at least two bytes per code.
constexpr int32_t kMinCompositeCodeBytes = 2;

// The stream bytes of an object: decoded when its filters decode, else the raw bytes (a stream
// with an unsupported filter is often a plain CMap anyway). storage holds the decoded bytes.
std::span<const uint8_t> stream_bytes(CorPdfDocument& document, const CorPdfObject& object,
                                      std::vector<uint8_t>& storage) {
    // When decoding yields nothing, the raw bytes are returned. The span then points into either
    // object.stream or storage, so both must outlive it.
    storage = decode_stream(object.stream, object.dict_text, &document);
    if (storage.empty()) return object.stream;
    return storage;
}

// For example, 0x7F and 0x80 to 0x9F count as control characters, while 160 and everything above
// do not.
bool is_control_code_point(int32_t value) {
    if (value >= kFirstNonControlCodePoint) return false;
    return !(value == 9 || value == 10 || value == 13 || (value >= 32 && value <= 126));
}

// Codes are gathered first and erased afterwards, so the map is not changed while for_each walks
// it. A single control code point anywhere in an entry's text drops the whole entry.
void erase_control_entries(CorToUnicodeMap& map) {
    std::vector<int32_t> erased;
    map.for_each([&](int32_t code, std::span<const int32_t> text) {
        if (std::any_of(text.begin(), text.end(), is_control_code_point)) erased.push_back(code);
    });
    for (const int32_t code : erased) map.erase(code);
}

struct CorFontEncodingFacts {
    std::string name;
    std::string dict_text;
};

// The name comes from /Encoding itself. Failing that, when /Encoding is a reference, it comes from
// /BaseEncoding of the referenced dictionary, or from its value text.
CorFontEncodingFacts read_encoding_facts(CorPdfDocument& document, std::string_view dict) {
    CorFontEncodingFacts facts;
    facts.name = get_name_value(document, dict, "/Encoding");
    if (facts.name.empty()) {
        const int32_t number = get_ref_value(dict, "/Encoding");
        if (number > 0) {
            const std::shared_ptr<const CorPdfObject> encoding = load_object_shared(document, number);
            facts.dict_text = encoding->dict_text;
            facts.name = get_name_value(document, facts.dict_text, "/BaseEncoding");
            if (facts.name.empty()) facts.name = get_name_value(document, encoding->value_text, "/BaseEncoding");
        }
    }
    // No dictionary text came from a reference, so /Encoding is tried as a dictionary. In that
    // case the name comes from this dictionary's /BaseEncoding only if nothing was found before.
    if (facts.dict_text.empty()) {
        std::string inline_dict;
        if (get_dict_value(document, dict, "/Encoding", inline_dict)) {
            facts.dict_text = std::move(inline_dict);
            if (facts.name.empty()) facts.name = get_name_value(document, facts.dict_text, "/BaseEncoding");
        }
    }
    return facts;
}

// Simple and Type3 fonts: codes the map lacks take their encoding's code point.
void fill_from_encoding(const CorFontEncodingFacts& encoding, CorToUnicodeMap& map) {
    // An unknown or missing base encoding falls back to the identity encoding, and any
    // /Differences of the encoding dictionary are then applied over it.
    CorEncodingMap codes = load_base_encoding(encoding.name);
    if (codes.empty()) codes = build_identity_encoding();
    if (!encoding.dict_text.empty()) apply_differences(encoding.dict_text, codes, nullptr);
    for (const auto& [code, code_point] : codes) {
        // Only missing codes are filled, so a to-Unicode entry for a code always wins over the
        // encoding's code point.
        if (!map.contains(code)) map.set(code, {code_point});
    }
}

// Everything computed for one font object.
struct CorFormFontValues {
    std::shared_ptr<const CorToUnicodeMap> to_unicode;
    int32_t code_bytes = 1;
    std::shared_ptr<const CorCodeSpaceRanges> codespaces;
    CorMatrix matrix;
    CorFontVerticalMetrics metrics;
    std::shared_ptr<const CorWidthMap> widths;
};

// Builds, in order: the to-Unicode map, the codespace ranges with code width, the FontMatrix, then
// the metrics and widths, which take the matrix. Nothing is cached here; load_resource_fonts
// stores the result.
CorFormFontValues compute_form_font(CorPdfDocument& document, int32_t number) {
    const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, number);
    const std::string& dict = font->dict_text;
    const std::string subtype = get_name_value(document, dict, "/Subtype");
    const CorFormFontClass font_class =
        subtype == "Type0" ? kFormFontType0 : (is_type3_subtype(subtype) ? kFormFontType3 : kFormFontSimple);
    CorFormFontValues values;

    // To-Unicode map: the embedded CMap, else a built-in one named by /ToUnicode.
    CorToUnicodeMap map;
    const int32_t to_unicode_number = get_ref_value(dict, "/ToUnicode");
    std::shared_ptr<const CorPdfObject> to_unicode_object;
    std::vector<uint8_t> to_unicode_storage;
    // to_unicode_bytes and to_unicode_storage live for the whole function because the codespace
    // step below reads the same bytes again.
    std::span<const uint8_t> to_unicode_bytes;
    if (to_unicode_number > 0) {
        to_unicode_object = load_object_shared(document, to_unicode_number);
        if (to_unicode_object->has_stream && !to_unicode_object->stream.empty()) {
            to_unicode_bytes = stream_bytes(document, *to_unicode_object, to_unicode_storage);
            map = parse_cmap(to_unicode_bytes);
        }
    }
    // A stream that parsed to nothing, or a /ToUnicode that is a name, falls back to the built-in
    // CMap of that name, when one is known.
    if (map.empty()) {
        const std::string builtin_name = get_name_value(document, dict, "/ToUnicode");
        if (!builtin_name.empty()) {
            const CorToUnicodeMap& builtin = get_builtin_cmap(builtin_name);
            if (!builtin.empty()) map = builtin;
        }
    }
    // Control entries are removed before the Type0 fallback. A Type0 font whose CMap held only
    // control entries therefore still gets the collection text.
    erase_control_entries(map);
    if (font_class == kFormFontType0 && map.empty()) {
        map = read_collection_text(document, *font, read_font_code_cids(document, *font).get());
    }

    const CorFontEncodingFacts encoding = read_encoding_facts(document, dict);
    // Type0 codes are CIDs read from several bytes, so one-byte encoding fill does not apply to
    // them.
    if (font_class != kFormFontType0) fill_from_encoding(encoding, map);
    // This runs after the encoding fill, so it also sees the entries that the fill added.
    if (font_class == kFormFontType3) fix_type3_ascii_unicode(map);
    values.to_unicode = std::make_shared<const CorToUnicodeMap>(std::move(map));

    // Codespace ranges: the /Encoding CMap stream, the Identity encodings, then the /ToUnicode
    // CMap, whose ranges usually match the encoding's.
    CorCodeSpaceRanges ranges;
    // Only Type0 fonts get codespace ranges. Simple and Type3 fonts keep empty ranges and a code
    // width of one byte.
    if (font_class == kFormFontType0) {
        const int32_t encoding_number = get_ref_value(dict, "/Encoding");
        if (encoding_number > 0) {
            const std::shared_ptr<const CorPdfObject> cmap = load_object_shared(document, encoding_number);
            if (!cmap->stream.empty()) {
                std::vector<uint8_t> storage;
                const std::span<const uint8_t> bytes = stream_bytes(document, *cmap, storage);
                ranges = parse_codespace_ranges(bytes);
                // A CMap stream with no codespace ranges of its own may inherit them through
                // usecmap from a predefined CMap.
                if (ranges.empty()) {
                    ranges = predefined_cmap_codespaces(find_usecmap_name(
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
                }
            }
        }
        // A name such as Identity-H selects predefined ranges when no stream supplied any.
        if (ranges.empty()) ranges = predefined_cmap_codespaces(encoding.name);
        if (ranges.empty() && !to_unicode_bytes.empty()) ranges = parse_codespace_ranges(to_unicode_bytes);
        // The width is the widest range, but never below two bytes. For example, ranges of one and
        // two bytes give 2, and a four-byte range gives 4.
        values.code_bytes = kMinCompositeCodeBytes;
        for (const CorCodeSpaceRange& range : ranges) values.code_bytes = std::max(values.code_bytes, range.byte_count);
    }
    values.codespaces = std::make_shared<const CorCodeSpaceRanges>(std::move(ranges));

    // FontMatrix: the font's own, else (Type0) its first descendant's.
    std::string array;
    // matrix_parsed tells the metrics whether values.matrix is real. When it is false, the Type3
    // bounding box is scaled by defaults instead.
    bool matrix_parsed = get_array_value(document, dict, "/FontMatrix", array) && parse_matrix_array(array, values.matrix);
    if (!matrix_parsed && font_class == kFormFontType0) {
        const std::shared_ptr<const CorPdfObject> descendant = load_first_descendant_font(document, dict);
        if (descendant != nullptr) {
            array.clear();
            matrix_parsed = get_array_value(document, descendant->dict_text, "/FontMatrix", array) &&
                            parse_matrix_array(array, values.matrix);
        }
    }

    values.metrics = compute_form_font_metrics(document, *font, font_class, values.matrix, matrix_parsed);
    // The widths take values.matrix even when it was not parsed; only Type3 widths use it, through
    // its a entry.
    values.widths =
        std::make_shared<const CorWidthMap>(compute_form_font_widths(document, *font, font_class, values.matrix));
    return values;
}

}  // namespace

// Fills the per-name maps for each font of the resources, including ExtGState fonts under their
// gstate_font_key names. Each font object is computed at most once per document, since the results
// go into the document caches by object number.
void load_resource_fonts(CorPdfDocument& document, std::string_view resources_text, CorFontMaps& fonts) {
    if (resources_text.empty()) return;
    for (const auto& [name, number] : list_resource_font_objects(document, resources_text)) {
        const auto cached = document.font_to_unicode_cache.find(number);
        // The to-Unicode cache marks a font as already computed. The other caches are copied only
        // when they hold the number, so a missing one leaves that name out of its map.
        if (cached != document.font_to_unicode_cache.end()) {
            // Computed before (by a Form or a page): copy what each cache holds, compute nothing.
            fonts.to_unicode[name] = cached->second;
            if (auto it = document.font_widths_cache.find(number); it != document.font_widths_cache.end()) {
                fonts.widths[name] = it->second;
            }
            if (auto it = document.font_code_bytes_cache.find(number); it != document.font_code_bytes_cache.end()) {
                fonts.code_bytes[name] = it->second;
            }
            if (auto it = document.font_codespace_cache.find(number); it != document.font_codespace_cache.end()) {
                fonts.codespaces[name] = it->second;
            }
            if (auto it = document.font_matrix_cache.find(number); it != document.font_matrix_cache.end()) {
                fonts.font_matrices[name] = it->second;
            }
            if (auto it = document.font_metrics_cache.find(number); it != document.font_metrics_cache.end()) {
                fonts.font_metrics[name] = it->second;
            }
            continue;
        }

        // Each value goes both into the name map of this resources dictionary and into the cache
        // under the object number, so later Forms and pages that use the same font object copy it
        // instead.
        const CorFormFontValues values = compute_form_font(document, number);
        fonts.to_unicode[name] = values.to_unicode;
        document.font_to_unicode_cache[number] = values.to_unicode;
        fonts.code_bytes[name] = values.code_bytes;
        document.font_code_bytes_cache[number] = values.code_bytes;
        fonts.codespaces[name] = values.codespaces;
        document.font_codespace_cache[number] = values.codespaces;
        fonts.font_matrices[name] = values.matrix;
        document.font_matrix_cache[number] = values.matrix;
        fonts.font_metrics[name] = values.metrics;
        document.font_metrics_cache[number] = values.metrics;
        fonts.widths[name] = values.widths;
        document.font_widths_cache[number] = values.widths;
    }
}

}  // namespace CorExtract
