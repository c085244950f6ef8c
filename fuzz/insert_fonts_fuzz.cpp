// Loads arbitrary bytes as a font file of text insertion's font folder, embeds it as the five
// objects of a composite font and lays text out with it: a broken .ttf in the folder must not
// crash, loop or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "edit/insert_text/embedded_font_objects.h"
#include "edit/insert_text/insert_fonts.h"
#include "edit/insert_text/insert_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    static FT_Library library = [] {
        FT_Library created = nullptr;
        return FT_Init_FreeType(&created) == 0 ? created : nullptr;
    }();
    if (library == nullptr) return 0;
    CorInsertFont font;
    if (!load_insert_font(std::vector<uint8_t>(data, data + size), "fuzz-BoldItalic.ttf", library, font)) return 0;
    const CorEmbeddedFontParts parts = build_embedded_font_parts(font.file_bytes, font.face);
    assemble_font_objects(parts, 10, font.face, "AHOVCJ+Fuzz");
    coverage_contains(*font.coverage, 'A');
    // Latin with a ligature candidate, a line feed, Hebrew, digits and Arabic, wrapped narrowly.
    layout_text_lines("Fuzz fi ffl\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 123 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", font.hb_font,
                      12.0f, 30.0f);
    return 0;
}
