// Per-font records that the document caches hold and that the font and content code fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/object_text.h"
#include "core/to_unicode_map.h"
#include "core/width_map.h"

namespace CorExtract {

// One codespace range of a CMap; low and high are the code bytes read big-endian.
struct CorCodeSpaceRange {
    int32_t byte_count = 1;
    uint32_t low = 0;
    uint32_t high = 0;
};
using CorCodeSpaceRanges = std::vector<CorCodeSpaceRange>;

struct CorFontVerticalMetrics {
    float ascent = 0.8f;
    float descent = -0.2f;
    std::string base_name;
    int32_t flags = 0;
    float weight = 400.0f;
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool monospace = false;
};

// Per-name maps of one content scope (page or Form XObject), keyed by font resource name.
using CorToUnicodeByFont = std::unordered_map<std::string, std::shared_ptr<const CorToUnicodeMap>>;
using CorWidthsByFont = std::unordered_map<std::string, std::shared_ptr<const CorWidthMap>>;
using CorCodeBytesByFont = std::unordered_map<std::string, int32_t>;
using CorCodeSpaceByFont = std::unordered_map<std::string, std::shared_ptr<const CorCodeSpaceRanges>>;
using CorFontMatrixByFont = std::unordered_map<std::string, CorMatrix>;
using CorFontMetricsByFont = std::unordered_map<std::string, CorFontVerticalMetrics>;

// The font that a graphics state parameter dictionary sets (/Font [font size]), by the
// dictionary's ExtGState resource name: `font_key` is the name under which the per-name font
// maps above hold that font.
struct CorGStateFont {
    std::string font_key;
    float size = 0;
};
using CorGStateFontsByName = std::unordered_map<std::string, CorGStateFont>;

// Defined with the page content code; the document only holds pointers to maps of them.
struct CorFormXObject;
struct CorContentEndState;
using CorFormXObjectsByName = std::unordered_map<std::string, CorFormXObject>;

}  // namespace CorExtract
