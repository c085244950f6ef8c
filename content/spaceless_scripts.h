// Scripts written without spaces between words. The text assembler inserts no space after a
// character of these scripts when it finds a gap, since such gaps are letter spacing or
// justification, not word boundaries.
#pragma once

#include <cstdint>

namespace CorExtract {

// Han ideographs and their extensions, radicals and strokes; Hiragana, Katakana and Bopomofo;
// CJK symbols and punctuation, the CJK compatibility, vertical, small and half- and full-width
// forms (not the half-width Hangul); Thai, Lao, Khmer, Myanmar, Tibetan and Yi.
bool is_in_spaceless_script(int32_t codepoint);

}  // namespace CorExtract
