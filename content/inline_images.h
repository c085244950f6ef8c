// Where an inline image (BI ... ID data EI) ends. Extraction and redaction both skip images with
// this one finder, so the text after an image is the same text for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "content/color_spaces.h"

namespace CorExtract {

// Image data this long or longer is not believed from the dictionary's numbers: a size that
// large is damage, and the end is searched for instead.
inline constexpr uint64_t kMaxInlineImageBytes = uint64_t{1} << 32;
// Bytes after a candidate EI that are read to judge whether content goes on there.
inline constexpr size_t kInlineImageLookahead = 2048;
// Candidate EIs judged per image; past this the next EI between white space is taken as it is,
// so that hostile data full of " EI " costs linear time.
inline constexpr size_t kMaxInlineImageCandidates = 4096;

// Moves the cursor (just after BI) past an inline image: its dictionary, ID, the data and the
// EI that ends it; to the end of the content when no such EI follows.
//
// The data's end comes, in this order, from /L (or /Length), from the size of unfiltered data
// (/W x /H x components x /BPC, rows padded to whole bytes; /IM masks take one bit; a colour
// space named by a resource is looked up in `named_spaces`, when given), from the
// end-of-data marker of an ASCIIHex (">") or ASCII85 ("~>") first filter; the EI must then
// follow after optional white space. Without any of these, or when no EI stands there, the
// image ends at the first EI with white space before it, white space, a delimiter or the end of
// the content after it, and content that reads as operands and an operator (or nothing) after.
// True when the image ends at its EI; false when the content ends first (no ID, or no EI where
// the image could end), with the cursor at the end of the content.
bool skip_inline_image(std::span<const uint8_t> content, size_t& cursor,
                       const CorColorSpacesByName* named_spaces = nullptr);

}  // namespace CorExtract
