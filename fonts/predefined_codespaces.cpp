#include "fonts/predefined_codespaces.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "fonts/cmap_tokens.h"
#include "fonts/predefined_cmaps.h"

namespace CorExtract {
namespace {

// The codespaces of the predefined CMaps that are not carried with their codes, by family: every
// CMap of a family shares them, its horizontal and vertical forms alike.
constexpr CorCodeSpaceRange kShiftJis[] = {
    {1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}, {1, 0xA0, 0xDF}, {2, 0xE040, 0xFCFC}};
constexpr CorCodeSpaceRange kJapaneseEuc[] = {
    {1, 0x00, 0x80}, {2, 0x8EA0, 0x8EDF}, {2, 0xA1A1, 0xFEFE}};
constexpr CorCodeSpaceRange kIso2022[] = {{2, 0x2121, 0x7E7E}};
constexpr CorCodeSpaceRange kOneByte[] = {{1, 0x00, 0xFF}};
constexpr CorCodeSpaceRange kEuc[] = {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}};
constexpr CorCodeSpaceRange kGbpcEuc[] = {{1, 0x00, 0x80}, {2, 0xA1A1, 0xFDFE}};
constexpr CorCodeSpaceRange kGbk[] = {{1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}};
constexpr CorCodeSpaceRange kGbk2k[] = {
    {1, 0x00, 0x80}, {2, 0x8140, 0xFEFE}, {4, 0x81308130, 0xFE39FE39}};
constexpr CorCodeSpaceRange kB5pc[] = {{1, 0x00, 0x80}, {2, 0xA140, 0xFCFE}};
constexpr CorCodeSpaceRange kETenB5[] = {{1, 0x00, 0x80}, {2, 0xA140, 0xFEFE}};
constexpr CorCodeSpaceRange kHongKongB5[] = {{1, 0x00, 0x80}, {2, 0x8740, 0xFEFE}};
constexpr CorCodeSpaceRange kCnsEuc[] = {
    {1, 0x00, 0x80}, {2, 0xA1A1, 0xFEFE}, {4, 0x8EA1A1A1, 0x8EA7FEFE}};
constexpr CorCodeSpaceRange kUhc[] = {{1, 0x00, 0x80}, {2, 0x8141, 0xFEFE}};
constexpr CorCodeSpaceRange kKscPc[] = {{1, 0x00, 0x80}, {2, 0xA141, 0xFDFE}};
constexpr CorCodeSpaceRange kJohab[] = {{1, 0x00, 0x80}, {2, 0x8441, 0xD3FE}, {2, 0xD831, 0xF9FE}};
constexpr CorCodeSpaceRange kUcs2[] = {{2, 0x0000, 0xFFFF}};
constexpr CorCodeSpaceRange kUtf16[] = {
    {2, 0x0000, 0xD7FF}, {4, 0xD800DC00, 0xDBFFDFFF}, {2, 0xE000, 0xFFFF}};
constexpr CorCodeSpaceRange kUtf8[] = {
    {1, 0x00, 0x7F}, {2, 0xC080, 0xDFBF}, {3, 0xE08080, 0xEFBFBF}, {4, 0xF0808080, 0xF7BFBFBF}};
constexpr CorCodeSpaceRange kUtf32[] = {{4, 0x00000000, 0x0010FFFF}};

struct Family {
    std::string_view stem;  // the name without "-H" or "-V"
    std::span<const CorCodeSpaceRange> ranges;
};

constexpr std::array kFamilies = {
    // Japanese
    Family{"83pv-RKSJ", kShiftJis}, Family{"90ms-RKSJ", kShiftJis}, Family{"90msp-RKSJ", kShiftJis},
    Family{"90pv-RKSJ", kShiftJis}, Family{"Add-RKSJ", kShiftJis}, Family{"Ext-RKSJ", kShiftJis},
    Family{"EUC", kJapaneseEuc}, Family{"H", kIso2022}, Family{"Add", kIso2022}, Family{"Ext", kIso2022},
    Family{"NWP", kIso2022}, Family{"Hankaku", kOneByte}, Family{"Hiragana", kOneByte},
    Family{"Katakana", kOneByte}, Family{"Roman", kOneByte}, Family{"WP-Symbol", kOneByte},
    // Simplified Chinese
    Family{"GB-EUC", kEuc}, Family{"GBT-EUC", kEuc}, Family{"GBpc-EUC", kGbpcEuc}, Family{"GBK-EUC", kGbk},
    Family{"GBKp-EUC", kGbk}, Family{"GBK2K", kGbk2k}, Family{"GB", kIso2022}, Family{"GBT", kIso2022},
    // Traditional Chinese
    Family{"B5pc", kB5pc}, Family{"ETen-B5", kETenB5}, Family{"ETenms-B5", kETenB5},
    Family{"HKscs-B5", kHongKongB5}, Family{"HKdla-B5", kHongKongB5}, Family{"HKdlb-B5", kHongKongB5},
    Family{"HKgccs-B5", kHongKongB5}, Family{"HKm314-B5", kHongKongB5}, Family{"HKm471-B5", kHongKongB5},
    Family{"CNS-EUC", kCnsEuc}, Family{"CNS1", kIso2022}, Family{"CNS2", kIso2022},
    // Korean
    Family{"KSC-EUC", kEuc}, Family{"KSCms-UHC", kUhc}, Family{"KSCms-UHC-HW", kUhc}, Family{"KSCpc-EUC", kKscPc},
    Family{"KSC-Johab", kJohab}, Family{"KSC", kIso2022},
    // Unicode and identity
    Family{"Identity", kUcs2},
};

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The Unicode CMaps of the four collections: Uni<collection>-<form>[-HW]-H or -V.
std::span<const CorCodeSpaceRange> unicode_family(std::string_view stem) {
    if (!stem.starts_with("Uni")) return {};
    if (ends_with(stem, "-HW")) stem.remove_suffix(3);
    if (ends_with(stem, "-UCS2")) return kUcs2;
    if (ends_with(stem, "-UTF16")) return kUtf16;
    if (ends_with(stem, "-UTF8")) return kUtf8;
    if (ends_with(stem, "-UTF32")) return kUtf32;
    return {};
}

void sort_ranges(CorCodeSpaceRanges& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const CorCodeSpaceRange& a, const CorCodeSpaceRange& b) {
        if (a.byte_count != b.byte_count) return a.byte_count > b.byte_count;
        if (a.low != b.low) return a.low < b.low;
        return a.high < b.high;
    });
}

}  // namespace

CorCodeSpaceRanges predefined_cmap_codespaces(std::string_view name) {
    // A CMap carried with its codes (fonts/predefined_cmaps.h) splits by the codespaces Adobe
    // publishes for it, so that every code it maps is one code here.
    if (const CorPredefinedCMap* carried = find_predefined_cmap(name)) {
        CorCodeSpaceRanges ranges(carried->codespaces.begin(), carried->codespaces.end());
        sort_ranges(ranges);
        return ranges;
    }
    // "H" and "V" are the horizontal and vertical ISO-2022 Japanese CMaps themselves.
    std::string_view stem = name;
    if (name == "V") {
        stem = "H";
    } else if (ends_with(name, "-H") || ends_with(name, "-V")) {
        stem = name.substr(0, name.size() - 2);
    } else if (name != "H") {
        return {};
    }
    std::span<const CorCodeSpaceRange> found = unicode_family(stem);
    for (size_t i = 0; found.empty() && i < kFamilies.size(); ++i) {
        if (kFamilies[i].stem == stem) found = kFamilies[i].ranges;
    }
    CorCodeSpaceRanges ranges(found.begin(), found.end());
    sort_ranges(ranges);
    return ranges;
}

std::string_view find_usecmap_name(std::string_view cmap_bytes) {
    // Read as tokens, so that "usecmap" in a comment or a string names nothing. A CMap names the
    // one it builds on before the mappings that extend it: past this many tokens none is looked for.
    constexpr size_t kMaxUsecmapTokens = 65536;
    const std::vector<std::string_view> tokens =
        tokenize_cmap_text(cmap_bytes, kMaxUsecmapTokens, true, cmap_bytes.size());
    for (size_t k = 1; k < tokens.size(); ++k) {
        if (tokens[k] != "usecmap") continue;
        const std::string_view name = tokens[k - 1];
        return name.size() > 1 && name.front() == '/' ? name.substr(1) : std::string_view();
    }
    return {};
}

}  // namespace CorExtract
