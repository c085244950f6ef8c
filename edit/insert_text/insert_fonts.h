// The fonts of text insertion: TrueType files read from a font folder, kept process-wide in four
// tables by style, each with the set of code points that its Unicode charmap covers; and the
// small text helpers used around them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "edit/insert_text/embedded_font_objects.h"
#include "edit/insert_text/insert_request.h"

namespace CorExtract {

// The code points a font maps to a glyph, as sorted, disjoint, non-adjacent inclusive ranges.
// A few hundred ranges cover even a large CJK font, where a flat table of every code point
// would take 1.1 MB per font.
struct CorCodepointCoverage {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// Builds the ranges from code points in any order; values of 0x110000 and above are ignored.
CorCodepointCoverage make_codepoint_coverage(std::vector<uint32_t> codepoints);
bool coverage_contains(const CorCodepointCoverage& coverage, uint32_t codepoint);

// One loaded font file. Owns its buffers, faces and HarfBuzz fonts; moved, never copied. The
// buffers' storage moves with them, so faces that read from them stay valid.
struct CorInsertFont {
    std::vector<uint8_t> file_bytes;
    FT_Face face = nullptr;
    hb_font_t* hb_font = nullptr;
    std::string resource_name;  // "/TAG+Name" of this call's embedded font
    int32_t type0_object = -1;
    bool used = false;
    std::string family;
    std::string normalized_family;
    bool bold = false;
    bool italic = false;
    std::shared_ptr<const CorCodepointCoverage> coverage;
    // The compressed font file, widths and ToUnicode map, made at the font's first embedding
    // and reused by later calls (they depend only on the file).
    std::shared_ptr<const CorEmbeddedFontParts> embedded_parts;
    // Per call, from embedding until the workers are done.
    std::vector<uint8_t> call_bytes;
    FT_Face call_face = nullptr;
    hb_font_t* call_hb_font = nullptr;

    CorInsertFont() = default;
    CorInsertFont(const CorInsertFont&) = delete;
    CorInsertFont& operator=(const CorInsertFont&) = delete;
    CorInsertFont(CorInsertFont&& other) noexcept;
    CorInsertFont& operator=(CorInsertFont&& other) noexcept;
    ~CorInsertFont();
};

// Destroys call_hb_font, then call_face, then empties call_bytes and clears `used`.
void release_call_state(CorInsertFont& font);

using CorInsertFontTable = std::vector<CorInsertFont>;
// [bold][italic]: [0][0] regular, [0][1] italic, [1][0] bold, [1][1] bold italic.
using CorInsertFontGrid = std::array<std::array<CorInsertFontTable, 2>, 2>;
using CorInsertCoverageGrid =
    std::array<std::array<std::vector<std::shared_ptr<const CorCodepointCoverage>>, 2>, 2>;

// A position in the font tables, [bold][italic], and the order in which they are tried.
struct CorTableIndex {
    int bold;
    int italic;
};
inline constexpr CorTableIndex kTableOrder[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

// Process-wide state of text insertion.
// Lock order: call_mutex before layout_mutex.
struct CorInsertFontTables {
    CorInsertFontGrid fonts;
    // Parallel to fonts, read by font choice. The entries share the fonts' coverage (it never
    // changes after the scan) instead of copying it.
    CorInsertCoverageGrid coverage;
    FT_Library ft_library = nullptr;
    std::optional<std::string> loaded_fonts_dir;
    std::mutex call_mutex;    // every field above, for the whole of each insertion call
    std::mutex layout_mutex;  // each layout and shaping call of the page workers
};

// The one instance, created at first use and kept until the process ends.
CorInsertFontTables& insert_font_tables();

// Appends a record for every usable .ttf file directly inside the folder (TrueType outlines
// only). A missing folder adds nothing; errors listing an existing folder are thrown as
// std::filesystem::filesystem_error.
void scan_font_folder(const std::string& folder, FT_Library library, CorInsertFontGrid& tables);

// Loads one font file's bytes into a record; false when FreeType rejects them or they hold CFF
// outlines. `file_name` takes part in the style guess.
bool load_insert_font(std::vector<uint8_t> bytes, const std::string& file_name, FT_Library library,
                      CorInsertFont& out);

// Comparison key of a font or family name: no subset tag, at most one style suffix removed,
// ASCII letters and digits only, lower-cased.
std::string normalize_font_name(const std::string& name);

// The code points of UTF-8 text, decoded leniently: stray bytes give 0, a truncated sequence
// ends the text.
std::vector<uint32_t> decode_insert_text_utf8(const std::string& text);
inline std::vector<uint32_t> decode_insert_text_utf8(const CorInsertTextItem& item) {
    return decode_insert_text_utf8(item.text);
}

// Replaces, in place, every byte that may not stand in a PDF name as it is: outside 0x21-0x7E,
// the delimiters ( ) < > [ ] { } / %, and # (which starts an escape in a name).
void sanitize_font_name(char* first, char* last, char replacement);

}  // namespace CorExtract
