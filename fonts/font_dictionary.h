// Small stateless readers of single facts out of a font dictionary held as text: the font
// descriptor, the first descendant font, descriptor metrics, the default and /W widths, the
// Type3 FontMatrix scale, the CID collection name, the base name without its subset tag.
// Keys are found as every key lookup of the engine finds them: whole names at the first level of
// the dictionary, a key written twice counting with its last value; a missing or malformed entry
// gives the documented default, never an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "core/font_types.h"

namespace CorExtract {

// Codes above this are never written by parse_cid_widths: CIDs are two-byte values.
inline constexpr int32_t kMaxCidWidthCode = 65535;
// One "c1 c2 w" item of a /W array fills at most this many codes, from its lower end.
inline constexpr int64_t kMaxCidWidthRangeCodes = 65536;
// Stores one /W array may make in total; a hostile array of many wide ranges stops here.
inline constexpr int64_t kMaxCidWidthStores = int64_t{1} << 20;
// Items one /W array walk reads, its lists' items included: lists given by reference may be
// named again and again.
inline constexpr int64_t kMaxCidWidthItems = int64_t{1} << 21;

// The font's own /FontDescriptor (reference or inline dictionary), else, for a Type0 font, the
// first descendant's. out is cleared first.
bool find_font_descriptor(CorPdfDocument& document, const CorPdfObject& font, std::string& out);
// The descriptor of one dictionary text: a /FontDescriptor reference, else an inline dictionary.
bool read_font_descriptor_text(CorPdfDocument& document, std::string_view dict_text, std::string& out);
// The same reading as read_font_descriptor_text, for callers that only want the text.
void read_width_font_descriptor(CorPdfDocument& document, std::string_view dict_text, std::string& out);
// The first entry of a font dictionary's /DescendantFonts, the one accessor every reader of a
// descendant goes through: an indirect reference, or a CIDFont dictionary written inline in the
// array (registered as an inline object, so it reads exactly as a referenced one). The array may
// itself be held by another object, and a reference straight to the CIDFont dictionary where the
// array belongs is taken as that one descendant. Null when there is none.
std::shared_ptr<const CorPdfObject> load_first_descendant_font(CorPdfDocument& document, std::string_view dict_text);
// The first descendant of a Type0 font (load_first_descendant_font), copied into out.
bool load_descendant_font(CorPdfDocument& document, const CorPdfObject& font, CorPdfObject& out);

// /Ascent and /Descent (em; the descent always negative), /Flags and /FontWeight. True when the
// ascent or the descent was found; an empty text writes nothing.
bool read_descriptor_metrics(CorPdfDocument& document, std::string_view descriptor_text,
                             CorFontVerticalMetrics& metrics);
// Only the ascent and descent of read_descriptor_metrics; values not found are left as passed.
bool read_descriptor_ascent_descent(CorPdfDocument& document, std::string_view descriptor_text,
                                    float& ascent, float& descent);

// /MissingWidth / 1000 of the font's descriptor (a Type0 font without one: its first
// descendant's) when above 0, else -1.
float read_missing_width(CorPdfDocument& document, const CorPdfObject& font);
// An array item (as for_each_resolved_array_item gives it) that is a number as PDF writes one:
// an optional sign, digits and at most one point, nothing else.
bool read_number_item(std::string_view item, double& value);
// Adds the widths of a CIDFont /W array text (em), replacing existing entries, keyed by CID. Every
// item and list is read through references, like any other value.
void parse_cid_widths(CorPdfDocument& document, std::string_view array, CorWidthMap& widths);
// The items of a simple font's /Widths array, read through references, one per code from
// /FirstChar and at most max_count: a number, or nullopt for a word (null) that takes its code's
// place without a width. The first item that is neither ends them.
std::vector<std::optional<double>> read_simple_widths(CorPdfDocument& document, std::string_view array,
                                                      size_t max_count);
// The first element of the font's /FontMatrix, 1.0 when absent or unreadable.
float read_font_matrix_scale(CorPdfDocument& document, const CorPdfObject& font);
// "Registry-Ordering" of a /CIDSystemInfo dictionary text, or "".
std::string read_cid_system_name(std::string_view system_info_text);
// The name without a leading "/" and without a subset tag ("ABCDEF+").
std::string strip_font_subset_tag(std::string name);
// Whether a /Subtype value names a Type3 font ("Type3" or "type3").
bool is_type3_subtype(std::string_view subtype);
float multiply_floats(float a, float b);

}  // namespace CorExtract
