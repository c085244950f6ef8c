#include "fonts/glyph_outline_bounds.h"

#include <cmath>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/encodings.h"
#include "fonts/font_dictionary.h"
#include "fonts/glyph_list.h"
#include "fonts/program_encoding.h"

namespace CorExtract {

namespace {

// Outlines as stored: no scaling, hinting or bitmaps.
constexpr FT_Int32 kOutlineLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
constexpr float kDefaultUnitsPerEm = 1000.0f;
// Rows where symbolic TrueType programs put the codes of their (3,0) subtable.
constexpr FT_ULong kSymbolRows[] = {0xF000, 0xF100, 0xF200};

// The glyph name of each code of a simple font, from its /Encoding: the base encoding named
// there (or in its dictionary's /BaseEncoding) under the /Differences. Without a base encoding,
// the standard encoding where text takes it too (reads_with_standard_encoding); else the
// program keeps its own (no names).
std::array<std::string, 256> read_code_glyph_names(CorPdfDocument& document, const CorPdfObject& font) {
    std::array<std::string, 256> names;
    std::string encoding_dict;
    std::string base_name = get_name_value(document, font.dict_text, "/Encoding");
    if (base_name.empty()) {
        const int32_t number = get_ref_value(font.dict_text, "/Encoding");
        if (number >= 1) {
            encoding_dict = load_object_shared(document, number)->dict_text;
        } else {
            get_dict_value(document, font.dict_text, "/Encoding", encoding_dict);
        }
        if (!encoding_dict.empty()) base_name = get_name_value(document, encoding_dict, "/BaseEncoding");
    }
    const CorBaseEncodingTable* table = find_base_encoding_table(base_name);
    if (table == nullptr && reads_with_standard_encoding(document, font)) table = &kStandardEncoding;
    if (table != nullptr) {
        for (size_t code = 0; code < names.size(); ++code) {
            if ((*table)[code] != nullptr) names[code] = (*table)[code];
        }
    }
    if (!encoding_dict.empty()) {
        CorEncodingMap codes;
        CorGlyphNameMap differences;
        apply_differences(encoding_dict, codes, &differences);
        for (const auto& [code, name] : differences) {
            if (code >= 0 && code < 256 && !name.empty()) names[static_cast<size_t>(code)] = name;
        }
    }
    return names;
}

FT_UInt glyph_in_charmap(FT_Face face, FT_CharMap charmap, FT_ULong code) {
    if (charmap == nullptr || FT_Set_Charmap(face, charmap) != 0) return 0;
    return FT_Get_Char_Index(face, code);
}

FT_CharMap find_charmap(FT_Face face, FT_UShort platform, FT_UShort encoding) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap charmap = face->charmaps[i];
        if (charmap != nullptr && charmap->platform_id == platform && charmap->encoding_id == encoding) return charmap;
    }
    return nullptr;
}

// A simple font's glyph for a code, as renderers find it: a Type 1 or CFF program by the glyph
// name, else through its own encoding; a TrueType program through its Unicode charmap for a
// named glyph, else its symbol or Mac charmap with the code, else by the name in its post table.
FT_UInt find_simple_glyph(FT_Face face, uint32_t code, const std::string& name, bool symbolic) {
    const int32_t code_point = name.empty() ? 0 : glyph_name_to_unicode(name);
    const bool named = !name.empty() && FT_HAS_GLYPH_NAMES(face);
    if (!FT_IS_SFNT(face)) {
        FT_UInt glyph = named ? FT_Get_Name_Index(face, name.c_str()) : 0;
        if (glyph == 0 && name.empty()) glyph = glyph_in_charmap(face, find_builtin_charmap(face, symbolic), code);
        if (glyph == 0 && code_point > 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
            glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code_point));
        }
        return glyph;
    }
    FT_UInt glyph = 0;
    if (code_point > 0 && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
        glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code_point));
    }
    if (glyph == 0) {
        if (const FT_CharMap symbol = find_charmap(face, 3, 0)) {
            glyph = glyph_in_charmap(face, symbol, code);
            for (const FT_ULong row : kSymbolRows) {
                if (glyph == 0) glyph = FT_Get_Char_Index(face, row + code);
            }
        }
    }
    if (glyph == 0) glyph = glyph_in_charmap(face, find_charmap(face, 1, 0), code);
    if (glyph == 0 && named) glyph = FT_Get_Name_Index(face, name.c_str());
    return glyph;
}

CorGlyphInk measure_cid(CorGlyphOutlineBounds& bounds, uint32_t cid) {
    if (!bounds.cids_measurable || cid > kMaxMeasuredCid || bounds.document == nullptr) return {};
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return {};
    // The thread keeps the embedded program it opened last: a run of new CIDs opens it once.
    CorFontProgram program = open_embedded_font_program(library, *bounds.document, bounds.descriptor_text);
    if (program.face == nullptr) return {};
    uint32_t glyph = cid;
    if (!bounds.cid_keyed_cff) {
        glyph = map_code_to_glyph(true, bounds.cid_to_gid, program.face, static_cast<int32_t>(cid));
    } else if (program.face->num_glyphs > 0 && static_cast<FT_Long>(cid) >= program.face->num_glyphs &&
               (program.face->face_flags & FT_FACE_FLAG_CID_KEYED) == 0) {
        return {};
    }
    return measure_glyph_ink(program.face, glyph);
}

}  // namespace

CorGlyphInk measure_glyph_ink(FT_Face face, uint32_t glyph_index) {
    if (face == nullptr || glyph_index == 0) return {};
    if (FT_Load_Glyph(face, glyph_index, kOutlineLoadFlags) != 0) return {};
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    CorGlyphInk ink;
    if (slot->outline.n_contours <= 0 || slot->outline.n_points <= 0) {
        ink.kind = kGlyphInkBlank;
        return ink;
    }
    FT_BBox box;
    if (FT_Outline_Get_BBox(&slot->outline, &box) != 0) return {};
    const float units = face->units_per_EM != 0 ? static_cast<float>(face->units_per_EM) : kDefaultUnitsPerEm;
    ink.kind = kGlyphInkBounds;
    ink.x0 = static_cast<float>(box.xMin) / units;
    ink.y0 = static_cast<float>(box.yMin) / units;
    ink.x1 = static_cast<float>(box.xMax) / units;
    ink.y1 = static_cast<float>(box.yMax) / units;
    if (!std::isfinite(ink.x0) || !std::isfinite(ink.y0) || !std::isfinite(ink.x1) || !std::isfinite(ink.y1)) return {};
    return ink;
}

std::shared_ptr<CorGlyphOutlineBounds> load_glyph_outline_bounds(CorPdfDocument& document, int32_t font_number) {
    auto bounds = std::make_shared<CorGlyphOutlineBounds>();
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return bounds;
    const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, font_number);
    const std::string subtype = get_name_value(document, font->dict_text, "/Subtype");
    if (is_type3_subtype(subtype)) return bounds;
    std::string descriptor_text;
    find_program_font_descriptor(document, *font, descriptor_text);
    const bool symbolic = is_symbolic_font_flags(get_int_value(document, descriptor_text, "/Flags", 0));

    if (subtype == "Type0") {
        bounds->is_type0 = true;
        const std::string encoding = get_name_value(document, font->dict_text, "/Encoding");
        if (encoding != "Identity-H" && encoding != "Identity-V") return bounds;
        CorPdfObject descendant;
        if (!load_descendant_font(document, *font, descendant)) return bounds;
        CorFontProgram program = open_embedded_font_program(library, document, descriptor_text);
        if (program.face == nullptr) return bounds;
        bounds->cid_keyed_cff = get_name_value(document, descendant.dict_text, "/Subtype") == "CIDFontType0";
        bounds->cid_to_gid = load_cid_to_gid_map(document, *font);
        if (!bounds->cid_keyed_cff && !bounds->cid_to_gid.present) {
            // A CIDFontType2 without a /CIDToGIDMap maps each CID to the glyph of its number.
            bounds->cid_to_gid.present = true;
            bounds->cid_to_gid.identity = true;
        }
        bounds->document = &document;
        bounds->descriptor_text = descriptor_text;
        bounds->cids_measurable = true;
        return bounds;
    }

    const std::string base_name = read_program_base_name(document, *font);
    CorFontProgram program = open_font_program(library, document, descriptor_text, base_name);
    FT_Face face = program.face;
    if (face == nullptr) return bounds;
    // Outlines of a substitute file stand in for a program the file does not carry.
    bounds->substitute = program.decoded_bytes == nullptr && program.raw_source == nullptr;
    const std::array<std::string, 256> names = read_code_glyph_names(document, *font);
    for (uint32_t code = 0; code < 256; ++code) {
        bounds->simple[code] = measure_glyph_ink(face, find_simple_glyph(face, code, names[code], symbolic));
    }
    return bounds;
}

CorGlyphInk find_glyph_ink(CorGlyphOutlineBounds& bounds, uint32_t code) {
    if (!bounds.is_type0) return code < bounds.simple.size() ? bounds.simple[code] : CorGlyphInk{};
    if (!bounds.cids_measurable || code > kMaxMeasuredCid) return {};
    {
        std::lock_guard<std::mutex> lock(bounds.mutex);  // by_cid
        const auto found = bounds.by_cid.find(code);
        if (found != bounds.by_cid.end()) return found->second;
    }
    // Measured without the lock; threads that race store the same value.
    const CorGlyphInk ink = measure_cid(bounds, code);
    std::lock_guard<std::mutex> lock(bounds.mutex);  // by_cid
    return bounds.by_cid.emplace(code, ink).first->second;
}

}  // namespace CorExtract
