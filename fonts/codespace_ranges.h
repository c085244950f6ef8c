// Reader of the codespace ranges of a CMap stream: the byte lengths and value ranges of the codes
// a composite font's strings are split into. Separate from the CMap parser, with a tokenizer of
// its own that knows no string tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/font_types.h"

namespace CorExtract {

// Tokens past this are not read.
inline constexpr size_t kMaxCodespaceTokens = size_t{1} << 21;
// Ranges kept per CMap; real CMaps declare a handful, and every shown code is matched against
// all of them.
inline constexpr size_t kMaxCodespaceRanges = 1024;

// Sorted by byte_count descending, then low, then high ascending.
CorCodeSpaceRanges parse_codespace_ranges(std::string_view bytes);
inline CorCodeSpaceRanges parse_codespace_ranges(std::span<const uint8_t> bytes) {
    return parse_codespace_ranges(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The ranges of a CMap that builds on another: the base's and its own together, sorted as above,
// repeats dropped, at most kMaxCodespaceRanges (the base's first).
CorCodeSpaceRanges merge_codespace_ranges(const CorCodeSpaceRanges& base, const CorCodeSpaceRanges& own);

std::vector<std::string_view> tokenize_codespace(std::string_view text);
bool decode_codespace_hex(std::string_view token, std::vector<uint8_t>& out);

}  // namespace CorExtract
