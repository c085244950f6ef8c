#include "content/page_layout.h"

namespace CorExtract {
namespace {

bool in_range(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

CorFontName make_font_name(std::string_view name) {
    return CorFontName{std::make_shared<const std::string>(name)};
}

bool is_hyphen_codepoint(int32_t codepoint) {
    return codepoint == 0x2D || codepoint == 0xAD || in_range(codepoint, 0x2010, 0x2015) || codepoint == 0x2212 ||
           codepoint == 0xFE63 || codepoint == 0xFF0D;
}

// Hyphens that break a word across lines. Dashes (U+2012 to U+2015) and the minus sign are
// punctuation of their own and stay in the text even when the line runs on.
bool is_droppable_hyphen(int32_t codepoint) {
    return codepoint == 0x2D || codepoint == 0xAD || codepoint == 0x2010 || codepoint == 0x2011 ||
           codepoint == 0xFE63 || codepoint == 0xFF0D;
}

bool is_bullet_codepoint(int32_t codepoint) {
    switch (codepoint) {
        case 0x2A: case 0xB7: case 0x2022: case 0x2023: case 0x2043: case 0x204C: case 0x204D:
        case 0x2219: case 0x25C9: case 0x25CB: case 0x25CF: case 0x25D8: case 0x25E6: case 0x2765:
        case 0x2767: case 0x29BE: case 0x29BF: case 0xFFFD:
            return true;
        default:
            break;
    }
    return in_range(codepoint, 0x2619, 0x261F) || in_range(codepoint, 0x2660, 0x2667) ||
           in_range(codepoint, 0x1F446, 0x1F449) || in_range(codepoint, 0x1F597, 0x1F5A3) ||
           in_range(codepoint, 0x1FBC1, 0x1FBC3);
}

}  // namespace CorExtract
