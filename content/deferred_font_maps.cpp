#include "content/deferred_font_maps.h"

#include <utility>

#include "content/to_unicode_loader.h"
#include "content/width_loader.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "fonts/font_completion.h"
#include "fonts/font_dictionary.h"
#include "fonts/glyph_outline_bounds.h"

namespace CorExtract {
namespace {

// The first stage: the read map with the codes owed to the built-in encoding. Its `deferred`
// points back to the record without owning it (the record owns the map, so an owning pointer
// would keep both alive forever); the record outlives the map.
void fill_builtin_stage(CorDeferredFontMaps& deferred) {
    auto map = std::make_unique<CorToUnicodeMap>(deferred.to_unicode_read);
    if (!deferred.builtin_codes.empty()) {
        CorPdfDocument& document = *deferred.document;
        const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, deferred.font_number);
        fill_builtin_encoding(document, *font, deferred.builtin_codes, *map);
    }
    map->deferred = std::shared_ptr<CorDeferredFontMaps>(std::shared_ptr<CorDeferredFontMaps>(), &deferred);
    deferred.with_builtin = std::move(map);
}

const CorToUnicodeMap& builtin_stage(CorDeferredFontMaps& deferred) {
    std::call_once(deferred.builtin_fill, [&] { fill_builtin_stage(deferred); });
    return *deferred.with_builtin;
}

// Runs the completions in the order of an eager computation: the to-Unicode map first (from the
// map with the built-in encoding's codes), since the width completion finds glyphs through the
// complete texts.
void complete_deferred(CorDeferredFontMaps& deferred) {
    CorPdfDocument& document = *deferred.document;
    const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, deferred.font_number);
    // Copies (sharing pages until written), so that a completion that throws leaves the record
    // as it was for the next call.
    auto to_unicode = std::make_shared<CorToUnicodeMap>(builtin_stage(deferred));
    to_unicode->deferred.reset();
    complete_to_unicode_from_font_program(document, *font, *to_unicode, deferred.differences);
    auto widths = std::make_shared<CorWidthMap>(deferred.widths_read);
    complete_font_widths(document, *font, to_unicode.get(), *widths);
    deferred.to_unicode = std::move(to_unicode);
    deferred.widths = std::move(widths);
    deferred.differences.clear();
    deferred.to_unicode_read = CorToUnicodeMap();
    deferred.widths_read = CorWidthMap();
}

void ensure_completed(CorDeferredFontMaps& deferred) {
    std::call_once(deferred.completion, [&] { complete_deferred(deferred); });
}

}  // namespace

CorFontTextMaps read_font_text_maps(CorPdfDocument& document, int32_t font_number) {
    const std::shared_ptr<const CorPdfObject> font = load_object_shared(document, font_number);
    if (is_type3_subtype(get_name_value(document, font->dict_text, "/Subtype"))) {
        auto to_unicode = std::make_shared<const CorToUnicodeMap>(compute_font_to_unicode(document, *font));
        auto widths = std::make_shared<const CorWidthMap>(compute_font_widths(document, *font, to_unicode.get()));
        return {std::move(to_unicode), std::move(widths)};
    }
    auto deferred = std::make_shared<CorDeferredFontMaps>();
    deferred->document = &document;
    deferred->font_number = font_number;
    // The maps as read are copied into the record: copies share their pages with the originals.
    CorToUnicodeMap to_unicode = read_font_to_unicode(document, *font, deferred->differences, &deferred->builtin_codes);
    CorWidthMap widths = read_font_widths(document, *font);
    deferred->to_unicode_read = to_unicode;
    deferred->widths_read = widths;
    to_unicode.deferred = deferred;
    // A composite font with a descendant has all its widths already (absent CIDs take /DW): a
    // glyph without a /W entry need not open the program.
    const bool widths_final = get_name_value(document, font->dict_text, "/Subtype") == "Type0" && has_descendant_font(document, *font);
    widths.program = deferred;
    if (!widths_final) widths.deferred = std::move(deferred);
    return {std::make_shared<const CorToUnicodeMap>(std::move(to_unicode)),
            std::make_shared<const CorWidthMap>(std::move(widths))};
}

CorFontTextMaps cached_font_text_maps(CorPdfDocument& document, int32_t font_number) {
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
        const auto to_unicode = document.font_to_unicode_cache.find(font_number);
        const auto widths = document.font_widths_cache.find(font_number);
        if (to_unicode != document.font_to_unicode_cache.end() && widths != document.font_widths_cache.end()) {
            return {to_unicode->second, widths->second};
        }
    }
    // Read without the lock (see font_cache.h); when threads race, the first store of each wins.
    CorFontTextMaps maps = read_font_text_maps(document, font_number);
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // the per-font caches
    return {document.font_to_unicode_cache.emplace(font_number, std::move(maps.to_unicode)).first->second,
            document.font_widths_cache.emplace(font_number, std::move(maps.widths)).first->second};
}

const CorToUnicodeMap& completed_to_unicode(CorDeferredFontMaps& deferred) {
    ensure_completed(deferred);
    return *deferred.to_unicode;
}

const CorToUnicodeMap& next_to_unicode(const CorToUnicodeMap& map) {
    CorDeferredFontMaps& deferred = *map.deferred;
    if (!deferred.builtin_codes.empty()) {
        const CorToUnicodeMap& filled = builtin_stage(deferred);
        if (&map != &filled) return filled;
    }
    return completed_to_unicode(deferred);
}

const CorWidthMap& completed_widths(CorDeferredFontMaps& deferred) {
    ensure_completed(deferred);
    return *deferred.widths;
}

namespace {

// The advance of a code that neither the map's entries nor its widths by CID give.
float find_advance_past_cids(const CorWidthMap*& widths, int32_t code) {
    // Widths of a font whose map gives none for a code: an average glyph, and a narrower space.
    constexpr float kUnknownSpaceWidth = 0.33f;
    constexpr float kUnknownGlyphWidth = 0.55f;
    constexpr int32_t kSpaceCode = 32;
    if (widths != nullptr) {
        if (widths->deferred) {
            widths = &completed_widths(*widths->deferred);
            if (const auto width = widths->find(code)) return *width;
        }
        if (const auto width = widths->find(kDefaultWidthKey)) return *width;
    }
    return code == kSpaceCode ? kUnknownSpaceWidth : kUnknownGlyphWidth;
}

}  // namespace

float find_missing_glyph_advance(const CorWidthMap*& widths, int32_t code) {
    if (widths != nullptr && widths->by_cid) {
        if (const auto width = find_cid_width(*widths->by_cid, widths->glyph_key(code))) return *width;
    }
    return find_advance_past_cids(widths, code);
}

float find_glyph_advance_and_key(const CorWidthMap*& widths, int32_t code, int32_t& key) {
    // A map with widths by CID never waits for its program (a composite font with a descendant
    // has all its widths), so the key read here is the one the advance is read with too.
    key = widths != nullptr ? widths->glyph_key(code) : code;
    if (widths != nullptr) {
        if (const auto width = widths->find(code)) return *width;
        if (widths->by_cid) {
            if (const auto width = find_cid_width(*widths->by_cid, key)) return *width;
        }
    }
    return find_advance_past_cids(widths, code);
}

CorGlyphOutlineBounds& font_outline_bounds(CorDeferredFontMaps& deferred) {
    std::call_once(deferred.outline_load, [&] {
        deferred.outlines = load_glyph_outline_bounds(*deferred.document, deferred.font_number);
    });
    return *deferred.outlines;
}

}  // namespace CorExtract
