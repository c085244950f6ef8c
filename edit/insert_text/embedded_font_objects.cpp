/*
 * Embeds a font file as five PDF objects of a composite font whose two-byte Identity-H codes are
 * the font's glyph ids. build_embedded_font_parts does the costly work that does not depend on
 * object numbers or name: it deflates the file, reads every glyph's width and the charmap, and
 * builds and deflates a ToUnicode map. assemble_font_objects then writes the file stream,
 * FontDescriptor, CIDFont, ToUnicode stream and Type0 font from those parts under numbers a to a +
 * 4. build_cid_font_object and cid_to_gid_map_data later replace the CIDFont of a TrueType font
 * with one that also draws extra codes past the last glyph id.
 */
#include "edit/insert_text/embedded_font_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include FT_ADVANCES_H

#include "edit/write/incremental_writers.h"
#include "edit/write/serialisation.h"

namespace CorExtract {
namespace {

// The /W array holds one "start [ widths ]" group per 1000 glyph ids, with a line break after
// every 20th id.
constexpr uint32_t kWidthBlockGlyphs = 1000;
constexpr uint32_t kWidthsPerLine = 20;
// Lines per beginbfrange or beginbfchar block, and the count written in front of each block.
constexpr size_t kBfrangeBlockLines = 100;
// The charmap walk stops at the first code at or above this, since bfrange destinations here are
// single four-digit UTF-16 units.
constexpr FT_ULong kToUnicodeCodeLimit = 0x10000;
constexpr float kDefaultUnitsPerEm = 1000.0f;

// Value times k in single precision, truncated toward zero; out-of-range values saturate
// rather than overflow the integer conversion.
int64_t scaled(long value, float k) {
    // Example: an ascender of 1854 in a 2048-unit font gives 1854 * 0.48828125 = 905.27, written
    // as 905. NaN or infinity gives 0.
    const float product = static_cast<float>(value) * k;
    if (!std::isfinite(product)) return 0;
    if (product >= 9.2e18f) return INT64_MAX;
    if (product <= -9.2e18f) return INT64_MIN;
    return static_cast<int64_t>(product);
}

std::string decimal(int64_t value) { return std::to_string(value); }

// 1000 / units per em in single precision; 0 units per em count as 1000.
float units_scale(FT_Face face) {
    // Example: 2048 units per em gives 0.48828125, so widths and metrics come out in thousandths
    // of an em.
    const float units = face->units_per_EM != 0 ? static_cast<float>(face->units_per_EM) : kDefaultUnitsPerEm;
    return 1000.0f / units;
}

bool is_opentype_cff(const std::vector<uint8_t>& bytes) {
    // Only the "OTTO" sfnt tag marks CFF outlines; every other file is written as TrueType.
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OTTO", 4) == 0;
}

std::vector<int32_t> read_glyph_widths(FT_Face face, float k) {
    // A negative glyph count is treated as no glyphs.
    const auto count = static_cast<uint32_t>(face->num_glyphs > 0 ? face->num_glyphs : 0);
    std::vector<int32_t> widths(count, 0);
    if (count == 0) return widths;
    // The unscaled advances come straight from the font's metrics table, the same values that
    // loading each glyph unscaled would give.
    std::vector<FT_Fixed> advances(count, 0);
    const bool bulk = FT_Get_Advances(face, 0, count, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, advances.data()) == 0;
    for (uint32_t i = 0; i < count; ++i) {
        FT_Fixed advance = advances[i];
        // When the bulk call fails, each glyph is loaded one by one, and a glyph that fails to
        // load gets width 0.
        if (!bulk) {
            advance = FT_Load_Glyph(face, i, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 ? face->glyph->advance.x : 0;
        }
        // Example: an advance of 1229 units at 0.48828125 is 600.1, rounded to 600; a width that
        // is not finite or is 2e9 or more in magnitude becomes 0.
        const float width = std::roundf(static_cast<float>(advance) * k);
        widths[i] = std::isfinite(width) && std::fabs(width) < 2e9f ? static_cast<int32_t>(width) : 0;
    }
    return widths;
}

// Glyph id to the highest code below U+10000 that maps to it.
std::map<uint32_t, uint32_t> read_glyph_codes(FT_Face face) {
    std::map<uint32_t, uint32_t> codes;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // on failure the active map is used
    if (face->charmap == nullptr) return codes;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    // Codes come in ascending order and each overwrites the glyph's entry, so a glyph keeps its
    // highest code; glyph 0 marks the end of the map.
    while (glyph != 0 && code < kToUnicodeCodeLimit) {
        codes[glyph] = static_cast<uint32_t>(code);
        const FT_ULong next = FT_Get_Next_Char(face, code, &glyph);
        // Stops if the iteration does not move forward, so the loop cannot repeat a code.
        if (next <= code) break;
        code = next;
    }
    return codes;
}

// The characters as a hexadecimal UTF-16BE string ("<00660069>"); empty when there are none, too
// many (kMaxGlyphTextCodePoints), or one is no Unicode scalar value.
std::string utf16be_hex(const std::vector<uint32_t>& text) {
    if (text.empty() || text.size() > kMaxGlyphTextCodePoints) return {};
    std::string hex = "<";
    char unit[8];
    for (const uint32_t point : text) {
        // Code point 0, values past U+10FFFF and surrogates make the whole string empty, so the
        // caller keeps the glyph's charmap code.
        if (point == 0 || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {};
        if (point < 0x10000) {
            std::snprintf(unit, sizeof unit, "%04X", point);
            hex += unit;
            continue;
        }
        // Example: U+1F600 gives offset 0xF600, high unit 0xD800 + 0x3D = D83D and low unit 0xDC00
        // + 0x200 = DE00.
        const uint32_t offset = point - 0x10000;
        std::snprintf(unit, sizeof unit, "%04X", 0xD800 + (offset >> 10));
        hex += unit;
        std::snprintf(unit, sizeof unit, "%04X", 0xDC00 + (offset & 0x3FF));
        hex += unit;
    }
    return hex + ">";
}

// The CIDFont object a + 2, with its width array and its /CIDToGIDMap entry (or none).
std::string cid_font_object(bool opentype, int64_t a, const std::string& name, const std::string& width_array,
                            const std::string& cid_to_gid) {
    // Glyphs with no /W entry default to 1000 through /DW.
    return decimal(a + 2) + " 0 obj\n<< /Type /Font /Subtype " + (opentype ? "/CIDFontType0" : "/CIDFontType2") +
           " /BaseFont /" + name +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
           decimal(a + 1) + " 0 R /DW 1000 /W " + width_array + cid_to_gid + " >>\nendobj\n";
}

}  // namespace

std::string build_cid_font_object(const CorEmbeddedFontParts& parts, int32_t first_object, const std::string& name,
                                  const CorExtraGlyphCodes& extra, int32_t map_number) {
    // The glyph widths, then one entry per extra code: "c [w]".
    std::string widths = parts.width_array;
    // The closing bracket is removed so the extra entries go inside the same array, and it is
    // appended again after them.
    if (!widths.empty() && widths.back() == ']') widths.pop_back();
    // Example: with 500 glyphs and extra glyphs {3, 7}, codes 500 and 501 get the widths of glyphs
    // 3 and 7; a glyph id past the width table gets 0.
    for (size_t k = 0; k < extra.glyphs.size(); ++k) {
        const uint32_t glyph = extra.glyphs[k];
        const int32_t width = glyph < parts.widths.size() ? parts.widths[glyph] : 0;
        widths += decimal(static_cast<int64_t>(extra.first + k)) + " [ " + decimal(width) + " ] ";
    }
    widths += "]";
    return cid_font_object(false, first_object, name, widths, " /CIDToGIDMap " + decimal(map_number) + " 0 R");
}

// Example: first 500 and glyphs {3} give 501 entries (1002 bytes): glyph ids 0 to 499 map to
// themselves and the last entry is 0x00 0x03.
std::vector<uint8_t> cid_to_gid_map_data(const CorExtraGlyphCodes& extra) {
    std::vector<uint8_t> data;
    data.reserve(2 * (extra.first + extra.glyphs.size()));
    const auto append = [&data](uint32_t glyph) {
        data.push_back(static_cast<uint8_t>(glyph >> 8));
        data.push_back(static_cast<uint8_t>(glyph & 0xFF));
    };
    for (uint32_t glyph = 0; glyph < extra.first; ++glyph) append(glyph);
    for (const uint32_t glyph : extra.glyphs) append(glyph);
    return data;
}

std::string make_deflated_stream_object(int32_t number, const std::vector<uint8_t>& packed, const std::string& extra) {
    std::string text;
    append_stream_object(text, number, 0,
                         "<< /Filter /FlateDecode /Length " + decimal(static_cast<int64_t>(packed.size())) + extra + " >>",
                         packed, CorDataEnd::line_feed);
    return text;
}

// Example: 2500 widths give groups starting at 0, 1000 and 2000, the last holding 500 widths; no
// widths give "[ ]".
std::string build_cid_width_array(const std::vector<int32_t>& widths) {
    std::string out = "[ ";
    const auto count = static_cast<uint32_t>(widths.size());
    for (uint32_t start = 0; start < count; start += kWidthBlockGlyphs) {
        out += decimal(start) + " [ ";
        const uint32_t end = std::min(count, start + kWidthBlockGlyphs);
        for (uint32_t i = start; i < end; ++i) {
            out += decimal(widths[i]);
            out += ' ';
            if (i % kWidthsPerLine == kWidthsPerLine - 1) out += '\n';
        }
        out += "] \n";
    }
    out += "]";
    return out;
}

std::string build_identity_to_unicode_cmap(const std::map<uint32_t, uint32_t>& glyph_codes, const CorGlyphTexts* texts) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "   /Ordering (UCS)\n   /Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // The glyphs given characters of their own, each with its destination string.
    std::map<uint32_t, std::string> destinations;
    if (texts != nullptr) {
        for (const auto& [glyph, text] : *texts) {
            // Keys above 0xFFFF cannot be written as a four-digit code.
            if (glyph > 0xFFFF) continue;  // no code of the two-byte encoding shows it
            const std::string destination = utf16be_hex(text);
            if (!destination.empty()) destinations.emplace(glyph, destination);
        }
    }
    // Example: 250 lines give blocks of 100, 100 and 50; with no lines no block is written.
    const auto write_blocks = [&out](const char* begin, const char* end, const std::vector<std::string>& lines) {
        for (size_t first = 0; first < lines.size(); first += kBfrangeBlockLines) {
            const size_t last = std::min(lines.size(), first + kBfrangeBlockLines);
            out += decimal(static_cast<int64_t>(last - first)) + " " + begin + "\n";
            for (size_t k = first; k < last; ++k) out += lines[k];
            out += std::string(end) + "\n";
        }
    };
    std::vector<std::string> lines;
    lines.reserve(glyph_codes.size());
    for (const auto& [glyph, code] : glyph_codes) {
        // A glyph with its own text gets only a bfchar entry, so no code gets two destinations.
        if (destinations.contains(glyph)) continue;
        char line[64];
        std::snprintf(line, sizeof line, "<%04X> <%04X> <%04X>\n", glyph, glyph, code);
        lines.emplace_back(line);
    }
    write_blocks("beginbfrange", "endbfrange", lines);
    lines.clear();
    for (const auto& [glyph, destination] : destinations) {
        char code[16];
        std::snprintf(code, sizeof code, "<%04X> ", glyph);
        lines.push_back(code + destination + "\n");
    }
    write_blocks("beginbfchar", "endbfchar", lines);
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

CorEmbeddedFontParts build_embedded_font_parts(const std::vector<uint8_t>& font_bytes, FT_Face face) {
    CorEmbeddedFontParts parts;
    parts.opentype = is_opentype_cff(font_bytes);
    parts.file_length = font_bytes.size();
    // deflate_bytes throws when zlib cannot start, so /FlateDecode always labels deflated data.
    parts.packed_file = deflate_bytes(font_bytes);
    parts.widths = read_glyph_widths(face, units_scale(face));
    parts.width_array = build_cid_width_array(parts.widths);
    parts.glyph_codes = read_glyph_codes(face);
    // This map has no glyph texts; write_glyph_code_books in insert.cpp writes a fresh map for a
    // call whose glyphs need them.
    const std::string cmap = build_identity_to_unicode_cmap(parts.glyph_codes);
    parts.packed_to_unicode =
        deflate_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cmap.data()), cmap.size()));
    return parts;
}

CorEmbeddedFontObjects assemble_font_objects(const CorEmbeddedFontParts& parts, int32_t first_object, FT_Face face,
                                             const std::string& name) {
    const bool opentype = parts.opentype;
    // The scale is read from the face again rather than from the parts, so the face must be the
    // font the parts were built from.
    const float k = units_scale(face);
    const int64_t a = first_object;
    CorEmbeddedFontObjects result;
    result.resource_name = "/" + name;

    // A TrueType file records its uncompressed size in /Length1 and is named by /FontFile2; an
    // OpenType CFF file is marked /Subtype /OpenType and named by /FontFile3.
    const std::string file_extra = opentype ? std::string(" /Subtype /OpenType")
                                            : " /Length1 " + decimal(static_cast<int64_t>(parts.file_length));
    result.objects[first_object] = make_deflated_stream_object(first_object, parts.packed_file, file_extra);

    // The ascender is written both as /Ascent and as /CapHeight.
    const std::string ascent = decimal(scaled(face->ascender, k));
    result.objects[first_object + 1] =
        decimal(a + 1) + " 0 obj\n<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox [" +
        decimal(scaled(face->bbox.xMin, k)) + " " + decimal(scaled(face->bbox.yMin, k)) + " " +
        decimal(scaled(face->bbox.xMax, k)) + " " + decimal(scaled(face->bbox.yMax, k)) + "] /ItalicAngle 0 /Ascent " +
        ascent + " /Descent " + decimal(scaled(face->descender, k)) + " /CapHeight " + ascent + " /StemV 80 " +
        (opentype ? "/FontFile3 " : "/FontFile2 ") + decimal(a) + " 0 R >>\nendobj\n";

    // TrueType CIDs reach glyphs through an identity /CIDToGIDMap; the OpenType CIDFont gets none.
    result.objects[first_object + 2] = cid_font_object(opentype, a, name, parts.width_array,
                                                      opentype ? "" : " /CIDToGIDMap /Identity");

    result.objects[first_object + 3] = make_deflated_stream_object(first_object + 3, parts.packed_to_unicode, "");

    // The Type0 font at a + 4 is the object pages name: it points to the CIDFont at a + 2 and the
    // ToUnicode stream at a + 3.
    result.objects[first_object + 4] = decimal(a + 4) + " 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                       "-Identity-H /Encoding /Identity-H /DescendantFonts [" + decimal(a + 2) +
                                       " 0 R] /ToUnicode " + decimal(a + 3) + " 0 R >>\nendobj\n";
    return result;
}

CorEmbeddedFontObjects build_font_objects(const std::vector<uint8_t>& font_bytes, int32_t first_object, FT_Face face,
                                          const std::string& name) {
    // Callers that keep parts per font call assemble_font_objects directly to skip recomputing
    // them.
    return assemble_font_objects(build_embedded_font_parts(font_bytes, face), first_object, face, name);
}

}  // namespace CorExtract
