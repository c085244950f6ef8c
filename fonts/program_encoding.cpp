#include "fonts/program_encoding.h"

#include <array>
#include <string>
#include <string_view>

#include FT_TRUETYPE_IDS_H

#include "core/object_text.h"
#include "core/reference_lookup.h"
#include "fonts/font_dictionary.h"
#include "fonts/font_program.h"
#include "fonts/glyph_list.h"

namespace CorExtract {
namespace {

constexpr int32_t kLastSimpleCode = 255;
// Rows of a (3,0) subtable that symbolic TrueType fonts put their one-byte codes in.
constexpr std::array<uint32_t, 3> kSymbolRows = {0xF000, 0xF100, 0xF200};
// Code points of the first such row: a glyph named after one (uniF041) tells nothing about its
// text, only where the subtable put it.
constexpr int32_t kSymbolRowFirst = 0xF000;
constexpr int32_t kSymbolRowLast = 0xF0FF;
// FreeType cuts longer glyph names to fit.
constexpr size_t kGlyphNameBufferSize = 64;

bool is_charmap(FT_CharMap charmap, FT_UShort platform, FT_UShort encoding) {
    return charmap->platform_id == platform && charmap->encoding_id == encoding;
}

// The glyph of a code in the active charmap, which is `charmap`.
uint32_t glyph_of_code(FT_Face face, FT_CharMap charmap, uint32_t code) {
    FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (glyph == 0 && is_charmap(charmap, TT_PLATFORM_MICROSOFT, TT_MS_ID_SYMBOL_CS)) {
        for (uint32_t row : kSymbolRows) {
            glyph = FT_Get_Char_Index(face, row | code);
            if (glyph != 0) break;
        }
    }
    return glyph;
}

int32_t code_point_of_glyph_name(FT_Face face, uint32_t glyph) {
    if (!FT_HAS_GLYPH_NAMES(face)) return 0;
    std::array<char, kGlyphNameBufferSize> name{};
    if (FT_Get_Glyph_Name(face, glyph, name.data(), static_cast<FT_UInt>(name.size())) != 0) return 0;
    return glyph_name_to_unicode(std::string_view(name.data()));
}

// Printable text, tab or a line break. Control values come from names such as ZapfDingbats'
// a1 (read as the decimal code 1) and say nothing; neither do values that only echo a symbolic
// subtable's row.
bool is_text_code_point(int32_t code_point) {
    if (code_point == 9 || code_point == 10 || code_point == 13) return true;
    return code_point >= 32 && code_point != 0xFFFD && is_unicode_scalar_value(code_point) &&
           !(code_point >= kSymbolRowFirst && code_point <= kSymbolRowLast);
}

}  // namespace

bool is_symbolic_font_flags(int32_t flags) {
    return (flags & kSymbolicFontFlag) != 0 && (flags & kNonsymbolicFontFlag) == 0;
}

FT_CharMap find_builtin_charmap(FT_Face face, bool symbolic) {
    if (face == nullptr) return nullptr;
    FT_CharMap symbol = nullptr;
    FT_CharMap mac_roman = nullptr;
    bool has_unicode_subtable = false;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_CharMap charmap = face->charmaps[i];
        if (charmap == nullptr) continue;
        if (charmap->platform_id == TT_PLATFORM_ADOBE) return charmap;
        if (is_charmap(charmap, TT_PLATFORM_MICROSOFT, TT_MS_ID_SYMBOL_CS) && symbol == nullptr) symbol = charmap;
        if (is_charmap(charmap, TT_PLATFORM_MACINTOSH, TT_MAC_ID_ROMAN) && mac_roman == nullptr) mac_roman = charmap;
        if (is_charmap(charmap, TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS)) has_unicode_subtable = true;
    }
    if (symbol != nullptr) return symbol;
    if (mac_roman != nullptr && (symbolic || !has_unicode_subtable)) return mac_roman;
    return nullptr;
}

bool reads_with_standard_encoding(CorPdfDocument& document, const CorPdfObject& font) {
    if (is_type3_subtype(get_name_value(document, font.dict_text, "/Subtype"))) return false;
    if (is_standard_symbol_font_name(get_name_value(document, font.dict_text, "/BaseFont"))) return false;
    std::string descriptor_text;
    find_program_font_descriptor(document, font, descriptor_text);
    if (is_symbolic_font_flags(get_int_value(document, descriptor_text, "/Flags", 0))) return false;
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return true;
    const CorFontProgram program = open_embedded_font_program(library, document, descriptor_text);
    return program.face == nullptr || find_builtin_charmap(program.face, false) == nullptr;
}

bool read_program_builtin_encoding(CorPdfDocument& document, const CorPdfObject& font, CorEncodingMap& out) {
    out.clear();
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return false;
    std::string descriptor_text;
    if (!find_program_font_descriptor(document, font, descriptor_text)) return false;
    CorFontProgram program = open_embedded_font_program(library, document, descriptor_text);
    FT_Face face = program.face;
    if (face == nullptr) return false;
    const bool symbolic = is_symbolic_font_flags(get_int_value(document, descriptor_text, "/Flags", 0));
    const FT_CharMap builtin = find_builtin_charmap(face, symbolic);
    if (builtin == nullptr) return false;

    // Glyph to code point through the program's Unicode charmap (FreeType builds one from the
    // glyph names of Type 1 and CFF programs, knowing the dingbats names too), then through the
    // glyph's own name.
    CorGlyphUnicodeMap by_unicode_charmap;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) collect_glyph_unicodes(face, by_unicode_charmap);
    if (FT_Set_Charmap(face, builtin) != 0) return false;
    for (int32_t code = 0; code <= kLastSimpleCode; ++code) {
        const uint32_t glyph = glyph_of_code(face, builtin, static_cast<uint32_t>(code));
        if (glyph == 0) continue;
        const auto found = by_unicode_charmap.find(static_cast<int32_t>(glyph));
        int32_t code_point = found != by_unicode_charmap.end() ? found->second : 0;
        if (!is_text_code_point(code_point)) code_point = code_point_of_glyph_name(face, glyph);
        if (is_text_code_point(code_point)) out[code] = code_point;
    }
    return true;
}

}  // namespace CorExtract
