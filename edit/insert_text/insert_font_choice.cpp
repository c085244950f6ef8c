#include "edit/insert_text/insert_font_choice.h"

#include <string>
#include <utility>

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

bool covers_point(const CorCodepointCoverage& coverage, uint32_t point) {
    if (point == 0x0A || point == 0x0D) return true;
    return point < 0x110000 && coverage_contains(coverage, point);
}

// Every font with its coverage in the order choose_insert_font tries them: fonts of the
// requested family (preferred table, then the others in table order), then the preferred
// table, then the other tables. A font may come twice.
std::vector<std::pair<CorInsertFont*, const CorCodepointCoverage*>> fonts_in_choice_order(
    const CorInsertCoverageGrid& coverage, CorInsertFontGrid& fonts, const CorInsertTextItem& item) {
    const int bold = item.bold ? 1 : 0;
    const int italic = item.italic ? 1 : 0;
    std::vector<CorTableIndex> tables = {{bold, italic}};
    for (const auto& index : kTableOrder) {
        if (index.bold != bold || index.italic != italic) tables.push_back(index);
    }
    std::vector<std::pair<CorInsertFont*, const CorCodepointCoverage*>> order;
    const std::string wanted = normalize_font_name(item.font_family);
    for (int pass = wanted.empty() ? 1 : 0; pass < 2; ++pass) {
        for (const auto& index : tables) {
            auto& table = fonts[index.bold][index.italic];
            for (size_t k = 0; k < table.size(); ++k) {
                const CorCodepointCoverage* covered = coverage_at(coverage, index.bold, index.italic, k);
                if (covered == nullptr) continue;
                if (pass == 0 && !matches_family(table[k].normalized_family, wanted)) continue;
                order.emplace_back(&table[k], covered);
            }
        }
    }
    return order;
}

}  // namespace

std::vector<CorInsertFont*> choose_insert_fonts_per_code_point(const CorInsertCoverageGrid& coverage,
                                                              CorInsertFontGrid& fonts, const CorInsertTextItem& item,
                                                              const std::vector<uint32_t>& codepoints) {
    const auto order = fonts_in_choice_order(coverage, fonts, item);
    const size_t count = codepoints.size();
    // The item's own font: among the fonts of the requested family when one of them covers a
    // character, else among all, the one that covers most code points, the first among equals.
    const std::string wanted = normalize_font_name(item.font_family);
    const std::pair<CorInsertFont*, const CorCodepointCoverage*>* own = nullptr;
    for (int pass = wanted.empty() ? 1 : 0; pass < 2 && own == nullptr; ++pass) {
        size_t best_covered = 0;
        for (const auto& candidate : order) {
            if (pass == 0 && !matches_family(candidate.first->normalized_family, wanted)) continue;
            size_t covered = 0;
            for (uint32_t point : codepoints) {
                if (point != 0x0A && point != 0x0D && covers_point(*candidate.second, point)) ++covered;
            }
            if (covered > best_covered) {
                best_covered = covered;
                own = &candidate;
            }
        }
    }
    if (own == nullptr) return {};
    std::vector<CorInsertFont*> result(count, nullptr);
    size_t i = 0;
    while (i < count) {
        if (covers_point(*own->second, codepoints[i])) {
            result[i++] = own->first;
            continue;
        }
        size_t run_end = i;
        while (run_end < count && !covers_point(*own->second, codepoints[run_end])) ++run_end;
        // The run, piece by piece: the first font of the longest piece from its start. A font
        // that covers the rest of the run ends it.
        while (i < run_end) {
            size_t longest = 0;
            CorInsertFont* piece_font = nullptr;
            for (const auto& candidate : order) {
                size_t length = 0;
                while (i + length < run_end && covers_point(*candidate.second, codepoints[i + length])) ++length;
                if (length > longest) {
                    longest = length;
                    piece_font = candidate.first;
                    if (i + length == run_end) break;
                }
            }
            if (piece_font == nullptr) {
                ++i;  // no font has this character: it is left out
                continue;
            }
            for (size_t k = i; k < i + longest; ++k) result[k] = piece_font;
            i += longest;
        }
    }
    return result;
}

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
