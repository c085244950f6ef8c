// To-Unicode maps of fonts. Sources are tried in a fixed order and a later source only
// fills what the earlier ones left empty: the ToUnicode CMap (stream, else a built-in CMap
// name), the CID collection map of a composite font, the base encoding (or the font's built-in
// encoding) with /Differences of a simple font, then the font program.
#include "content/to_unicode_loader.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "content/deferred_font_maps.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/cid_codes.h"
#include "fonts/cmap_parser.h"
#include "fonts/encodings.h"
#include "fonts/font_completion.h"
#include "fonts/font_dictionary.h"
#include "fonts/program_encoding.h"

namespace CorExtract {
namespace {

// Windows-1252 characters of 0x80..0x9F; 0 marks the five positions the code page leaves
// undefined, which stay as they are.
constexpr std::array<int32_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool is_erased_control(int32_t code_point) {
    return code_point >= 0 && code_point <= 31 && code_point != 9 && code_point != 10 && code_point != 13;
}

// Many producers write ToUnicode CMaps with the bytes of a Windows-1252 text taken as code
// points; those C1 values are the characters the author meant. False when the text holds a
// control character, which erases the entry; `changed` tells whether a value was mapped.
bool clean_entry(std::span<const int32_t> code_points, bool& changed) {
    changed = false;
    for (const int32_t value : code_points) {
        const int32_t mapped = map_windows_1252_code_point(value);
        changed = changed || mapped != value;
        if (is_erased_control(mapped)) return false;
    }
    return true;
}

// The stream data of an object: decoded, or raw when decoding yields nothing.
std::vector<uint8_t> read_stream_bytes(CorPdfDocument& document, const CorPdfObject& object) {
    std::vector<uint8_t> bytes = decode_stream(object.stream, object.dict_text, &document);
    if (bytes.empty()) bytes = object.stream;
    return bytes;
}


// The codes of a simple font that names no known base encoding take their text from the font's
// own encoding: StandardEncoding for a font that is not symbolic and whose program carries no
// encoding (see reads_with_standard_encoding); else the one built into its embedded program; for
// the standard Symbol and ZapfDingbats fonts, the encodings that PDF defines for them; the
// identity only for the codes these leave open. Taking the identity first would read a Symbol
// alpha as "a", a TeX math font's element sign as "2" and a Helvetica quoteright as "'". Codes that /Differences names (`named`) or that an earlier source
// already maps (`mapped`) take nothing from the built-in encoding, whose glyph for them is not
// the one drawn; these are the codes that do.
std::vector<int32_t> codes_owed_to_builtin_encoding(const CorEncodingMap& identity, const CorGlyphNameMap& named,
                                                    const CorToUnicodeMap& mapped) {
    std::vector<int32_t> open_codes;
    for (const auto& [code, code_point] : identity) {
        if (!named.contains(code) && !mapped.contains(code)) open_codes.push_back(code);
    }
    return open_codes;
}

}  // namespace

void fill_builtin_encoding(CorPdfDocument& document, const CorPdfObject& font, std::span<const int32_t> codes,
                           CorToUnicodeMap& map) {
    // When no code is owed, the program is not opened at all.
    if (codes.empty()) return;
    CorEncodingMap builtin;
    if (reads_with_standard_encoding(document, font)) {
        builtin = build_encoding_map(kStandardEncoding);
    } else {
        read_program_builtin_encoding(document, font, builtin);
        for (const auto& [code, code_point] :
             load_standard_font_builtin_encoding(get_name_value(document, font.dict_text, "/BaseFont"))) {
            builtin.try_emplace(code, code_point);
        }
    }
    for (const int32_t code : codes) {
        const auto found = builtin.find(code);
        map.set(code, {found != builtin.end() ? found->second : code});
    }
}

int32_t map_windows_1252_code_point(int32_t code_point) {
    if (code_point < 0x80 || code_point > 0x9F) return code_point;
    const int32_t mapped = kWindows1252High[static_cast<size_t>(code_point - 0x80)];
    return mapped == 0 ? code_point : mapped;
}

void clean_to_unicode_controls(CorToUnicodeMap& map) {
    std::vector<int32_t> erased;
    std::vector<int32_t> changed_codes;
    map.for_each([&](int32_t code, std::span<const int32_t> code_points) {
        bool changed = false;
        if (!clean_entry(code_points, changed)) {
            erased.push_back(code);
        } else if (changed) {
            changed_codes.push_back(code);
        }
    });
    for (const int32_t code : erased) map.erase(code);
    std::vector<int32_t> mapped;
    for (const int32_t code : changed_codes) {
        const std::span<const int32_t> code_points = *map.find(code);
        mapped.assign(code_points.begin(), code_points.end());
        for (int32_t& value : mapped) value = map_windows_1252_code_point(value);
        map.set(code, mapped);
    }
}

CorToUnicodeMap read_font_to_unicode(CorPdfDocument& document, const CorPdfObject& font,
                                     CorGlyphNameMap& glyph_names, std::vector<int32_t>* owed_builtin_codes) {
    if (owed_builtin_codes != nullptr) owed_builtin_codes->clear();
    const std::string& dict = font.dict_text;
    CorToUnicodeMap map;
    glyph_names.clear();

    const bool composite = get_name_value(document, dict, "/Subtype") == "Type0";

    const int32_t cmap_number = get_ref_value(dict, "/ToUnicode");
    if (cmap_number > 0) {
        const std::shared_ptr<const CorPdfObject> cmap = load_object_shared(document, cmap_number);
        if (!cmap->stream.empty()) {
            const std::vector<uint8_t> bytes = read_stream_bytes(document, *cmap);
            map = parse_cmap(std::span<const uint8_t>(bytes));
        }
    }
    if (map.empty()) {
        const std::string cmap_name = get_name_value(document, dict, "/ToUnicode");
        if (!cmap_name.empty()) {
            const CorToUnicodeMap& builtin = get_builtin_cmap(cmap_name);
            if (!builtin.empty()) map = builtin;
        }
    }
    clean_to_unicode_controls(map);

    // Without a ToUnicode CMap a composite font's text is its CIDs' text in its collection: each
    // code through the font's CMap to its CID, then the collection's map.
    if (composite && map.empty()) map = read_collection_text(document, font, read_font_code_cids(document, font).get());

    // Base encoding name and the encoding dictionary (referenced or inline).
    std::string base = get_name_value(document, dict, "/Encoding");
    std::string encoding_dict;
    if (base.empty()) {
        const int32_t encoding_number = get_ref_value(dict, "/Encoding");
        if (encoding_number > 0) {
            const std::shared_ptr<const CorPdfObject> encoding = load_object_shared(document, encoding_number);
            encoding_dict = encoding->dict_text;
            base = get_name_value(document, encoding_dict, "/BaseEncoding");
            if (base.empty()) base = get_name_value(document, encoding->value_text, "/BaseEncoding");
        }
    }
    if (encoding_dict.empty()) {
        get_dict_value(document, dict, "/Encoding", encoding_dict);
        if (!encoding_dict.empty() && base.empty()) base = get_name_value(document, encoding_dict, "/BaseEncoding");
    }

    if (composite) {
        // Only the names are kept: the completion looks glyphs up by them.
        if (!encoding_dict.empty()) {
            CorEncodingMap scratch;
            apply_differences(encoding_dict, scratch, &glyph_names);
        }
    } else {
        CorEncodingMap codes = load_base_encoding(base);
        const bool builtin_base = codes.empty();
        if (builtin_base) codes = build_identity_encoding();
        if (!encoding_dict.empty()) apply_differences(encoding_dict, codes, &glyph_names);
        std::vector<int32_t> owed;
        if (builtin_base) {
            owed = codes_owed_to_builtin_encoding(codes, glyph_names, map);
            // /Differences changed none of these codes (it names none of them), so they can be
            // left out here and take their text from the built-in encoding alone.
            for (const int32_t code : owed) codes.erase(code);
        }
        for (const auto& [code, code_point] : codes) {
            if (!map.contains(code)) map.set(code, {code_point});
        }
        if (owed_builtin_codes != nullptr) {
            *owed_builtin_codes = std::move(owed);
        } else {
            fill_builtin_encoding(document, font, owed, map);
        }
    }

    return map;
}

CorToUnicodeMap compute_font_to_unicode(CorPdfDocument& document, const CorPdfObject& font) {
    CorGlyphNameMap glyph_names;
    CorToUnicodeMap map = read_font_to_unicode(document, font, glyph_names);
    complete_to_unicode_from_font_program(document, font, map, glyph_names);
    if (is_type3_subtype(get_name_value(document, font.dict_text, "/Subtype"))) fix_type3_ascii_unicode(map);
    return map;
}

std::shared_ptr<const CorToUnicodeMap> cached_font_to_unicode(CorPdfDocument& document, int32_t font_number) {
    return cached_font_text_maps(document, font_number).to_unicode;
}

}  // namespace CorExtract
