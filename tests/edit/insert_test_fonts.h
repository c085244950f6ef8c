// The built-in font folder that scripts/setup.sh fills, and one real font loaded once, for tests
// that need real TrueType fonts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "edit/insert_text/insert_fonts.h"

namespace CorTestFonts {

inline std::string font_folder() { return std::string(CORVANE_SOURCE_ROOT) + "/corvane/fonts"; }
inline std::string font_path(const std::string& name) { return font_folder() + "/" + name; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return bytes;
    bytes.resize(size);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    if (file != nullptr) std::fclose(file);
    return bytes;
}

// A font of the built-in folder, loaded once per test binary; `ok` is false when the set-up has
// not been run.
struct LoadedFont {
    FT_Library library = nullptr;
    CorExtract::CorInsertFont font;
    bool ok = false;

    explicit LoadedFont(const std::string& name) {
        std::vector<uint8_t> bytes = read_file(font_path(name));
        if (bytes.empty() || FT_Init_FreeType(&library) != 0) return;
        ok = CorExtract::load_insert_font(std::move(bytes), name, library, font);
    }
};

inline LoadedFont& dejavu_sans() {
    static LoadedFont* loaded = new LoadedFont("DejaVuSans.ttf");
    return *loaded;
}

inline LoadedFont& droid_fallback() {
    static LoadedFont* loaded = new LoadedFont("DroidSansFallbackFull.ttf");
    return *loaded;
}

}  // namespace CorTestFonts
