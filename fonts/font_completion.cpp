#include "fonts/font_completion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "core/object_text.h"
#include "core/reference_lookup.h"
#include "fonts/font_dictionary.h"
#include "fonts/font_program.h"
#include "fonts/glyph_list.h"
#include "fonts/glyph_shapes.h"
#include "fonts/program_encoding.h"
#include "fonts/substitute_fonts.h"
#include "fonts/substitute_programs.h"
#include "platform/file_access.h"

namespace CorExtract {

namespace {

// Simple fonts have one-byte codes; Type0 codes are taken as CIDs, which are 16-bit.
constexpr int32_t kLastSimpleCode = 255;
constexpr int32_t kLastCid = 0xFFFF;
// Outlines and metrics only: no scaling, hinting or bitmaps.
constexpr FT_Int32 kWidthLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
// For an advance only: FreeType's CFF loader then stops reading a glyph's charstring once it has
// its width instead of building the whole outline (the metrics it reports are the same).
constexpr FT_Int32 kAdvanceLoadFlags = kWidthLoadFlags | FT_LOAD_ADVANCE_ONLY;
// The same, and the face's transform is not applied to the extents.
constexpr FT_Int32 kExtentLoadFlags = kWidthLoadFlags | FT_LOAD_IGNORE_TRANSFORM;
// A zero-filled buffer for glyph names; FreeType cuts longer names.
constexpr size_t kLongGlyphNameBufferSize = 256;
constexpr float kDefaultUnitsPerEm = 1000.0f;

// The program of a font opened for a to-Unicode or width completion, with what both need.
struct CorCompletionProgram {
    bool is_type0 = false;
    bool symbolic = false;  // per the descriptor's /Flags
    CorCidToGidMap cid_to_gid;
    std::string base_name;
    CorFontProgram program;
};

// Library, class, CIDToGIDMap, then the program lookup (a substitute found by
// `substitute_name`, or by the font's base name when that is empty); false when no face opened.
bool open_completion_program(CorPdfDocument& document, const CorPdfObject& font, CorCompletionProgram& out,
                             std::string_view substitute_name = {}) {
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return false;
    out.is_type0 = get_name_value(document, font.dict_text, "/Subtype") == "Type0";
    out.cid_to_gid = load_cid_to_gid_map(document, font);
    std::string descriptor_text;
    find_program_font_descriptor(document, font, descriptor_text);
    out.symbolic = is_symbolic_font_flags(get_int_value(document, descriptor_text, "/Flags", 0));
    out.base_name = substitute_name.empty() ? read_program_base_name(document, font) : std::string(substitute_name);
    out.program = open_font_program(library, document, descriptor_text, out.base_name);
    return out.program.face != nullptr;
}

// 255 for a simple font; for a Type0 font the last CID, or the last entry of a CIDToGIDMap stream.
int32_t last_completed_code(const CorCompletionProgram& font) {
    if (!font.is_type0) return kLastSimpleCode;
    if (font.cid_to_gid.present && !font.cid_to_gid.identity) {
        return std::min(static_cast<int32_t>(font.cid_to_gid.gids.size()) - 1, kLastCid);
    }
    return kLastCid;
}

// The last code that can reach a glyph of its own: with an identity CIDToGIDMap a CID at or past
// the face's glyph count reaches none, so the walks over all 65,536 CIDs can stop there.
int32_t last_code_with_glyph(const CorCompletionProgram& font) {
    const int32_t last = last_completed_code(font);
    const FT_Long glyphs = font.program.face != nullptr ? font.program.face->num_glyphs : 0;
    if (font.is_type0 && font.cid_to_gid.identity && glyphs > 0) {
        return static_cast<int32_t>(std::min<FT_Long>(last, glyphs - 1));
    }
    return last;
}

bool is_usable_entry(const CorToUnicodeMap& map, int32_t code) { return is_usable_to_unicode_text(map.find(code)); }

// Tab, line feed, carriage return and every printable scalar value except the replacement
// character.
bool is_valid_text_code_point(int32_t cp) {
    if (cp == 9 || cp == 10 || cp == 13) return true;
    return cp >= 32 && cp != 0xFFFD && is_unicode_scalar_value(cp);
}

// Glyph to code point from every charmap of the face: the Unicode charmap (with the glyph names)
// first, then the others in face order. The active charmap is restored afterwards.
void collect_all_glyph_unicodes(FT_Face face, CorGlyphUnicodeMap& glyph_unicodes) {
    const FT_CharMap remembered = face->charmap;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) collect_glyph_unicodes(face, glyph_unicodes);
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap charmap = face->charmaps[i];
        if (charmap == nullptr || charmap == face->charmap) continue;
        if (FT_Set_Charmap(face, charmap) == 0) collect_glyph_unicodes(face, glyph_unicodes);
    }
    if (remembered != nullptr && remembered != face->charmap) FT_Set_Charmap(face, remembered);
}

// The glyph to code point map of collect_all_glyph_unicodes: `own`, filled now, for an embedded
// program; for a substitute the one its file keeps, filled by the first font that needs it.
const CorGlyphUnicodeMap& all_glyph_unicodes(const CorCompletionProgram& opened, CorGlyphUnicodeMap& own) {
    FT_Face face = opened.program.face;
    const auto reserve = static_cast<size_t>(std::clamp<FT_Long>(face->num_glyphs, 0, kMaxProgramGlyphs));
    if (opened.program.substitute == nullptr) {
        own.reserve(reserve);
        collect_all_glyph_unicodes(face, own);
        return own;
    }
    CorSubstituteFaceData& data = substitute_face_data(*opened.program.substitute);
    std::call_once(data.glyph_unicodes_once, [&] {
        data.glyph_unicodes.reserve(reserve);
        collect_all_glyph_unicodes(face, data.glyph_unicodes);
    });
    return data.glyph_unicodes;
}

// The unscaled advance of a glyph; false when it does not load. A substitute's advances are kept
// with its file, so each glyph of it is loaded once per process.
bool load_glyph_advance(const CorCompletionProgram& opened, uint32_t glyph, FT_Pos& advance) {
    FT_Face face = opened.program.face;
    auto load = [&] {
        if (FT_Load_Glyph(face, glyph, kAdvanceLoadFlags) != 0) return false;
        advance = face->glyph->metrics.horiAdvance;
        return true;
    };
    if (opened.program.substitute == nullptr) return load();
    CorSubstituteFaceData& data = substitute_face_data(*opened.program.substitute);
    std::call_once(data.advances_once, [&] {
        const auto count = static_cast<size_t>(std::clamp<FT_Long>(face->num_glyphs, 0, kMaxProgramGlyphs));
        data.advances = std::make_unique<std::atomic<int32_t>[]>(count);
        for (size_t i = 0; i < count; ++i) data.advances[i].store(CorSubstituteFaceData::kUnknownAdvance);
        data.advance_count = count;
    });
    if (glyph >= data.advance_count) return load();
    std::atomic<int32_t>& kept = data.advances[glyph];
    const int32_t value = kept.load(std::memory_order_relaxed);
    if (value == CorSubstituteFaceData::kNoAdvance) return false;
    if (value != CorSubstituteFaceData::kUnknownAdvance) {
        advance = value;
        return true;
    }
    if (!load()) {
        kept.store(CorSubstituteFaceData::kNoAdvance, std::memory_order_relaxed);
        return false;
    }
    // Advances of real glyphs are a few thousand units; one that would read as a marker is not kept.
    if (advance > CorSubstituteFaceData::kNoAdvance && advance <= INT32_MAX) {
        kept.store(static_cast<int32_t>(advance), std::memory_order_relaxed);
    }
    return true;
}

// Glyph of the first code point of a text in the active charmap only.
uint32_t glyph_of_text(FT_Face face, std::span<const int32_t> code_points) {
    if (code_points.empty() || code_points[0] < 0) return 0;
    return FT_Get_Char_Index(face, static_cast<FT_ULong>(code_points[0]));
}

}  // namespace

bool map_vni_font_code(std::string_view base_name, int32_t code, int32_t& code_point) {
    if (base_name.empty() || code > 255) return false;
    const bool vni = base_name.find("VNI") != std::string_view::npos ||
                     base_name.find(".Vn") != std::string_view::npos ||
                     base_name.find("VN") != std::string_view::npos;
    if (!vni || code < 32 || code > 126) return false;
    code_point = code;
    return true;
}

void complete_to_unicode_from_font_program(CorPdfDocument& document, const CorPdfObject& font,
                                           CorToUnicodeMap& to_unicode,
                                           const CorGlyphNameMap& differences) {
    CorCompletionProgram opened;
    if (!open_completion_program(document, font, opened)) return;
    FT_Face face = opened.program.face;
    // A Type0 font without a usable CIDToGIDMap reaches no glyph at all.
    if (opened.is_type0 && !opened.cid_to_gid.present) return;

    CorGlyphUnicodeMap own_glyph_unicodes;
    const CorGlyphUnicodeMap& glyph_unicodes = all_glyph_unicodes(opened, own_glyph_unicodes);
    // A symbolic font's codes mean what its own encoding says: its custom charmap is asked
    // before the Unicode one, which would read a math font's code 0x5C (an intersection sign)
    // as a backslash.
    if (!opened.is_type0 && opened.symbolic) {
        const FT_CharMap builtin = find_builtin_charmap(face, true);
        if (builtin != nullptr) FT_Set_Charmap(face, builtin);
    }

    const bool has_glyph_names = FT_HAS_GLYPH_NAMES(face);
    // Codes past this have no glyph, so the loop below would skip them all.
    const int32_t last_code = last_code_with_glyph(opened);
    std::array<uint32_t, 256> simple_glyphs{};
    const bool simple_batched = !opened.is_type0 && map_simple_codes_to_glyphs(face, simple_glyphs);
    std::array<char, kLongGlyphNameBufferSize> name_buffer{};
    int recognition_failures = 0;

    for (int32_t code = 0; code <= last_code; ++code) {
        uint32_t glyph = 0;
        if (opened.is_type0) {
            glyph = map_code_to_glyph(true, opened.cid_to_gid, face, code);
        } else {
            // A /Differences name finds its glyph by name first: the codes of such fonts are
            // often not in any charmap.
            if (has_glyph_names) {
                const auto named = differences.find(code);
                if (named != differences.end()) {
                    glyph = FT_Get_Name_Index(face, named->second.c_str());
                }
            }
            if (glyph == 0) {
                glyph = simple_batched && code < static_cast<int32_t>(simple_glyphs.size())
                            ? simple_glyphs[static_cast<size_t>(code)]
                            : map_code_to_glyph(false, opened.cid_to_gid, face, code);
            }
        }
        if (glyph == 0) continue;
        if (is_usable_entry(to_unicode, code)) continue;

        const auto collected = glyph_unicodes.find(static_cast<int32_t>(glyph));
        int32_t code_point = collected != glyph_unicodes.end() ? collected->second : 0;

        if (!is_valid_text_code_point(code_point) && has_glyph_names) {
            name_buffer.fill(0);
            if (FT_Get_Glyph_Name(face, glyph, name_buffer.data(),
                                  static_cast<FT_UInt>(name_buffer.size())) == 0 &&
                name_buffer[0] != 0) {
                code_point = glyph_name_to_unicode(std::string_view(name_buffer.data()));
            }
        }

        if (!is_valid_text_code_point(code_point)) {
            int32_t vni_code_point = 0;
            if (map_vni_font_code(opened.base_name, code, vni_code_point)) {
                code_point = vni_code_point;
            } else if (recognition_failures < kMaxShapeRecognitionFailures) {
                // Counted per attempt and reset by a success: a font whose glyphs keep failing
                // stops costing a rendering per code.
                std::vector<int32_t> recognized = recognize_glyph_shape(face, glyph);
                if (!recognized.empty()) {
                    code_point = recognized[0];
                    to_unicode.set(code, recognized);
                    recognition_failures = 0;
                } else {
                    ++recognition_failures;
                }
            }
        }

        // A control code or the replacement character still beats nothing, but values that are
        // not Unicode scalar values never become text.
        if (is_unicode_scalar_value(code_point) && !is_usable_entry(to_unicode, code)) {
            to_unicode.set(code, {code_point});
        }
    }
}

void complete_widths_from_font_program(CorPdfDocument& document, const CorPdfObject& font,
                                       const CorToUnicodeMap* to_unicode, CorWidthMap& widths,
                                       std::string_view substitute_name) {
    CorCompletionProgram opened;
    if (!open_completion_program(document, font, opened, substitute_name)) return;
    FT_Face face = opened.program.face;

    // On failure the charmap active at opening stays.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    const float units = face->units_per_EM != 0 ? static_cast<float>(face->units_per_EM) : kDefaultUnitsPerEm;
    const FT_Long glyph_count = face->num_glyphs;

    auto store_width = [&](int32_t code, uint32_t glyph) {
        if (glyph == 0) return;
        if (glyph_count > 0 && static_cast<FT_Long>(glyph) >= glyph_count) return;
        FT_Pos advance = 0;
        if (!load_glyph_advance(opened, glyph, advance)) return;
        widths.set(code, static_cast<float>(advance) / units);
    };

    // Codes with text get the advance of their text's glyph (for Type0 the CID's own glyph first).
    if (to_unicode != nullptr) {
        to_unicode->for_each([&](int32_t code, std::span<const int32_t> code_points) {
            if (code < 0 || code_points.empty() || widths.contains(code)) return;
            uint32_t glyph = 0;
            if (opened.is_type0) glyph = map_code_to_glyph(true, opened.cid_to_gid, face, code);
            if (glyph == 0) glyph = glyph_of_text(face, code_points);
            store_width(code, glyph);
        });
    }

    // The remaining codes from their own glyph, else from their text's glyph. Codes past the
    // last one with a glyph of its own were tried through their text above already, with the
    // same result.
    const int32_t last_code = last_code_with_glyph(opened);
    std::array<uint32_t, 256> simple_glyphs{};
    const bool simple_batched = !opened.is_type0 && map_simple_codes_to_glyphs(face, simple_glyphs);
    for (int32_t code = 0; code <= last_code; ++code) {
        if (widths.contains(code)) continue;
        uint32_t glyph = simple_batched && code < static_cast<int32_t>(simple_glyphs.size())
                             ? simple_glyphs[static_cast<size_t>(code)]
                             : map_code_to_glyph(opened.is_type0, opened.cid_to_gid, face, code);
        if (glyph == 0 && to_unicode != nullptr) {
            const auto entry = to_unicode->find(code);
            if (entry) glyph = glyph_of_text(face, *entry);
        }
        store_width(code, glyph);
    }
}

namespace {

// Ascent and descent in em of an opened face: its ascender and descender, widened to the extent
// of its glyphs (every glyph's outline is loaded).
std::pair<float, float> face_extent_metrics(FT_Face face) {
    const float units = face->units_per_EM != 0 ? static_cast<float>(face->units_per_EM) : kDefaultUnitsPerEm;

    bool any_loaded = false;
    float highest_top = 0.0f;
    float lowest_bottom = 0.0f;
    const FT_Long glyph_count = std::min(face->num_glyphs, kMaxProgramGlyphs);
    for (FT_Long index = 0; index < glyph_count; ++index) {
        if (FT_Load_Glyph(face, static_cast<FT_UInt>(index), kExtentLoadFlags) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        double y_min = 0;
        double y_max = 0;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            y_min = static_cast<double>(box.yMin);
            y_max = static_cast<double>(box.yMax);
        } else {
            // Computed in double: the metrics of a hostile program may be any 64-bit values.
            y_max = static_cast<double>(slot->metrics.horiBearingY);
            y_min = y_max - static_cast<double>(slot->metrics.height);
        }
        const float top = static_cast<float>(y_max) / units;
        const float bottom = static_cast<float>(y_min) / units;
        if (!any_loaded) {
            highest_top = top;
            lowest_bottom = bottom;
            any_loaded = true;
        } else {
            highest_top = std::max(highest_top, top);
            lowest_bottom = std::min(lowest_bottom, bottom);
        }
    }

    float ascent = 0.8f;
    float descent = -0.2f;
    if (face->ascender != 0) ascent = std::fabs(static_cast<float>(face->ascender) / units);
    if (face->descender != 0) descent = -std::fabs(static_cast<float>(face->descender) / units);
    if (any_loaded) {
        if (highest_top > ascent) ascent = highest_top;
        if (lowest_bottom < descent) descent = lowest_bottom;
    }
    return {ascent, descent};
}

// Substitute files are whole fonts of a thousand glyphs, and every font object of a document
// that embeds no program and has no descriptor measures one, all the same few files: their
// extents are kept per file state (path and identity), so a file is measured again only when
// it changed. Bounded; a file beyond the bound is measured every time.
constexpr size_t kMaxKeptSubstituteExtents = 64;

struct CorSubstituteExtent {
    std::string path;
    CorPlatform::FileIdentity identity;
    std::pair<float, float> extent;
};

std::mutex substitute_extents_mutex;
std::vector<CorSubstituteExtent> substitute_extents;  // guarded by substitute_extents_mutex

bool find_substitute_extent(const std::string& path, const CorPlatform::FileIdentity& identity,
                            std::pair<float, float>& extent) {
    std::lock_guard<std::mutex> lock(substitute_extents_mutex);  // substitute_extents
    for (const CorSubstituteExtent& kept : substitute_extents) {
        if (kept.path == path && kept.identity == identity) {
            extent = kept.extent;
            return true;
        }
    }
    return false;
}

void keep_substitute_extent(const std::string& path, const CorPlatform::FileIdentity& identity,
                            std::pair<float, float> extent) {
    std::lock_guard<std::mutex> lock(substitute_extents_mutex);  // substitute_extents
    for (CorSubstituteExtent& kept : substitute_extents) {
        if (kept.path == path) {
            kept.identity = identity;
            kept.extent = extent;
            return;
        }
    }
    if (substitute_extents.size() < kMaxKeptSubstituteExtents) substitute_extents.push_back({path, identity, extent});
}

// The first substitute file that opens, as open_font_program takes it.
bool read_substitute_metrics(FT_Library library, std::string_view base_name, std::pair<float, float>& out) {
    for (const std::string& path : list_substitute_font_files(base_name)) {
        CorPlatform::FileIdentity before;
        const bool regular = CorPlatform::query_file_identity(path.c_str(), before);
        if (regular && find_substitute_extent(path, before, out)) return true;
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) continue;
        out = face_extent_metrics(face);
        FT_Done_Face(face);
        // Kept only when the file did not change while it was measured.
        CorPlatform::FileIdentity after;
        if (regular && CorPlatform::query_file_identity(path.c_str(), after) && after == before) {
            keep_substitute_extent(path, before, out);
        }
        return true;
    }
    return false;
}

}  // namespace

bool read_font_program_metrics(CorPdfDocument& document, const CorPdfObject& font,
                               std::pair<float, float>& ascent_descent) {
    FT_Library library = get_thread_freetype_library();
    if (library == nullptr) return false;
    std::string descriptor_text;
    find_font_descriptor(document, font, descriptor_text);
    const std::string base_name = strip_font_subset_tag(get_name_value(document, font.dict_text, "/BaseFont"));
    // The embedded program, else a substitute file (as open_font_program chooses).
    CorFontProgram program = open_embedded_font_program(library, document, descriptor_text);
    if (program.face == nullptr) return read_substitute_metrics(library, base_name, ascent_descent);
    ascent_descent = face_extent_metrics(program.face);
    return true;
}

}  // namespace CorExtract
