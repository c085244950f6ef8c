#include "edit/insert_text/insert_font_choice.h"

#include <string>

namespace CorExtract {
namespace {

// A family key this short is matched only whole: "arial" may stand inside a requested
// "arialnarrow", but a three-letter key would match too much.
constexpr size_t kMinContainedKeyBytes = 4;

bool matches_family(const std::string& font_key, const std::string& wanted) {
    if (font_key == wanted) return true;
    if (font_key.find(wanted) != std::string::npos) return true;
    return font_key.size() >= kMinContainedKeyBytes && wanted.find(font_key) != std::string::npos;
}

const CorCodepointCoverage* coverage_at(const CorInsertCoverageGrid& coverage, int bold, int italic, size_t k) {
    const auto& list = coverage[bold][italic];
    if (k >= list.size() || !list[k]) return nullptr;
    return list[k].get();
}

CorInsertFont* find_named_font(const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts,
                               const std::vector<uint32_t>& codepoints, int bold, int italic,
                               const std::string& wanted) {
    auto& table = fonts[bold][italic];
    for (size_t k = 0; k < table.size(); ++k) {
        const CorCodepointCoverage* covered = coverage_at(coverage, bold, italic, k);
        if (covered == nullptr || !matches_family(table[k].normalized_family, wanted)) continue;
        if (coverage_covers_all(*covered, codepoints)) return &table[k];
    }
    return nullptr;
}

}  // namespace

bool coverage_covers_all(const CorCodepointCoverage& coverage, const std::vector<uint32_t>& codepoints) {
    for (uint32_t point : codepoints) {
        // Line feeds break lines and carriage returns are dropped: neither is ever drawn, and
        // almost no font maps them, so requiring them would leave every multi-line item
        // without a font.
        if (point == 0x0A || point == 0x0D) continue;
        if (point >= 0x110000 || !coverage_contains(coverage, point)) return false;
    }
    return true;
}

CorInsertFont* find_covering_font(const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts,
                                  const std::vector<uint32_t>& codepoints, int bold, int italic) {
    auto& table = fonts[bold][italic];
    for (size_t k = 0; k < table.size(); ++k) {
        const CorCodepointCoverage* covered = coverage_at(coverage, bold, italic, k);
        if (covered != nullptr && coverage_covers_all(*covered, codepoints)) return &table[k];
    }
    return nullptr;
}

CorInsertFont* choose_insert_font(const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts,
                                  const CorInsertTextItem& item, const std::vector<uint32_t>& codepoints) {
    if (codepoints.empty()) return nullptr;
    const int bold = item.bold ? 1 : 0;
    const int italic = item.italic ? 1 : 0;
    const std::string wanted = normalize_font_name(item.font_family);
    if (!wanted.empty()) {
        if (CorInsertFont* font = find_named_font(coverage, fonts, codepoints, bold, italic, wanted)) return font;
        for (const auto& index : kTableOrder) {
            if (index.bold == bold && index.italic == italic) continue;
            if (CorInsertFont* font = find_named_font(coverage, fonts, codepoints, index.bold, index.italic, wanted)) {
                return font;
            }
        }
    }
    if (CorInsertFont* font = find_covering_font(coverage, fonts, codepoints, bold, italic)) return font;
    for (const auto& index : kTableOrder) {
        if (index.bold == bold && index.italic == italic) continue;
        if (CorInsertFont* font = find_covering_font(coverage, fonts, codepoints, index.bold, index.italic)) {
            return font;
        }
    }
    return nullptr;
}

}  // namespace CorExtract
