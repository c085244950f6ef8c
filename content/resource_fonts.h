// The one loader of font maps: the fonts of a resources dictionary, a page's or a Form's, put
// under their resource names in the six per-font maps of a scope. Every font object is computed
// once per document, by the same rules wherever it is met, and shared through the document's
// per-font caches, so a font reads alike on every page and in every Form that uses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/font_maps.h"

namespace CorExtract {

// Sets the entries of `name` in the six maps to the data of one font object (a referenced font,
// or an inline dictionary under the number list_resource_font_objects gives it): its to-Unicode
// map and widths (their font program completion possibly still deferred, see
// deferred_font_maps.h), bytes per code, codespace ranges (a composite font's; null for a simple
// font, which so replaces the ranges an inherited font of that name had), FontMatrix and vertical metrics. Each
// comes from its document cache, or is computed and stored there on first request;
// object_mutex is held only to look up and store.
void load_font_maps(CorPdfDocument& document, const std::string& name, int32_t font_number, CorFontMaps& out);

// The key under which a page's maps keep the font that stands in for a missing one: text shown
// after a Tf that names no font, or a font the resources lack, is read in a standard Latin font
// (a simple font without a name: Times' widths, the standard encoding), as readers draw it. No
// resource dictionary gives a font this key: a lone "/" names nothing.
inline const std::string kStandInFontKey;

// Puts the stand-in font under kStandInFontKey in the maps (an inline font dictionary of the
// document, so it is computed once per document, by the loaders every font goes through).
void load_stand_in_font(CorPdfDocument& document, CorFontMaps& out);

// The key of the font that Tf's `name` selects in the maps: the name itself, or the stand-in's
// key when the maps lack the name and hold the stand-in.
const std::string& selected_font_key(const CorFontMaps& maps, const std::string& name);

// load_font_maps for every font of the resources' font list (its /Font entries and the fonts its
// ExtGState entries set, see list_resource_font_objects), in name order: a name the resources
// give replaces the entries the maps held for it, and every other entry stays.
void load_resource_fonts(CorPdfDocument& document, std::string_view resources_text, CorFontMaps& out);

}  // namespace CorExtract
