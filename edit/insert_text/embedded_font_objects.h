// A font file embedded as a composite font for inserted text: a Type0 font with the Identity-H
// encoding over one CIDFont whose CIDs are the font's glyph ids, with widths for every glyph
// and a ToUnicode map of the font's whole Unicode charmap.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace CorExtract {

struct CorEmbeddedFontObjects {
    std::string resource_name;              // "/" + name
    std::map<int32_t, std::string> objects;  // numbers a to a + 4, complete object texts
};

// What the objects of a font share whatever their numbers and name: the compressed font file,
// the width array and the compressed ToUnicode map. Computed once per loaded font and reused by
// later calls.
struct CorEmbeddedFontParts {
    bool opentype = false;
    size_t file_length = 0;
    std::vector<uint8_t> packed_file;
    std::string width_array;
    std::vector<uint8_t> packed_to_unicode;
    // What the ToUnicode map gives each glyph: the highest code below U+10000 that the font's
    // Unicode charmap maps to it (by glyph id).
    std::map<uint32_t, uint32_t> glyph_codes;
    // Each glyph's width in thousandths of an em, by glyph id (as the width array gives them).
    std::vector<int32_t> widths;
};

// Glyph id -> the characters (code points) a glyph of inserted text stands for where they are
// not what the font's charmap gives it: a ligature ("لا" for the Arabic lam-alef glyph), a
// contextual form (the initial form of beh stands for beh, where the charmap maps it to its
// presentation form U+FE91), a character the charmap maps to another glyph.
using CorGlyphTexts = std::map<uint32_t, std::vector<uint32_t>>;

// Code points one ToUnicode entry may give a glyph; a longer cluster keeps the charmap's entry.
inline constexpr size_t kMaxGlyphTextCodePoints = 64;

// The highest code of the two-byte Identity-H encoding.
inline constexpr uint32_t kMaxIdentityCode = 0xFFFF;

// The codes a font's text is drawn with beyond its glyph ids, for a glyph drawn for other
// characters than those its own code reads as (a glyph that the charmap gives two characters,
// such as a space glyph that also draws U+00A0): code `first + k` draws glyph `glyphs[k]`
// (through the CIDFont's /CIDToGIDMap), and the ToUnicode map gives it its own characters.
struct CorExtraGlyphCodes {
    uint32_t first = 0;  // the font's glyph count
    std::vector<uint32_t> glyphs;
};

CorEmbeddedFontParts build_embedded_font_parts(const std::vector<uint8_t>& font_bytes, FT_Face face);

// The five objects from parts computed before for the same font.
CorEmbeddedFontObjects assemble_font_objects(const CorEmbeddedFontParts& parts, int32_t first_object, FT_Face face,
                                             const std::string& name);

// Objects a (font file), a + 1 (FontDescriptor), a + 2 (CIDFont), a + 3 (ToUnicode stream) and
// a + 4 (Type0 font). `name` must already be a valid PDF name without its slash.
CorEmbeddedFontObjects build_font_objects(const std::vector<uint8_t>& font_bytes, int32_t first_object, FT_Face face,
                                          const std::string& name);

// The ToUnicode CMap text for glyph id to code pairs (ascending glyph id), in blocks of at most
// 100 one-glyph bfranges; the glyphs of `texts` (when given) map to their characters instead, in
// bfchar blocks of at most 100 (UTF-16BE, surrogate pairs past U+FFFF). A text that is empty,
// longer than kMaxGlyphTextCodePoints or holds no Unicode scalar value leaves the glyph's code.
std::string build_identity_to_unicode_cmap(const std::map<uint32_t, uint32_t>& glyph_codes,
                                           const CorGlyphTexts* texts = nullptr);

// The /W array text for the given glyph widths (glyph id = index).
std::string build_cid_width_array(const std::vector<int32_t>& widths);

// The CIDFont object (number a + 2 of the font's five) drawing the extra codes too: its /W gives
// each extra code its glyph's width, and its /CIDToGIDMap is the stream `map_number`, whose data
// (cid_to_gid_map_data) leads every glyph id to itself and every extra code to its glyph. For a
// TrueType font only (an OpenType font's CFF glyphs are its CIDs).
std::string build_cid_font_object(const CorEmbeddedFontParts& parts, int32_t first_object, const std::string& name,
                                  const CorExtraGlyphCodes& extra, int32_t map_number);
// The /CIDToGIDMap data: two bytes (big-endian) per CID from 0 to the last extra code.
std::vector<uint8_t> cid_to_gid_map_data(const CorExtraGlyphCodes& extra);

// A stream object of already deflated data: "N 0 obj\n<< /Filter /FlateDecode /Length L" +
// extra + " >>\nstream\n" ... "\nendstream\nendobj\n".
std::string make_deflated_stream_object(int32_t number, const std::vector<uint8_t>& packed, const std::string& extra);

}  // namespace CorExtract
