#include "content/spaceless_scripts.h"

#include <algorithm>
#include <array>

namespace CorExtract {
namespace {

struct CorCodepointRange {
    int32_t first;
    int32_t last;
};

// Unicode blocks, ascending and disjoint. Korean (Hangul syllables, Jamo and compatibility
// Jamo, half-width Hangul) is written with spaces and is deliberately absent.
constexpr std::array<CorCodepointRange, 25> kSpacelessRanges = {{
    {0x0E00, 0x0EFF},    // Thai, Lao
    {0x0F00, 0x0FFF},    // Tibetan
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x17FF},    // Khmer
    {0x19E0, 0x19FF},    // Khmer symbols
    {0x2E80, 0x2FDF},    // CJK radicals supplement, Kangxi radicals
    {0x2FF0, 0x303F},    // ideographic description characters, CJK symbols and punctuation
    {0x3040, 0x30FF},    // Hiragana, Katakana
    {0x3100, 0x312F},    // Bopomofo
    {0x3190, 0x31FF},    // Kanbun, Bopomofo extended, CJK strokes, Katakana phonetic extensions
    {0x3200, 0x33FF},    // enclosed CJK letters and months, CJK compatibility
    {0x3400, 0x4DBF},    // CJK unified ideographs extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi syllables and radicals
    {0xA9E0, 0xA9FF},    // Myanmar extended-B
    {0xAA60, 0xAA7F},    // Myanmar extended-A
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE10, 0xFE1F},    // vertical forms
    {0xFE30, 0xFE6F},    // CJK compatibility forms, small form variants
    {0xFF00, 0xFF9F},    // full-width forms, half-width CJK punctuation and Katakana
    {0xFFE0, 0xFFEF},    // full-width and half-width symbols
    {0x16FE0, 0x16FFF},  // ideographic symbols and punctuation
    {0x1AFF0, 0x1B16F},  // Kana extended and supplement, small Kana extension
    {0x20000, 0x2FFFF},  // CJK unified ideographs extensions B to F, compatibility supplement
    {0x30000, 0x3FFFF},  // CJK unified ideographs extensions G and H
}};

}  // namespace

bool is_in_spaceless_script(int32_t codepoint) {
    if (codepoint < kSpacelessRanges.front().first) return false;
    const auto after = std::upper_bound(kSpacelessRanges.begin(), kSpacelessRanges.end(), codepoint,
                                        [](int32_t value, const CorCodepointRange& range) { return value < range.first; });
    return after != kSpacelessRanges.begin() && codepoint <= std::prev(after)->last;
}

}  // namespace CorExtract
