// Reader of embedded CMap streams (a font's /ToUnicode): bfchar and bfrange entries map codes to
// Unicode strings (an empty hex string "<>" to no text at all), cidchar and cidrange entries map
// codes to CIDs, and usecmap starts the map from a built-in to-Unicode CMap or from a predefined
// CMap's codes to CIDs. Reading ends at endcmap.
// Tolerant: bad entries are skipped, nothing is ever reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/font_types.h"

namespace CorExtract {

// Bounds that keep one hostile CMap stream cheap. Tokens past the first kMaxCMapTokens are
// not read; a map never holds more than kMaxCMapEntries codes; and every store costs one unit
// plus one per value stored, so kMaxCMapWork bounds both the time spent filling ranges and
// the memory held by the values.
inline constexpr size_t kMaxCMapTokens = size_t{1} << 21;
inline constexpr size_t kMaxCMapEntries = size_t{1} << 18;
inline constexpr size_t kMaxCMapWork = size_t{1} << 23;

// A string token longer than this does not decode (and a literal string is cut one byte past it).
inline constexpr size_t kMaxCMapStringBytes = 4096;

// `base` (when given) is the map the CMap builds on where its data names none with usecmap: the
// base its stream dictionary names with /UseCMap. Its entries lie under the CMap's own, as those
// of a usecmap base do.
CorToUnicodeMap parse_cmap(std::string_view bytes, const CorToUnicodeMap* base = nullptr);
inline CorToUnicodeMap parse_cmap(std::span<const uint8_t> bytes, const CorToUnicodeMap* base = nullptr) {
    return parse_cmap(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), base);
}

// The CMap's entries over `base`, whatever usecmap its data holds: for a caller that has decided
// the base itself (fonts/embedded_cmap.h, which reads the codespaces over the same base).
CorToUnicodeMap parse_cmap_over_base(std::string_view bytes, const CorToUnicodeMap& base);

// The map a usecmap names: a built-in to-Unicode map (a ToUnicode CMap that builds on
// Adobe-Japan1-UCS2), else a predefined CMap's codes to CIDs (an /Encoding CMap that builds on
// UniJIS-UCS2-H); empty for another name.
const CorToUnicodeMap& get_usecmap_base(std::string_view name);

// Tokens are views into text; at most kMaxCMapTokens of them.
std::vector<std::string_view> tokenize_cmap(std::string_view text);
bool is_cmap_string_token(std::string_view token);
bool decode_cmap_string(std::string_view token, std::vector<uint8_t>& out);
bool parse_cmap_code(std::string_view token, int32_t& code);
bool parse_cmap_unicode(std::string_view token, std::vector<int32_t>& out);
bool parse_cmap_cid(std::string_view token, int32_t& cid);

}  // namespace CorExtract
