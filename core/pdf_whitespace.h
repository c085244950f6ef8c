// The one rule for white space in PDF syntax, shared by every tokenizer of the engine (object
// text, content streams, CMaps, the cross-reference reader and the writers' scans).
#pragma once

#include <cstdint>

namespace CorExtract {

// NUL, TAB, LF, FF, CR and SPACE. VT is not white space in PDF: a reader that skipped it would
// read "1\v0 obj" as a header where other readers see none. Inline and constant: tokenizers
// call it per byte and build their byte tables from it.
constexpr bool is_pdf_whitespace(uint8_t byte) {
    return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

}  // namespace CorExtract
