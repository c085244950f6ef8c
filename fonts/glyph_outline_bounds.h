// What a glyph covers on the page: the bounds of its outline in the font program, in em of
// glyph space. Redaction tests these instead of the font's whole ascent-to-descent box, which is
// taller than the line pitch of ordinary text. A simple font's codes reach their glyphs as a
// renderer finds them (the encoding's glyph names, the program's own encoding, the TrueType
// charmaps), through its embedded program or else a substitute file; a composite font's only
// with an Identity encoding and an embedded program, where the code is the CID. Where no glyph
// is found (Type 3 fonts, other encodings, programs that do not open) the bounds are unknown and
// the caller keeps its own box.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/document.h"
#include "fonts/font_program.h"

namespace CorExtract {

inline constexpr uint8_t kGlyphInkUnknown = 0;  // no outline to go by
inline constexpr uint8_t kGlyphInkBlank = 1;    // the glyph exists and draws nothing (a space)
inline constexpr uint8_t kGlyphInkBounds = 2;   // x0..y1 bound its outline

struct CorGlyphInk {
    uint8_t kind = kGlyphInkUnknown;
    float x0 = 0;  // em, glyph space
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
};

// CIDs are 16-bit: larger codes of a composite font have no glyph to measure.
inline constexpr uint32_t kMaxMeasuredCid = 0xFFFF;

// One font object's glyph bounds: a simple font's 256 codes measured at once, a composite font's
// CIDs each when first asked for (a composite program may hold tens of thousands of glyphs).
struct CorGlyphOutlineBounds {
    bool is_type0 = false;
    // The outlines come from a substitute file, not from the program the document embeds: the
    // glyphs are drawn in a shape of the renderer's choosing, which only the widths bound.
    bool substitute = false;
    std::array<CorGlyphInk, 256> simple{};
    // Composite fonts: what measuring needs again, and what was measured.
    CorPdfDocument* document = nullptr;
    bool cids_measurable = false;
    bool cid_keyed_cff = false;  // the glyph index is the CID; else through cid_to_gid
    std::string descriptor_text;
    CorCidToGidMap cid_to_gid;
    std::mutex mutex;  // guards by_cid
    std::unordered_map<uint32_t, CorGlyphInk> by_cid;
};

// The bounds of the font object's glyphs (all unknown when no program opens). Never null.
std::shared_ptr<CorGlyphOutlineBounds> load_glyph_outline_bounds(CorPdfDocument& document, int32_t font_number);

// The glyph bounds of a code. Thread-safe.
CorGlyphInk find_glyph_ink(CorGlyphOutlineBounds& bounds, uint32_t code);

// The bounds of one glyph of an open face, in em; unknown when it does not load or has no
// outline, blank when its outline is empty.
CorGlyphInk measure_glyph_ink(FT_Face face, uint32_t glyph_index);

}  // namespace CorExtract
