// Access to the program of a PDF font through FreeType: the thread's library, the descriptor
// that names the embedded program, opening the embedded program or a substitute file, the
// CIDToGIDMap of a CIDFont, and the code to glyph and glyph to code point look-ups. Callers open
// a program per completion and cache what they compute from it; each thread keeps the embedded
// program it opened last, so the completions of one font that follow each other open it once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/document.h"
#include "fonts/substitute_programs.h"

namespace CorExtract {

// CIDs are 16-bit, so a /CIDToGIDMap stream holds at most this many useful entries; longer
// streams are cut here.
inline constexpr size_t kMaxCidToGidEntries = 0x10000;
// Glyph indices are 16-bit in every format FreeType reads from PDF embeds; walks over all glyphs
// of a face that claims more stop here.
inline constexpr FT_Long kMaxProgramGlyphs = 0x10000;
// The last Unicode code point.
inline constexpr int32_t kMaxCodePoint = 0x10FFFF;

// 1..0x10FFFF without the surrogates: the values that may stand as text. Code 0 means none.
inline bool is_unicode_scalar_value(int64_t value) {
    return value >= 1 && value <= kMaxCodePoint && !(value >= 0xD800 && value <= 0xDFFF);
}

// Glyph index per CID of a CIDFont. identity implies present; present without identity implies
// a non-empty gids; not present means identity false and gids empty.
struct CorCidToGidMap {
    bool present = false;
    bool identity = false;
    std::vector<uint16_t> gids;  // index: CID
};

// Glyph index to one code point, gathered from the face's charmaps and glyph names.
using CorGlyphUnicodeMap = std::unordered_map<int32_t, int32_t>;

// An open font program: the face and the bytes FreeType reads for the face's whole life (the
// decoded program, the cached object whose raw stream is the program, or a substitute file). Move-only; the face
// is released before the bytes, on close_font_program or destruction.
struct CorFontProgram {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> decoded_bytes;  // shared with the document's cache
    std::shared_ptr<const CorPdfObject> raw_source;
    // Set when the face is lent from the process's substitute files (fonts/substitute_programs.h):
    // closing gives it back instead of closing it.
    std::shared_ptr<CorSubstituteProgram> substitute;

    CorFontProgram() = default;
    CorFontProgram(const CorFontProgram&) = delete;
    CorFontProgram& operator=(const CorFontProgram&) = delete;
    CorFontProgram(CorFontProgram&& other) noexcept;
    CorFontProgram& operator=(CorFontProgram&& other) noexcept;
    ~CorFontProgram();
};

// FT_Done_Face (or the lent substitute face given back), then the bytes are dropped. Safe on a program that holds no face.
void close_font_program(CorFontProgram& program);

// The calling thread's FreeType library, created on the thread's first request and released
// when the thread ends; null, for good, when creation failed on this thread.
FT_Library get_thread_freetype_library();

// The descriptor dictionary text of a font: its own /FontDescriptor, else (Type0) that of its
// first descendant. The out text is cleared first.
bool find_program_font_descriptor(CorPdfDocument& document, const CorPdfObject& font,
                                  std::string& descriptor_text);

// The base name used to find a substitute program: /BaseFont of the font, or, for a Type0 font
// without one, /BaseFont of its first descendant; without the subset tag.
std::string read_program_base_name(CorPdfDocument& document, const CorPdfObject& font);

// The embedded /FontFile2, /FontFile or /FontFile3 program of the descriptor; the face is null
// when there is none or FreeType refuses it. When the thread opened the same embedded program
// last, that face comes back (with its own reference and its charmap as at opening) instead of
// a new one.
CorFontProgram open_embedded_font_program(FT_Library library, CorPdfDocument& document,
                                          std::string_view descriptor_text);

// The embedded program, else the first substitute file of the base name that FreeType opens, a
// face lent from the files the process loaded once. The face is null when nothing opened.
CorFontProgram open_font_program(FT_Library library, CorPdfDocument& document,
                                 std::string_view descriptor_text, std::string_view base_name);

// The /CIDToGIDMap of the font's first descendant; not present for a simple font.
CorCidToGidMap load_cid_to_gid_map(CorPdfDocument& document, const CorPdfObject& font);

// Glyph index of a character code, 0 when none. Type0: the code is the CID, mapped through the
// CIDToGIDMap. Simple: the active charmap, then each other charmap; the charmap active on entry
// is active again on return.
uint32_t map_code_to_glyph(bool is_type0, const CorCidToGidMap& cid_to_gid, FT_Face face, int32_t code);

// map_code_to_glyph of a simple font for every one-byte code at once: each other charmap is
// made active once instead of once per code. Only for a face with an active charmap (without
// one, map_code_to_glyph leaves a charmap active behind it, so its results depend on the order
// of the calls); false, and nothing written, otherwise.
bool map_simple_codes_to_glyphs(FT_Face face, std::array<uint32_t, 256>& glyphs);

// Adds, for glyphs without an entry yet, the lowest code of the active charmap that reaches
// them and then the value of their glyph names. Only Unicode scalar values are stored.
void collect_glyph_unicodes(FT_Face face, CorGlyphUnicodeMap& glyph_unicodes);

}  // namespace CorExtract
