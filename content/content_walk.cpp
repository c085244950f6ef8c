#include "content/content_walk.h"

#include "fonts/font_dictionary.h"

namespace CorExtract {
namespace {

bool name_contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

CorFontSelection select_font(const CorFontMaps& r, const CorVerticalFontsByName* vertical, const std::string& name) {
    CorFontSelection s;
    // Without better data the name tells the weight.
    const std::string lower = to_lower_ascii(strip_font_subset_tag(name));
    s.bold = name_contains_any(lower, {"bold", "black", "heavy", "demi"});
    if (auto it = r.font_matrices.find(name); it != r.font_matrices.end()) s.italic = std::fabs(it->second.c) > 0.0001f;
    if (auto it = r.code_bytes.find(name); it != r.code_bytes.end() && it->second >= 1) {
        s.code_bytes = std::min(it->second, kMaxCodeBytes);
    }
    if (auto it = r.codespaces.find(name); it != r.codespaces.end() && it->second && !it->second->empty()) {
        s.codespaces = it->second.get();
        for (const CorCodeSpaceRange& range : *it->second) {
            s.code_bytes = std::max(s.code_bytes, std::clamp(range.byte_count, 1, kMaxCodeBytes));
        }
    }
    if (auto it = r.to_unicode.find(name); it != r.to_unicode.end()) s.to_unicode = it->second.get();
    if (auto it = r.font_metrics.find(name); it != r.font_metrics.end()) {
        const CorFontVerticalMetrics& m = it->second;
        s.ascender = m.ascent;
        s.descender = m.descent;
        s.bold = m.bold;
        s.italic = m.italic;
        s.serif = m.serif;
        s.monospace = m.monospace;
    }
    if (auto it = r.widths.find(name); it != r.widths.end() && it->second) {
        const CorWidthMap& widths = *it->second;
        s.widths = &widths;
        s.program = widths.program.get();
        const auto italic = widths.find(kItalicHintKey);
        if (italic && *italic > 0) s.italic = true;
    }
    if (vertical != nullptr) {
        if (auto it = vertical->find(name); it != vertical->end()) s.vertical = it->second.get();
    }
    return s;
}


}  // namespace CorExtract
