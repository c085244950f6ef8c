// A page font's to-Unicode and width maps, with the part that needs its font program left for
// when a glyph needs it. Reading the dictionary gives most fonts every entry their content uses:
// a ToUnicode CMap or an encoding covers the codes shown, /Widths or /W their widths. The
// program completion (opening the program with FreeType, walking its charmaps and glyph names,
// loading glyphs for advances) only fills what those left out, yet costs more than everything
// else the font needs; documents with hundreds of embedded fonts spent most of their time there.
//
// So the two maps of a font are read from its dictionary and both point to one shared record of
// the completion still owed. The completion only adds entries (to-Unicode: codes without a
// usable text; widths: codes without a width) and never changes one that is there, so an entry
// found in the map read from the dictionary is final. Text showing asks the record only for a
// code the map lacks; the record then computes the complete maps, once, exactly as an eager
// computation would have, and those answer from then on. Type3 fonts, whose to-Unicode repair
// looks at all their codes at once, are computed complete at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/document.h"
#include "core/font_types.h"
#include "fonts/encodings.h"

namespace CorExtract {

// fonts/glyph_outline_bounds.h
struct CorGlyphOutlineBounds;

struct CorDeferredFontMaps {
    // The document whose caches hold the maps pointing here; they live and die with it.
    CorPdfDocument* document = nullptr;
    int32_t font_number = 0;
    CorGlyphNameMap differences;          // the /Differences glyph names the completion uses
    CorToUnicodeMap to_unicode_read;      // the maps as read from the dictionary (without
    CorWidthMap widths_read;              // `deferred`); dropped once completed
    // The codes of a simple font whose text comes from the encoding built into its program,
    // left out of to_unicode_read (see read_font_to_unicode). Set when read, never changed.
    std::vector<int32_t> builtin_codes;
    // First stage, for a code among builtin_codes: to_unicode_read with those codes filled, in
    // with_builtin (which points back here, without owning, for the second stage).
    std::once_flag builtin_fill;
    std::unique_ptr<CorToUnicodeMap> with_builtin;
    std::once_flag completion;
    std::shared_ptr<const CorToUnicodeMap> to_unicode;  // complete, after `completion`
    std::shared_ptr<const CorWidthMap> widths;
    // The bounds of the glyphs' outlines, which redaction tests: read from the program on the
    // first request (see font_outline_bounds).
    std::once_flag outline_load;
    std::shared_ptr<CorGlyphOutlineBounds> outlines;
};

// A font object's two maps, as the document caches hold them.
struct CorFontTextMaps {
    std::shared_ptr<const CorToUnicodeMap> to_unicode;
    std::shared_ptr<const CorWidthMap> widths;
};

// The maps of one font object from its dictionary, sharing one deferred completion (Type3
// fonts: complete, without one). No cache involved.
CorFontTextMaps read_font_text_maps(CorPdfDocument& document, int32_t font_number);

// The document's maps for a font object, read and cached on first request; both caches are
// filled together. object_mutex is held only to look up and store.
CorFontTextMaps cached_font_text_maps(CorPdfDocument& document, int32_t font_number);

// The complete maps, computed on the first call (which other threads asking at the same time
// wait for) and kept.
const CorToUnicodeMap& completed_to_unicode(CorDeferredFontMaps& deferred);
const CorWidthMap& completed_widths(CorDeferredFontMaps& deferred);

// The advance of `code` in em, the one reading that text showing and redaction both place glyphs
// by: the map's entry; else, in a composite font whose CMap maps codes to other CIDs, the width of
// the code's CID (CorWidthMap::by_cid); else, when the map still waits for its program, the complete map's (the
// completion runs, and `widths` points to the complete map from then on); else the map's default
// width (kDefaultWidthKey); else, and for a font without a map, 0.33 em for the code 32 and
// 0.55 em for any other.
// Inline: it runs per shown glyph, and the map nearly always has the code.
float find_missing_glyph_advance(const CorWidthMap*& widths, int32_t code);
inline float find_glyph_advance(const CorWidthMap*& widths, int32_t code) {
    if (widths != nullptr) {
        if (const auto width = widths->find(code)) return *width;
    }
    return find_missing_glyph_advance(widths, code);
}
// find_glyph_advance, with the code's key in the font's metrics keyed by CID
// (CorWidthMap::glyph_key) set in `key`: a code's CID is looked up once for both, where a glyph
// of a vertical font needs it again for /W2.
float find_glyph_advance_and_key(const CorWidthMap*& widths, int32_t code, int32_t& key);

// The map to ask once `map` (whose `deferred` is set) has no usable text for a code: when `map`
// is the one read from the dictionary and codes are owed to the built-in encoding, the map with
// those filled (which may still lead on to the complete map); otherwise the complete map.
const CorToUnicodeMap& next_to_unicode(const CorToUnicodeMap& map);

// The glyph outline bounds of the font, read on the first call (which other threads asking at
// the same time wait for) and kept with the maps.
CorGlyphOutlineBounds& font_outline_bounds(CorDeferredFontMaps& deferred);

// The complete form of a map: the map itself when nothing is deferred.
inline const CorToUnicodeMap& complete_map(const CorToUnicodeMap& map) {
    return map.deferred ? completed_to_unicode(*map.deferred) : map;
}
inline const CorWidthMap& complete_map(const CorWidthMap& map) {
    return map.deferred ? completed_widths(*map.deferred) : map;
}

}  // namespace CorExtract
