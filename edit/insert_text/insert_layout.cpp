#include "edit/insert_text/insert_layout.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "content/bidi_reorder.h"
#include "edit/insert_text/insert_fonts.h"

namespace CorExtract {
namespace {

constexpr unsigned kDefaultUnitsPerEm = 1000;
constexpr uint32_t kLineFeed = 0x0A;
constexpr uint32_t kSpace = 0x20;
constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// Scripts whose text reads the same without ligatures: their standard and contextual ligatures
// are typography only.
bool ligatures_optional(hb_script_t script) {
    switch (script) {
        case HB_SCRIPT_LATIN:
        case HB_SCRIPT_GREEK:
        case HB_SCRIPT_CYRILLIC:
        case HB_SCRIPT_ARMENIAN:
        case HB_SCRIPT_GEORGIAN:
        case HB_SCRIPT_COMMON:
        case HB_SCRIPT_INHERITED:
        case HB_SCRIPT_UNKNOWN:
            return true;
        default:
            return false;
    }
}

constexpr hb_feature_t kNoOptionalLigatures[] = {
    {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('c', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('d', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    {HB_TAG('h', 'l', 'i', 'g'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
};

// The glyphs of a shaped buffer in the order HarfBuzz gives them (visual order for a right-to-left
// run, which callers turn into logical order). Clusters are the buffer's code point indices; each
// glyph that is alone in its cluster gets the cluster's length, up to the next cluster of the run
// or `run_end`.
void append_shaped_glyphs(hb_buffer_t* buffer, float scale, int32_t level, std::vector<CorLayoutGlyph>& out,
                          size_t run_end, uint32_t font = 0) {
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    unsigned position_count = 0;
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &position_count);
    count = std::min(count, position_count);
    // Called once per bidi fragment, and a text can hold one fragment per character: growing
    // the vector to exactly the size needed each time would copy it whole on every call.
    if (out.capacity() - out.size() < count) out.reserve(std::max<size_t>(out.size() + count, 2 * out.capacity()));
    // Clusters are monotonic in the glyph order (rising, or falling in a right-to-left run): the
    // glyphs of one cluster stand together, and the next cluster starts where the
    // characters of this one end.
    const bool falling = count > 1 && infos[0].cluster > infos[count - 1].cluster;
    for (unsigned i = 0; i < count;) {
        unsigned same = i + 1;
        while (same < count && infos[same].cluster == infos[i].cluster) ++same;
        const uint32_t cluster = infos[i].cluster;
        uint32_t next = static_cast<uint32_t>(std::max<size_t>(run_end, cluster));
        if (!falling && same < count) next = infos[same].cluster;
        if (falling && i > 0) next = infos[i - 1].cluster;
        for (unsigned k = i; k < same; ++k) {
            CorLayoutGlyph glyph;
            glyph.glyph_id = infos[k].codepoint;
            glyph.x_advance = static_cast<float>(positions[k].x_advance) * scale;
            glyph.x_offset = static_cast<float>(positions[k].x_offset) * scale;
            glyph.y_offset = static_cast<float>(positions[k].y_offset) * scale;
            glyph.level = level;
            glyph.cluster = cluster;
            glyph.cluster_length = same - i == 1 && next > cluster ? next - cluster : 0;
            glyph.font = font;
            out.push_back(glyph);
        }
        i = same;
    }
}

float sum_advances(const std::vector<CorLayoutGlyph>& glyphs, size_t from) {
    float total = 0;
    for (size_t i = from; i < glyphs.size(); ++i) total += glyphs[i].x_advance;
    return total;
}

// Breaks shaped glyphs (logical order) into lines at line feeds and, past max_width, at the last
// space; `character_of` gives the character a glyph stands for, kNoCharacter when none.
std::vector<CorLayoutLine> break_layout_lines(const std::vector<CorLayoutGlyph>& glyphs, float max_width,
                                              const std::function<uint32_t(const CorLayoutGlyph&)>& character_of) {
    std::vector<CorLayoutLine> lines;
    std::vector<CorLayoutGlyph> line;
    float width = 0;
    int64_t space_index = -1;
    float width_before_space = 0;
    for (const CorLayoutGlyph& glyph : glyphs) {
        const uint32_t character = character_of(glyph);
        if (character == kLineFeed) {
            lines.push_back(build_layout_line(line, width));
            line.clear();
            width = 0;
            space_index = -1;
            width_before_space = 0;
            continue;
        }
        if (character == kSpace) {
            space_index = static_cast<int64_t>(line.size());
            width_before_space = width;
        }
        if (max_width < width + glyph.x_advance && !line.empty()) {
            const bool glyph_is_that_space = character == kSpace && space_index == static_cast<int64_t>(line.size());
            if (space_index < 0 || glyph_is_that_space) {
                lines.push_back(build_layout_line(line, width));
                line.clear();
                width = 0;
            } else {
                const auto keep = static_cast<size_t>(space_index) + 1;
                std::vector<CorLayoutGlyph> head(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(keep));
                lines.push_back(build_layout_line(head, width_before_space + line[keep - 1].x_advance));
                line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(keep));
                width = sum_advances(line, 0);
            }
            space_index = -1;
            width_before_space = 0;
        }
        line.push_back(glyph);
        width += glyph.x_advance;
    }
    if (!line.empty()) lines.push_back(build_layout_line(line, width));
    return lines;
}

// What the bidi fragment callback of a text with several fonts needs.
struct CorMixedShapeContext {
    const std::vector<uint32_t>* code_points = nullptr;
    const std::vector<uint32_t>* font_of = nullptr;
    const std::vector<hb_font_t*>* fonts = nullptr;
    std::vector<float> scales;
    std::vector<CorLayoutGlyph>* glyphs = nullptr;
    bool failed = false;
};

// Shapes code points [begin, end) (one level) run by run of one font, into logical order.
void shape_mixed_range(CorMixedShapeContext& shape, size_t begin, size_t end, int level) {
    const std::vector<uint32_t>& points = *shape.code_points;
    const std::vector<uint32_t>& font_of = *shape.font_of;
    const int32_t clamped = std::clamp(level, 0, kMaxBidiLevel);
    for (size_t run = begin; run < end;) {
        size_t run_end = run + 1;
        while (run_end < end && font_of[run_end] == font_of[run]) ++run_end;
        const uint32_t font = font_of[run];
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, points.data(), static_cast<int>(points.size()), static_cast<unsigned>(run),
                            static_cast<int>(run_end - run));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, (level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        shape_buffer((*shape.fonts)[font], buffer);
        // Called inside the bidi fragmenter's C frames: nothing may be thrown through them.
        try {
            std::vector<CorLayoutGlyph>& glyphs = *shape.glyphs;
            const size_t first = glyphs.size();
            append_shaped_glyphs(buffer, shape.scales[font], clamped, glyphs, run_end, font);
            // HarfBuzz gives right-to-left runs in visual order; the glyph list is in logical order.
            if ((level & 1) != 0) std::reverse(glyphs.begin() + static_cast<std::ptrdiff_t>(first), glyphs.end());
        } catch (...) {
            shape.failed = true;
        }
        hb_buffer_destroy(buffer);
        if (shape.failed) return;
        run = run_end;
    }
}

void shape_mixed_bidi_fragment(const uint32_t* fragment, size_t length, int level, int /*script*/, void* context) {
    auto* shape = static_cast<CorMixedShapeContext*>(context);
    if (shape == nullptr || shape->failed) return;
    const uint32_t* start = shape->code_points->data();
    if (fragment < start || fragment + length > start + shape->code_points->size()) return;
    const auto begin = static_cast<size_t>(fragment - start);
    shape_mixed_range(*shape, begin, begin + length, level);
}

}  // namespace

void shape_buffer(hb_font_t* font, hb_buffer_t* buffer) {
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    if (ligatures_optional(hb_buffer_get_script(buffer))) {
        hb_shape(font, buffer, kNoOptionalLigatures, static_cast<unsigned>(std::size(kNoOptionalLigatures)));
    } else {
        hb_shape(font, buffer, nullptr, 0);
    }
}

bool has_right_to_left(const std::vector<uint32_t>& code_points) {
    for (uint32_t point : code_points) {
        if (is_right_to_left(static_cast<int32_t>(std::min<uint32_t>(point, 0x7FFFFFFF)))) return true;
    }
    return false;
}

void shape_bidi_fragment(const uint32_t* fragment, size_t length, int level, int /*script*/, void* context) {
    auto* shape = static_cast<CorShapeContext*>(context);
    if (shape == nullptr || shape->code_points == nullptr || shape->glyphs == nullptr || shape->failed) return;
    const std::vector<uint32_t>& points = *shape->code_points;
    const uint32_t* start = points.data();
    if (fragment < start || fragment + length > start + points.size()) return;
    hb_buffer_t* buffer = hb_buffer_create();
    // Code points that are not scalar values would be replaced by HarfBuzz one by one anyway.
    hb_buffer_add_utf32(buffer, start, static_cast<int>(points.size()), static_cast<unsigned>(fragment - start),
                        static_cast<int>(length));
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, (level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    shape_buffer(shape->font, buffer);
    // The callback runs inside MuPDF's C frames: nothing may be thrown through them.
    try {
        std::vector<CorLayoutGlyph>& glyphs = *shape->glyphs;
        const size_t first = glyphs.size();
        append_shaped_glyphs(buffer, shape->scale, std::clamp(level, 0, kMaxBidiLevel), glyphs,
                             static_cast<size_t>(fragment - start) + length);
        // HarfBuzz gives right-to-left runs in visual order; the glyph list is in logical order.
        if ((level & 1) != 0) std::reverse(glyphs.begin() + static_cast<std::ptrdiff_t>(first), glyphs.end());
    } catch (...) {
        shape->failed = true;
    }
    hb_buffer_destroy(buffer);
}

CorLayoutLine build_layout_line(const std::vector<CorLayoutGlyph>& glyphs, float width) {
    std::vector<CorLayoutGlyph> order = glyphs;
    int32_t highest = 0;
    for (const auto& glyph : order) highest = std::max(highest, std::clamp(glyph.level, 0, kMaxBidiLevel));
    for (int32_t level = highest; level >= 1; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (order[i].level < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < order.size() && order[end].level >= level) ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    CorLayoutLine line;
    line.width = width;
    line.glyphs.reserve(order.size());
    for (const auto& glyph : order) {
        line.glyphs.push_back({glyph.glyph_id, glyph.x_advance, glyph.x_offset, glyph.y_offset, glyph.font,
                               glyph.cluster, glyph.cluster_length, (glyph.level & 1) != 0});
    }
    return line;
}

std::vector<CorLayoutLine> layout_text_lines(const std::string& text, hb_font_t* font, float size, float max_width) {
    std::vector<CorLayoutLine> lines;
    if (text.empty() || font == nullptr) return lines;
    unsigned upem = hb_face_get_upem(hb_font_get_face(font));
    if (upem == 0) upem = kDefaultUnitsPerEm;
    const float scale = size / (static_cast<float>(upem) * 64.0f);
    const std::vector<uint32_t> points = decode_insert_text_utf8(text);
    const bool bidi = has_right_to_left(points);

    std::vector<CorLayoutGlyph> glyphs;
    if (bidi) {
        CorShapeContext shape{&points, &glyphs, font, scale, false};
        if (!fragment_bidi_text(points.data(), points.size(), shape_bidi_fragment, &shape) || shape.failed) {
            return lines;
        }
    } else {
        // The code points as decoded, up to the first zero (where the text would end as UTF-8 for
        // HarfBuzz too), so that clusters index them as in a bidi text.
        const size_t length = static_cast<size_t>(std::find(points.begin(), points.end(), 0u) - points.begin());
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, points.data(), static_cast<int>(points.size()), 0, static_cast<int>(length));
        hb_buffer_guess_segment_properties(buffer);
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        shape_buffer(font, buffer);
        append_shaped_glyphs(buffer, scale, 0, glyphs, length);
        hb_buffer_destroy(buffer);
    }

    return break_layout_lines(glyphs, max_width, [&](const CorLayoutGlyph& glyph) -> uint32_t {
        return glyph.cluster < points.size() ? points[glyph.cluster] : kNoCharacter;
    });
}

std::vector<CorLayoutLine> layout_mixed_font_lines(const std::vector<uint32_t>& code_points,
                                                   const std::vector<uint32_t>& font_of,
                                                   const std::vector<hb_font_t*>& fonts, float size, float max_width) {
    if (code_points.empty() || font_of.size() != code_points.size() || fonts.empty()) return {};
    for (uint32_t font : font_of) {
        if (font >= fonts.size() || fonts[font] == nullptr) return {};
    }
    std::vector<CorLayoutGlyph> glyphs;
    CorMixedShapeContext shape{&code_points, &font_of, &fonts, {}, &glyphs, false};
    // Each font at its own units per em (see layout_text_lines).
    for (hb_font_t* font : fonts) {
        unsigned upem = hb_face_get_upem(hb_font_get_face(font));
        if (upem == 0) upem = kDefaultUnitsPerEm;
        shape.scales.push_back(size / (static_cast<float>(upem) * 64.0f));
    }
    if (has_right_to_left(code_points)) {
        if (!fragment_bidi_text(code_points.data(), code_points.size(), shape_mixed_bidi_fragment, &shape)) return {};
    } else {
        shape_mixed_range(shape, 0, code_points.size(), 0);
    }
    if (shape.failed) return {};
    return break_layout_lines(glyphs, max_width, [&code_points](const CorLayoutGlyph& glyph) -> uint32_t {
        return glyph.cluster < code_points.size() ? code_points[glyph.cluster] : kNoCharacter;
    });
}

int insert_page_quarter_turns(int32_t rotate) {
    int64_t rotation = rotate;
    if (rotation < 0) rotation = 360 - ((-rotation) % 360);
    if (rotation >= 360) rotation %= 360;
    const int64_t quarter = (rotation + 45) / 90;
    return quarter < 4 ? static_cast<int>(quarter) : 0;
}

CorMatrix compute_insert_page_matrix(const CorPageBoxes& boxes) {
    const int64_t degrees = static_cast<int64_t>(insert_page_quarter_turns(boxes.rotate)) * 90;
    const float theta = -static_cast<float>(degrees) * 3.1415927f / 180.0f;
    const float s = std::sin(theta);
    const float c = std::cos(theta);
    CorMatrix m;
    m.a = c;
    m.b = -s;
    m.c = -s;
    m.d = -c;
    const CorRect box = visible_page_box(boxes);
    const float xs[4] = {box.x0, box.x1, box.x0, box.x1};
    const float ys[4] = {box.y0, box.y0, box.y1, box.y1};
    float min_x = 0;
    float min_y = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = m.a * xs[i] + m.c * ys[i];
        const float y = m.b * xs[i] + m.d * ys[i];
        if (i == 0 || x < min_x) min_x = x;
        if (i == 0 || y < min_y) min_y = y;
    }
    m.e = -min_x;
    m.f = -min_y;
    return m;
}

CorMatrix invert_matrix(const CorMatrix& m) {
    const float det = m.a * m.d - m.b * m.c;
    if (det == 0) return CorMatrix{};
    CorMatrix r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    r.e = (m.c * m.f - m.d * m.e) / det;
    r.f = (m.b * m.e - m.a * m.f) / det;
    return r;
}

}  // namespace CorExtract
