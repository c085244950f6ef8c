#include "content/resource_fonts.h"

#include <memory>
#include <utility>

#include "content/deferred_font_maps.h"
#include "content/font_code_loaders.h"
#include "core/objects.h"
#include "fonts/font_resources.h"

namespace CorExtract {

void load_font_maps(CorPdfDocument& document, const std::string& name, int32_t font_number, CorFontMaps& out) {
    // The to-Unicode map and the widths are read together: they share the deferred completion.
    CorFontTextMaps text = cached_font_text_maps(document, font_number);
    out.to_unicode[name] = std::move(text.to_unicode);
    out.widths[name] = std::move(text.widths);
    out.code_bytes[name] = cached_font_code_bytes(document, font_number);
    // A simple font's entry is null: it replaces the ranges of a composite font the name had in
    // the resources a Form inherits, whose codes would otherwise split the Form's text.
    out.codespaces[name] = cached_font_codespaces(document, font_number);
    out.font_matrices[name] = cached_font_matrix(document, font_number);
    out.font_metrics[name] = cached_font_metrics(document, font_number);
}

void load_stand_in_font(CorPdfDocument& document, CorFontMaps& out) {
    const int32_t number = register_inline_object(document, "<< /Type /Font /Subtype /Type1 >>");
    if (number != 0) load_font_maps(document, kStandInFontKey, number, out);
}

const std::string& selected_font_key(const CorFontMaps& maps, const std::string& name) {
    if (maps.widths.contains(name) || !maps.widths.contains(kStandInFontKey)) return name;
    return kStandInFontKey;
}

void load_resource_fonts(CorPdfDocument& document, std::string_view resources_text, CorFontMaps& out) {
    for (const auto& [name, number] : list_resource_font_objects(document, resources_text)) {
        load_font_maps(document, name, number, out);
    }
}

}  // namespace CorExtract
