#include "edit/redact/glyph_redaction.h"

#include <algorithm>
#include <cmath>

#include "content/deferred_font_maps.h"

namespace CorExtract {

namespace {

// Character codes are read big-endian into 32 bits, as text extraction reads them.
constexpr int32_t kMaxRedactCodeBytes = 4;
// Below this font size a TJ number, which scales with the size, cannot carry the pen over the
// spacing of a removed glyph: the compensation then goes through a move at size 1.
constexpr float kMinScalableFontSize = 1e-6f;
constexpr float kDefaultGlyphWidth = 0.5f;
constexpr float kDefaultAscent = 0.8f;
constexpr float kDefaultDescent = -0.2f;

uint32_t read_big_endian(std::span<const uint8_t> bytes, size_t position, size_t count) {
    uint32_t code = 0;
    for (size_t i = 0; i < count; ++i) code = (code << 8) | bytes[position + i];
    return code;
}

struct StringFont {
    int32_t longest_code = 1;
    const CorCodeSpaceRanges* ranges = nullptr;
    const CorWidthMap* widths = nullptr;
    float ascent = kDefaultAscent;
    float descent = kDefaultDescent;
    const CorVerticalFont* vertical = nullptr;
};

StringFont look_up_font(const CorRedactFonts& fonts, const std::string& name) {
    StringFont font;
    int32_t bytes_per_code = 1;
    if (const auto found = fonts.code_bytes.find(name); found != fonts.code_bytes.end() && found->second > 0) {
        bytes_per_code = found->second;
    }
    font.longest_code = bytes_per_code;
    if (const auto found = fonts.codespaces.find(name);
        found != fonts.codespaces.end() && found->second && !found->second->empty()) {
        font.ranges = found->second.get();
        for (const CorCodeSpaceRange& range : *font.ranges) font.longest_code = std::max(font.longest_code, range.byte_count);
    }
    font.longest_code = std::clamp(font.longest_code, 1, kMaxRedactCodeBytes);
    if (const auto found = fonts.widths.find(name); found != fonts.widths.end() && found->second) {
        font.widths = found->second.get();
    }
    if (const auto found = fonts.metrics.find(name); found != fonts.metrics.end()) {
        font.ascent = found->second.ascent;
        font.descent = found->second.descent;
    }
    font.vertical = find_vertical_font(fonts, name);
    return font;
}

// The next code of the string at `position` and its length in bytes.
void next_code(std::span<const uint8_t> string, size_t position, const StringFont& font, uint32_t& code,
               size_t& length) {
    const size_t available = std::min<size_t>(string.size() - position, static_cast<size_t>(font.longest_code));
    if (available < 2) {
        code = string[position];
        length = 1;
        return;
    }
    if (font.ranges == nullptr) {
        code = read_big_endian(string, position, available);
        length = available;
        return;
    }
    for (size_t count = available; count >= 1; --count) {
        const uint32_t candidate = read_big_endian(string, position, count);
        for (const CorCodeSpaceRange& range : *font.ranges) {
            if (range.byte_count == static_cast<int32_t>(count) && range.low <= candidate && candidate <= range.high) {
                code = candidate;
                length = count;
                return;
            }
        }
    }
    code = string[position];
    length = 1;
}

float glyph_width(const StringFont& font, uint32_t code) {
    if (font.widths == nullptr) return kDefaultGlyphWidth;
    const CorWidthMap* widths = font.widths;
    if (const auto found = widths->find(static_cast<int32_t>(code))) return *found;
    // A code without a width may get its program's, whose completion may still be deferred.
    if (widths->deferred) {
        widths = &completed_widths(*widths->deferred);
        if (const auto found = widths->find(static_cast<int32_t>(code))) return *found;
    }
    if (const auto found = widths->find(kDefaultWidthKey)) return *found;
    return kDefaultGlyphWidth;
}

bool is_forced(const CorGlyphIds& forced, uint64_t string_id, size_t position, size_t length) {
    const auto found = std::lower_bound(forced.begin(), forced.end(),
                                        CorGlyphId{string_id, static_cast<uint32_t>(position)});
    return found != forced.end() && found->string_id == string_id && found->byte < position + length;
}

}  // namespace

const CorVerticalFont* find_vertical_font(const CorRedactFonts& fonts, const std::string& name) {
    if (fonts.vertical == nullptr) return nullptr;
    const auto found = fonts.vertical->find(name);
    return found == fonts.vertical->end() ? nullptr : found->second.get();
}

void normalize_glyph_ids(CorGlyphIds& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

bool rects_touch(const CorRect& a, const CorRect& b) {
    return std::min(a.x1, b.x1) >= std::max(a.x0, b.x0) && std::min(a.y1, b.y1) >= std::max(a.y0, b.y0);
}

void translate_text_line_matrix(CorRedactTextState& state, float tx, float ty) {
    CorMatrix moved;
    multiply_matrix(CorMatrix{1, 0, 0, 1, tx, ty}, state.tlm, moved);
    state.tlm = moved;
    state.tm = moved;
    state.reported_tm = moved;
}

std::vector<CorTjElement> redact_glyphs(std::span<const uint8_t> string, CorRedactTextState& state,
                                        const CorMatrix& ctm, const CorRedactFonts& fonts,
                                        const CorGlyphSelection& selection, size_t* removed_count) {
    std::vector<CorTjElement> elements;
    const StringFont font = look_up_font(fonts, state.font_name);
    const float size = state.font_size;
    const float scale = state.horizontal_scale / 100.0f;
    const bool scalable = std::fabs(size) >= kMinScalableFontSize && std::isfinite(size);

    float pending_number = 0;  // thousandths of text space, as a TJ number
    float pending_move = 0;    // text space, for sizes a TJ number cannot carry
    size_t kept_begin = 0;     // the run of kept bytes not yet closed into an element
    size_t kept_end = 0;
    auto close_kept = [&]() {
        if (kept_end > kept_begin) {
            CorTjElement element;
            element.kind = kTjString;
            element.bytes.assign(string.begin() + static_cast<std::ptrdiff_t>(kept_begin),
                                 string.begin() + static_cast<std::ptrdiff_t>(kept_end));
            elements.push_back(std::move(element));
        }
        kept_begin = kept_end;
    };
    auto flush_pending = [&]() {
        if (pending_number != 0 || std::isnan(pending_number)) {
            elements.push_back(CorTjElement{kTjNumber, {}, pending_number * 1000.0f});
            pending_number = 0;
        }
        if (pending_move != 0) {
            elements.push_back(CorTjElement{kTjTextSpaceMove, {}, pending_move});
            pending_move = 0;
        }
    };

    for (size_t position = 0; position < string.size();) {
        uint32_t code = 0;
        size_t length = 1;
        next_code(string, position, font, code, length);
        const float width = glyph_width(font, code);
        // The pen's move in em along x (horizontal) or y (vertical), and for vertical writing
        // the position vector that the glyph hangs from.
        float advance = width;
        float origin_x = 0;
        float origin_y = 0;
        if (font.vertical != nullptr) vertical_glyph_metrics(*font.vertical, code, width, advance, origin_x, origin_y);

        bool remove = false;
        if (selection.forced != nullptr) {
            remove = is_forced(*selection.forced, selection.string_id, position, length);
        } else if (!selection.rects.empty()) {
            const CorMatrix& tm = state.tm;
            const CorMatrix glyph_space{size * scale * tm.a, size * scale * tm.b, size * tm.c,
                                        size * tm.d,         state.rise * tm.c + tm.e, state.rise * tm.d + tm.f};
            CorMatrix rendering;
            multiply_matrix(glyph_space, ctm, rendering);
            const CorRect box = transform_rect_bounds(CorRect{0, font.descent, width, font.ascent}, rendering);
            const float dx = (box.x1 - box.x0) / 10.0f;
            const float dy = (box.y1 - box.y0) / 10.0f;
            CorRect tested{box.x0 + dx, box.y0 + dy, box.x1 - dx, box.y1 - dy};
            CorMatrix drawn_rendering = rendering;
            if (font.vertical != nullptr) {
                // Tested where extraction reports the glyph; where it is drawn comes below.
                const CorMatrix& at = state.reported_tm;
                const CorMatrix reported_space{size * scale * at.a, size * scale * at.b, size * at.c,
                                               size * at.d,         state.rise * at.c + at.e, state.rise * at.d + at.f};
                multiply_matrix(reported_space, ctm, rendering);
                const CorRect reported = transform_rect_bounds(CorRect{0, font.descent, width, font.ascent}, rendering);
                const float rdx = (reported.x1 - reported.x0) / 10.0f;
                const float rdy = (reported.y1 - reported.y0) / 10.0f;
                tested = CorRect{reported.x0 + rdx, reported.y0 + rdy, reported.x1 - rdx, reported.y1 - rdy};
            }
            // A box that is not a number (a font size or matrix so large that its products
            // overflow) places the glyph nowhere, yet readers still extract it: no rectangle
            // can be said to miss it, so it goes.
            remove = std::isnan(tested.x0) || std::isnan(tested.y0) || std::isnan(tested.x1) || std::isnan(tested.y1);
            for (size_t i = 0; !remove && i < selection.rects.size(); ++i) remove = rects_touch(tested, selection.rects[i]);
            if (!remove && font.vertical != nullptr) {
                const CorRect drawn = transform_rect_bounds(
                    CorRect{-origin_x, font.descent - origin_y, width - origin_x, font.ascent - origin_y}, drawn_rendering);
                const float ddx = (drawn.x1 - drawn.x0) / 10.0f;
                const float ddy = (drawn.y1 - drawn.y0) / 10.0f;
                const CorRect reduced{drawn.x0 + ddx, drawn.y0 + ddy, drawn.x1 - ddx, drawn.y1 - ddy};
                for (size_t i = 0; !remove && i < selection.rects.size(); ++i) remove = rects_touch(reduced, selection.rects[i]);
            }
        }

        const float word = code == 32 && length == 1 ? state.word_spacing : 0.0f;
        if (remove) {
            close_kept();
            if (scalable) {
                pending_number -= (state.char_spacing + word) / size + advance;
            } else {
                pending_number -= advance;
                pending_move += (state.char_spacing + word) * scale;
            }
            if (selection.removed != nullptr) {
                selection.removed->push_back(CorGlyphId{selection.string_id, static_cast<uint32_t>(position)});
            }
            if (removed_count != nullptr) ++*removed_count;
            kept_begin = kept_end = position + length;
        } else {
            if (pending_number != 0 || std::isnan(pending_number) || pending_move != 0) {
                close_kept();
                flush_pending();
                kept_begin = kept_end = position;
            }
            kept_end = position + length;
        }

        const float reported_move = (width * size + state.char_spacing + word) * scale;
        state.reported_tm.e += reported_move * state.reported_tm.a;
        state.reported_tm.f += reported_move * state.reported_tm.b;
        if (font.vertical != nullptr) {
            const float move = advance * size + state.char_spacing + word;
            state.tm.e += move * state.tm.c;
            state.tm.f += move * state.tm.d;
        } else {
            state.tm.e += reported_move * state.tm.a;
            state.tm.f += reported_move * state.tm.b;
        }
        position += length;
    }
    close_kept();
    flush_pending();
    return elements;
}

std::vector<CorTjElement> redact_shown_string(std::span<const uint8_t> string, CorRedactTextState& state,
                                              const CorMatrix& ctm, std::span<const CorRect> rects,
                                              const CorWidthsByFont& widths, const CorCodeBytesByFont& code_bytes,
                                              const CorCodeSpaceByFont& codespaces,
                                              const CorFontMetricsByFont& metrics) {
    const CorRedactFonts fonts{widths, code_bytes, codespaces, metrics};
    CorGlyphSelection selection;
    selection.rects = rects;
    return redact_glyphs(string, state, ctm, fonts, selection);
}

}  // namespace CorExtract
