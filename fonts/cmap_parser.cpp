// Embedded CMap streams into to-Unicode maps. The stream is tokenized once and read up to its
// endcmap; a pre-pass applies usecmap, then the main pass reads the bfchar, bfrange, cidchar and
// cidrange blocks.
#include "fonts/cmap_parser.h"

#include "fonts/cmap_tokens.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/object_text.h"
#include "fonts/builtin_cmaps.h"
#include "fonts/predefined_cmaps.h"

namespace CorExtract {
namespace {

// Binary guard: a stream whose first bytes look binary is not a CMap (usually a stream that
// failed to decode and was handed over raw).
constexpr size_t kBinaryGuardWindow = 64;
constexpr size_t kBinaryGuardMaxSuspect = 16;

// A literal string token is cut once it covers this many bytes, counted from its "(".
constexpr size_t kMaxLiteralTokenBytes = kMaxCMapStringBytes + 1;

// Entry limit of one block: four times a declared count of 1..kMaxDeclaredCount, else the
// default. Declared counts are often wrong, so some slack is allowed, but a block never runs
// on for ever.
constexpr int32_t kMaxDeclaredCount = 65535;
constexpr size_t kEntriesPerDeclaredCount = 4;
constexpr size_t kDefaultBlockEntries = 65536;

// One range covers at most this many codes; a wider one ends its block. Its codes may be of any
// length: an /Encoding CMap's ranges of three- and four-byte codes (EUC, UTF-16) are read as its
// two-byte ones are.
constexpr int64_t kMaxRangeCodes = 65536;
// Codes are stored as int32; larger four-byte codes cannot be looked up.
constexpr uint64_t kMaxCode = 0x7FFFFFFF;
constexpr int64_t kMaxCodePoint = 0x10FFFF;

using CMapTokens = std::vector<std::string_view>;

// parse_int read at least one digit and stopped at the token's end.
bool read_whole_integer(std::string_view token, int32_t& value) {
    size_t end = 0;
    value = parse_int(token, &end);
    return end > 0 && end == token.size();
}

bool looks_binary(std::string_view bytes) {
    const size_t window = std::min(bytes.size(), kBinaryGuardWindow);
    size_t suspect = 0;
    for (size_t i = 0; i < window; ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        if (byte >= 0x80 || (byte >= 0x01 && byte <= 0x08)) ++suspect;
    }
    return suspect > kBinaryGuardMaxSuspect;
}

// Unicode code points of decoded destination bytes (see parse_cmap_unicode).
bool read_utf16_units(const std::vector<uint8_t>& bytes, std::vector<int32_t>& out) {
    // An odd count is read as if a 0 byte stood in front.
    const size_t pad = bytes.size() % 2;
    const size_t units = (bytes.size() + pad) / 2;
    auto byte_at = [&](size_t index) -> uint32_t { return index < pad ? 0u : bytes[index - pad]; };
    auto unit_at = [&](size_t u) -> uint32_t { return (byte_at(2 * u) << 8) | byte_at(2 * u + 1); };
    for (size_t u = 0; u < units; ++u) {
        const uint32_t unit = unit_at(u);
        if (unit == 0) {
            // A lone U+0000 is a real mapping; a 0 unit among others marks a broken destination.
            if (units != 1) return false;
            out.push_back(0);
            return true;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (u + 1 >= units) return false;
            const uint32_t low = unit_at(++u);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            out.push_back(static_cast<int32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            continue;
        }
        out.push_back(static_cast<int32_t>(unit));
    }
    return true;
}

bool unicode_from_bytes(const std::vector<uint8_t>& bytes, std::vector<int32_t>& out) {
    out.clear();
    if (bytes.empty()) return false;
    if (bytes.size() == 1) {
        out.push_back(bytes[0]);
        return true;
    }
    if (read_utf16_units(bytes, out)) return true;
    out.clear();
    return false;
}

// The map under construction with its budgets and reusable scratch buffers.
struct CMapBuilder {
    CorToUnicodeMap map;
    size_t work_left = kMaxCMapWork;
    bool exhausted = false;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> values;
};

// Stores one entry, replacing the code's previous one. New codes beyond kMaxCMapEntries are
// dropped; once the work budget is spent the builder is exhausted and the parse ends.
bool store_entry(CMapBuilder& builder, int64_t code, const int32_t* values, size_t count) {
    const size_t cost = 1 + count;
    if (cost > builder.work_left) {
        builder.work_left = 0;
        builder.exhausted = true;
        return false;
    }
    builder.work_left -= cost;
    const auto key = static_cast<int32_t>(code);
    if (builder.map.size() < kMaxCMapEntries || builder.map.contains(key)) {
        builder.map.set(key, std::span<const int32_t>(values, count));
    }
    return true;
}

bool store_value(CMapBuilder& builder, int64_t code, int32_t value) {
    return store_entry(builder, code, &value, 1);
}

// "<>" (white space inside allowed): the code stands for no text at all. Producers write it for
// the further glyphs of a cluster whose text the first glyph already carries.
bool is_empty_hex_destination(std::string_view token) {
    if (token.size() < 2 || token.front() != '<' || token.back() != '>' || token == "<<" || token == ">>") return false;
    for (const char c : token.substr(1, token.size() - 2)) {
        if (!is_pdf_whitespace(static_cast<uint8_t>(c))) return false;
    }
    return true;
}

// The code points of a destination into builder.values; an empty destination gives none.
bool decode_destination(CMapBuilder& builder, std::string_view token) {
    if (is_empty_hex_destination(token)) {
        builder.values.clear();
        return true;
    }
    return decode_cmap_string(token, builder.bytes) && unicode_from_bytes(builder.bytes, builder.values);
}

size_t skip_to_keyword(const CMapTokens& tokens, size_t j, std::string_view keyword) {
    while (j < tokens.size() && tokens[j] != keyword) ++j;
    return j;
}

size_t block_entry_limit(const CMapTokens& tokens, size_t begin) {
    int32_t count = 0;
    if (begin > 0 && read_whole_integer(tokens[begin - 1], count) && count >= 1 && count <= kMaxDeclaredCount) {
        return kEntriesPerDeclaredCount * static_cast<size_t>(count);
    }
    return kDefaultBlockEntries;
}

// Steps 1 to 3 shared by both block kinds: moves j to the next source code token. False when the
// block stops, with j where it stopped.
bool next_block_entry(const CMapTokens& tokens, size_t& j, std::string_view end_keyword, size_t count,
                      size_t limit) {
    const size_t n = tokens.size();
    if (j >= n) return false;
    if (tokens[j] == end_keyword || count >= limit) return false;
    while (j < n && tokens[j] != end_keyword && !is_hex_string_token(tokens[j])) ++j;
    if (j >= n) return false;
    return j + 1 < n && tokens[j] != end_keyword;
}

// What an entry reader gives to read the block's next entry.
constexpr size_t kNextEntry = SIZE_MAX;

// The entries of a block that starts at `begin`, each read by read_entry(j) with j at its source
// code (j + 1 is a token): it moves j past the entry and gives kNextEntry, or gives the index
// where the main pass continues. Returns that index.
template <typename ReadEntry>
size_t read_block_entries(const CMapTokens& tokens, size_t begin, std::string_view end_keyword,
                          ReadEntry&& read_entry) {
    const size_t n = tokens.size();
    const size_t limit = block_entry_limit(tokens, begin);
    size_t j = begin + 1;
    for (size_t count = 0;; ++count) {
        if (!next_block_entry(tokens, j, end_keyword, count, limit)) return std::min(j, n);
        const size_t stop = read_entry(j);
        if (stop != kNextEntry) return stop;
        if (j >= n) return n;
    }
}

// A bfchar or cidchar block; returns the index where the main pass continues.
size_t read_char_block(CMapBuilder& builder, const CMapTokens& tokens, size_t begin,
                       std::string_view end_keyword, bool cid) {
    const size_t n = tokens.size();
    return read_block_entries(tokens, begin, end_keyword, [&](size_t& j) {
        int32_t code = 0;
        if (!parse_cmap_code(tokens[j], code)) return skip_to_keyword(tokens, j, end_keyword);
        const std::string_view destination = tokens[j + 1];
        if (!cid) {
            if (is_cmap_string_token(destination) && decode_destination(builder, destination) &&
                !store_entry(builder, code, builder.values.data(), builder.values.size())) {
                return n;
            }
        } else {
            int32_t value = 0;
            // CIDs are stored as read: negative or very large values are not rejected.
            if (read_whole_integer(destination, value) && !store_value(builder, code, value)) return n;
        }
        j += 2;
        return kNextEntry;
    });
}

// The "c1 c2 [dst ...]" form of bfrange; returns the index after the closing "]".
size_t read_range_array(CMapBuilder& builder, const CMapTokens& tokens, size_t start, int32_t low, int32_t high,
                        std::string_view end_keyword) {
    const size_t n = tokens.size();
    int64_t current = low;
    size_t k = start;
    while (k < n && tokens[k] != "]" && tokens[k] != end_keyword) {
        if (is_cmap_string_token(tokens[k])) {
            // Elements beyond high are walked over and dropped; each string uses up one code
            // whether or not it decodes.
            if (current <= high && decode_destination(builder, tokens[k]) &&
                !store_entry(builder, current, builder.values.data(), builder.values.size())) {
                return n;
            }
            ++current;
        }
        ++k;
    }
    if (k < n && tokens[k] == "]") ++k;
    return k;
}

// The "c1 c2 dst" form of bfrange. False when the work budget ran out.
bool fill_bf_range(CMapBuilder& builder, int32_t low, int32_t high) {
    if (builder.values.empty()) {
        for (int64_t code = low; code <= high; ++code) {
            if (!store_entry(builder, code, nullptr, 0)) return false;
        }
        return true;
    }
    if (builder.values.size() == 1) {
        const int64_t first = builder.values[0];
        for (int64_t code = low; code <= high; ++code) {
            const int64_t value = first + (code - low);
            if (value > kMaxCodePoint) continue;
            if (!store_value(builder, code, static_cast<int32_t>(value))) return false;
        }
        return true;
    }
    // Several code points: each following code increments the last one. The increment stays
    // far inside int32 (at most 0x10FFFF + 0xFFFF).
    std::vector<int32_t> sequence = builder.values;
    for (int64_t code = low; code <= high; ++code) {
        if (!store_entry(builder, code, sequence.data(), sequence.size())) return false;
        ++sequence.back();
    }
    return true;
}

// A bfrange or cidrange block; returns the index where the main pass continues.
size_t read_range_block(CMapBuilder& builder, const CMapTokens& tokens, size_t begin,
                        std::string_view end_keyword, bool cid) {
    const size_t n = tokens.size();
    return read_block_entries(tokens, begin, end_keyword, [&](size_t& j) {
        int32_t low = 0;
        int32_t high = 0;
        if (!parse_cmap_code(tokens[j], low) || !parse_cmap_code(tokens[j + 1], high) || low > high ||
            int64_t{high} - low >= kMaxRangeCodes) {
            return skip_to_keyword(tokens, j, end_keyword);
        }
        const bool has_destination = j + 2 < n;
        if (!cid) {
            if (has_destination && tokens[j + 2] == "[") {
                j = read_range_array(builder, tokens, j + 3, low, high, end_keyword);
                if (builder.exhausted) return n;
            } else if (has_destination && is_cmap_string_token(tokens[j + 2])) {
                if (decode_destination(builder, tokens[j + 2]) && !fill_bf_range(builder, low, high)) return n;
                j += 3;
            } else {
                return skip_to_keyword(tokens, j, end_keyword);
            }
        } else {
            int32_t first_cid = 0;
            if (!has_destination || !parse_cmap_cid(tokens[j + 2], first_cid)) {
                return skip_to_keyword(tokens, j, end_keyword);
            }
            for (int64_t code = low; code <= high; ++code) {
                // CIDs are not range-checked; the sum wraps like an oversized CID number does.
                const uint32_t value = static_cast<uint32_t>(first_cid) + static_cast<uint32_t>(code - low);
                if (!store_value(builder, code, static_cast<int32_t>(value))) return n;
            }
            j += 3;
        }
        return kNextEntry;
    });
}

// Repeated usecmap operators each replace the map with a copy of their base, so only the last
// one that names a non-empty built-in CMap decides; walking backwards finds it with one copy.
// False when none does.
bool apply_usecmap(CMapBuilder& builder, const CMapTokens& tokens) {
    std::string_view refused;  // the last name found empty, so that a repeated one is not looked up again
    for (size_t i = tokens.size(); i-- > 1;) {
        if (tokens[i] != "usecmap") continue;
        std::string_view name = tokens[i - 1];
        if (!name.empty() && name.front() == '/') name.remove_prefix(1);
        if (name.empty() || name == refused) continue;
        refused = name;
        const CorToUnicodeMap& base = get_usecmap_base(name);
        if (base.empty()) continue;
        builder.map = base;
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string_view> tokenize_cmap(std::string_view text) {
    return tokenize_cmap_text(text, kMaxCMapTokens, true, kMaxLiteralTokenBytes);
}

bool is_cmap_string_token(std::string_view token) {
    if (token.size() < 2) return false;
    if (token.front() == '(' && token.back() == ')') return true;
    return is_hex_string_token(token);
}

bool decode_cmap_string(std::string_view token, std::vector<uint8_t>& out) {
    out.clear();
    if (token.size() < 2 || token.size() > kMaxCMapStringBytes) return false;
    const std::string_view inner = token.substr(1, token.size() - 2);
    if (token.front() == '<' && token.back() == '>') return decode_hex_token(token, out);
    if (token.front() != '(' || token.back() != ')') return false;
    size_t i = 0;
    while (i < inner.size()) {
        const auto byte = static_cast<uint8_t>(inner[i]);
        if (byte != '\\' || i + 1 >= inner.size()) {
            out.push_back(byte);
            ++i;
            continue;
        }
        const auto escaped = static_cast<uint8_t>(inner[i + 1]);
        i += 2;
        switch (escaped) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            default:
                if (escaped >= '0' && escaped <= '7') {
                    uint32_t value = escaped - '0';
                    for (int digits = 1; digits < 3 && i < inner.size() && inner[i] >= '0' && inner[i] <= '7'; ++digits) {
                        value = value * 8 + static_cast<uint32_t>(inner[i] - '0');
                        ++i;
                    }
                    out.push_back(static_cast<uint8_t>(value & 0xFF));
                } else {
                    // "(", ")", a backslash, a line break or any other byte stands for itself.
                    out.push_back(escaped);
                }
                break;
        }
    }
    return !out.empty();
}

bool parse_cmap_code(std::string_view token, int32_t& code) {
    // The hex decoding of decode_cmap_string, folded into the value as it goes so that the
    // per-entry path allocates nothing.
    if (token.size() < 2 || token.size() > kMaxCMapStringBytes || token.front() != '<' ||
        token.back() != '>' || token == "<<" || token == ">>") {
        return false;
    }
    uint64_t value = 0;
    bool any_digit = false;
    int pending = -1;
    for (const char c : token.substr(1, token.size() - 2)) {
        const auto byte = static_cast<uint8_t>(c);
        if (is_pdf_whitespace(byte)) continue;
        const int digit = hex_digit_value(byte);
        if (digit < 0) return false;
        any_digit = true;
        if (pending < 0) {
            pending = digit;
            continue;
        }
        // Bounded by value, not width: leading zero bytes are allowed.
        value = (value << 8) | static_cast<uint64_t>((pending << 4) | digit);
        pending = -1;
        if (value > kMaxCode) return false;
    }
    if (!any_digit) return false;
    if (pending >= 0) {
        value = (value << 8) | static_cast<uint64_t>(pending << 4);
        if (value > kMaxCode) return false;
    }
    code = static_cast<int32_t>(value);
    return true;
}

bool parse_cmap_unicode(std::string_view token, std::vector<int32_t>& out) {
    out.clear();
    std::vector<uint8_t> bytes;
    if (!decode_cmap_string(token, bytes)) return false;
    return unicode_from_bytes(bytes, out);
}

bool parse_cmap_cid(std::string_view token, int32_t& cid) {
    return !token.empty() && read_whole_integer(token, cid);
}

namespace {

// The entries of the CMap `bytes` over its base: the map of the usecmap its data holds where
// `data_usecmap` and one names a known map, else `base` (when given).
CorToUnicodeMap read_cmap_entries(std::string_view bytes, const CorToUnicodeMap* base, bool data_usecmap) {
    CMapBuilder builder;
    if (looks_binary(bytes)) return {};
    CMapTokens tokens = tokenize_cmap(bytes);
    // Whatever follows endcmap is not part of the CMap: some producers leave junk ranges there
    // that would overwrite the real mappings.
    const auto end = std::find(tokens.begin(), tokens.end(), std::string_view("endcmap"));
    tokens.erase(end, tokens.end());
    if (!(data_usecmap && apply_usecmap(builder, tokens)) && base != nullptr) builder.map = *base;

    const size_t n = tokens.size();
    size_t i = 0;
    while (i < n && !builder.exhausted) {
        const std::string_view token = tokens[i];
        if (token == "begincodespacerange") {
            i = skip_to_keyword(tokens, i + 1, "endcodespacerange");
            if (i < n) ++i;
        } else if (token == "beginbfchar") {
            i = read_char_block(builder, tokens, i, "endbfchar", false);
        } else if (token == "begincidchar") {
            i = read_char_block(builder, tokens, i, "endcidchar", true);
        } else if (token == "beginbfrange") {
            i = read_range_block(builder, tokens, i, "endbfrange", false);
        } else if (token == "begincidrange") {
            i = read_range_block(builder, tokens, i, "endcidrange", true);
        } else {
            ++i;
        }
    }
    return std::move(builder.map);
}

}  // namespace

CorToUnicodeMap parse_cmap(std::string_view bytes, const CorToUnicodeMap* base) {
    return read_cmap_entries(bytes, base, true);
}

CorToUnicodeMap parse_cmap_over_base(std::string_view bytes, const CorToUnicodeMap& base) {
    return read_cmap_entries(bytes, &base, false);
}

const CorToUnicodeMap& get_usecmap_base(std::string_view name) {
    const CorToUnicodeMap& builtin = get_builtin_cmap(name);
    return builtin.empty() ? get_predefined_cmap(name) : builtin;
}

}  // namespace CorExtract
