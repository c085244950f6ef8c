#include "content/text_showing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <utility>

#include <mupdf/ucdn.h>

#include "content/bidi_reorder.h"
#include "content/deferred_font_maps.h"
#include "fonts/font_completion.h"

namespace CorExtract {
namespace {

constexpr int32_t kMaxCodepoint = 0x10FFFF;
constexpr int32_t kSpaceCode = 32;

bool is_in_unicode_range(int32_t value) { return value >= 1 && value <= kMaxCodepoint; }

// Glyph coordinates beyond this are damage (no page is that large); keeping them out leaves
// later arithmetic on characters (boxes, distances, page mapping) far from overflow.
constexpr float kMaxGlyphCoordinate = 1e30f;

bool is_reasonable(float value) { return std::fabs(value) <= kMaxGlyphCoordinate; }  // false for NaN

// Whether the glyph's matrix, end point, box offsets and size are all ordinary numbers: the
// frame holds the part that does not depend on the glyph's position.
bool is_placeable(const CorGlyphFrame& frame, const CorMatrix& m, float advance) {
    return frame.placeable && is_reasonable(m.e) && is_reasonable(m.f) && is_reasonable(m.e + advance * m.a) &&
           is_reasonable(m.f + advance * m.b);
}

// The box of the glyph from its frame against the clip rectangle.
bool frame_outside_clip(const CorGlyphFrame& frame, const CorMatrix& m, float advance, const CorRect& clip) {
    if (!(frame.scale > 0)) return false;
    if (!(frame.length > 0)) return false;
    const float nx = frame.nx;
    const float ny = frame.ny;
    const float up = frame.up;
    const float down = frame.down;

    const float xs[2] = {m.e, m.e + advance * m.a};
    const float ys[2] = {m.f, m.f + advance * m.b};
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool first = true;
    for (int i = 0; i < 2; ++i) {
        const float corner_x[2] = {xs[i] + up * nx, xs[i] - down * nx};
        const float corner_y[2] = {ys[i] + up * ny, ys[i] - down * ny};
        for (int j = 0; j < 2; ++j) {
            if (first) {
                min_x = max_x = corner_x[j];
                min_y = max_y = corner_y[j];
                first = false;
            } else {
                min_x = std::min(min_x, corner_x[j]);
                max_x = std::max(max_x, corner_x[j]);
                min_y = std::min(min_y, corner_y[j]);
                max_y = std::max(max_y, corner_y[j]);
            }
        }
    }
    return max_x <= clip.x0 || max_y <= clip.y0 || min_x >= clip.x1 || min_y >= clip.y1;
}

// The frame of a glyph matrix, made anew only when its inputs changed bit for bit (equal bits
// give equal results, so the frame kept is the one that would be made).
const CorGlyphFrame& glyph_frame(CorPageWork& work, const CorMatrix& m, float ascender, float descender) {
    const uint32_t key[6] = {std::bit_cast<uint32_t>(m.a),      std::bit_cast<uint32_t>(m.b),
                             std::bit_cast<uint32_t>(m.c),      std::bit_cast<uint32_t>(m.d),
                             std::bit_cast<uint32_t>(ascender), std::bit_cast<uint32_t>(descender)};
    if (!work.has_frame || !std::equal(std::begin(key), std::end(key), std::begin(work.frame_key))) {
        std::copy(std::begin(key), std::end(key), std::begin(work.frame_key));
        work.has_frame = true;
        work.frame = make_glyph_frame(m, ascender, descender);
    }
    return work.frame;
}

// Right-to-left classes turn the direction to 1, neutral and weak separators keep the direction
// of the character before, everything else is left-to-right.
int32_t direction_after(int32_t codepoint, int32_t current) {
    switch (bidi_class_of(codepoint)) {
        case UCDN_BIDI_CLASS_R:
        case UCDN_BIDI_CLASS_AL:
        case UCDN_BIDI_CLASS_AN:
            return 1;
        case UCDN_BIDI_CLASS_CS:
        case UCDN_BIDI_CLASS_NSM:
        case UCDN_BIDI_CLASS_BN:
        case UCDN_BIDI_CLASS_B:
        case UCDN_BIDI_CLASS_S:
        case UCDN_BIDI_CLASS_WS:
        case UCDN_BIDI_CLASS_ON:
            return current;
        default:
            return 0;
    }
}

uint32_t character_color(const CorGraphicsState& state) {
    return (state.render_mode == 1 || state.render_mode == 5) ? state.stroke_color : state.fill_color;
}

// Every character reaches the assembler here, with the style of the graphics state as it is now.
void emit_char(CorGraphicsState& state, CorTextAssembler& assembler, int32_t codepoint, float advance,
               const CorMatrix& matrix, bool positioned) {
    if (!is_in_unicode_range(codepoint)) codepoint = 0xFFFD;
    state.direction = direction_after(codepoint, state.direction);
    add_char(assembler, {.codepoint = codepoint,
                         .advance = advance,
                         .glyph_matrix = matrix,
                         .font = state.text.font_name,
                         .font_size = state.text.font_size,
                         .color = character_color(state),
                         .bold = state.font.bold,
                         .italic = state.font.italic,
                         .serif = state.font.serif,
                         .monospace = state.font.monospace,
                         .ascender = state.font.ascender,
                         .descender = state.font.descender,
                         .direction = state.direction,
                         .positioned = positioned});
}

// A glyph without a finite, sane position cannot be placed on the page (and would poison every
// comparison made with it later), so it is treated like one outside the clip.
bool glyph_is_hidden(const CorGraphicsState& state, const CorGlyphFrame& frame, const CorMatrix& matrix,
                     float advance) {
    if (!is_placeable(frame, matrix, advance)) return true;
    return state.has_clip && frame_outside_clip(frame, matrix, advance, state.clip);
}

// Appends the Unicode text of a code: the font's to-Unicode entry with control characters
// fixed up, or U+FFFD when the font maps nothing. An empty entry appends nothing: the code was
// mapped to no text on purpose (a cluster's further glyph whose text the first one carries).
// An entry that the font program may still fill runs the deferred completion first.
void append_glyph_codepoints(CorGraphicsState& state, int32_t code, std::vector<int32_t>& out) {
    const size_t start = out.size();
    if (const CorToUnicodeMap* to_unicode = state.font.to_unicode) {
        auto text = to_unicode->find(code);
        if (to_unicode->deferred && !is_usable_to_unicode_text(text)) {
            to_unicode = state.font.to_unicode = &next_to_unicode(*to_unicode);
            text = to_unicode->find(code);
            if (to_unicode->deferred && !is_usable_to_unicode_text(text)) {
                to_unicode = state.font.to_unicode = &next_to_unicode(*to_unicode);
                text = to_unicode->find(code);
            }
        }
        if (text && text->empty()) return;
        if (text) {
            for (int32_t value : *text) {
                // Line breaks and tabs in a map are layout, not text: they read as a space.
                if (value >= 8 && value <= 13) value = kSpaceCode;
                if (value >= 0x80 && value <= 0x9F) {
                    // Maps written from Windows-1252 bytes instead of Unicode.
                    const int32_t mapped = windows1252_c1_codepoint(value);
                    if (mapped != 0) value = mapped;
                } else if (value >= 0 && value < kSpaceCode) {
                    // Other control characters mean the map is garbage for this code.
                    out.resize(start);
                    out.push_back(0xFFFD);
                    return;
                }
                if (is_in_unicode_range(value) && !(value >= 0xD800 && value <= 0xDFFF)) out.push_back(value);
            }
            if (out.size() == start) out.push_back(0xFFFD);
            return;
        }
    }
    out.push_back(0xFFFD);
}

// A glyph emitted as itself: its first code point, positioned; a glyph without text only
// tells the assembler where it was drawn.
void emit_glyph_as_itself(CorGraphicsState& state, CorTextAssembler& assembler, const CorGlyph& glyph) {
    if (glyph.codepoint_count == 0) {
        add_textless_glyph(assembler, glyph.advance, glyph.matrix, state.text.font_size);
        return;
    }
    emit_glyph_char(state, assembler, glyph.first_codepoint, glyph.advance, glyph.matrix);
}

void emit_glyphs_as_themselves(CorGraphicsState& state, CorTextAssembler& assembler, const CorPageWork& work) {
    for (const CorGlyph& glyph : work.glyphs) {
        if (glyph.outside_clip) continue;
        emit_glyph_as_itself(state, assembler, glyph);
        for (uint32_t i = 1; i < glyph.codepoint_count; ++i) {
            emit_char(state, assembler, work.codepoints[glyph.codepoint_offset + i], 0, glyph.matrix, false);
        }
    }
}

// Second pass with ActualText: glyphs whose own text agrees with the replacement text at the
// start and at the end are kept as they are; the glyphs between take the replacement values in
// order. Values left over wait for the next string, unless a suffix matched, which closes the
// replacement text. Glyphs past the values (an ActualText shorter than the glyphs it covers, or
// used up by earlier strings) stand for that text too: they give none of their own, and only
// tell the assembler where they were drawn.
void emit_glyphs_with_actual_text(CorGraphicsState& state, CorTextAssembler& assembler, const CorPageWork& work,
                                  CorMarkedContentEntry& entry) {
    const std::vector<CorGlyph>& glyphs = work.glyphs;
    std::vector<int32_t>& values = entry.values;
    const size_t total = values.size();
    // The values are stored reversed: value i of the text is at total - 1 - i.
    auto value_at = [&values, total](size_t i) { return values[total - 1 - i]; };
    const size_t glyph_count = glyphs.size();

    size_t prefix = 0;
    while (prefix < glyph_count && prefix < total && glyphs[prefix].first_codepoint == value_at(prefix)) ++prefix;
    for (size_t k = 0; k < prefix; ++k) {
        const CorGlyph& glyph = glyphs[k];
        if (!glyph.outside_clip) emit_glyph_as_itself(state, assembler, glyph);
    }
    if (prefix == glyph_count) {
        values.resize(total - prefix);
        return;
    }

    size_t text_end = total;
    size_t suffix_start = glyph_count;
    while (prefix < text_end && prefix < suffix_start &&
           value_at(text_end - 1) == glyphs[suffix_start - 1].first_codepoint) {
        --text_end;
        --suffix_start;
    }

    size_t used = prefix;
    for (size_t k = prefix; k < suffix_start; ++k) {
        const CorGlyph& glyph = glyphs[k];
        if (glyph.outside_clip) continue;
        if (used < text_end) {
            emit_char(state, assembler, value_at(used), glyph.advance, glyph.matrix, true);
            ++used;
        } else {
            add_textless_glyph(assembler, glyph.advance, glyph.matrix, state.text.font_size);
        }
    }
    if (suffix_start == glyph_count) {
        values.resize(total - used);
        return;
    }

    CorMatrix end_matrix;
    if (suffix_start > 0) {
        const CorGlyph& last_middle = glyphs[suffix_start - 1];
        end_matrix = last_middle.matrix;
        end_matrix.e += last_middle.advance * last_middle.matrix.a;
        end_matrix.f += last_middle.advance * last_middle.matrix.b;
    }
    for (size_t v = used; v < text_end; ++v) emit_char(state, assembler, value_at(v), 0, end_matrix, false);
    for (size_t k = suffix_start; k < glyph_count; ++k) {
        const CorGlyph& glyph = glyphs[k];
        if (!glyph.outside_clip) emit_glyph_as_itself(state, assembler, glyph);
    }
    values.clear();
}

}  // namespace

void begin_text_string(CorPageWork& work) {
    work.glyphs.clear();
    work.codepoints.clear();
}

void add_shown_glyph(CorGraphicsState& state, CorPageWork& work, const CorPlacedGlyph& placed) {
    CorGlyph glyph;
    glyph.advance = placed.width;
    glyph.matrix = placed.matrix;
    const CorGlyphFrame& frame = glyph_frame(work, glyph.matrix, state.font.ascender, state.font.descender);
    glyph.outside_clip = glyph_is_hidden(state, frame, glyph.matrix, glyph.advance);
    glyph.codepoint_offset = static_cast<uint32_t>(work.codepoints.size());
    append_glyph_codepoints(state, static_cast<int32_t>(placed.code), work.codepoints);
    glyph.codepoint_count = static_cast<uint32_t>(work.codepoints.size() - glyph.codepoint_offset);
    glyph.first_codepoint = glyph.codepoint_count > 0 ? work.codepoints[glyph.codepoint_offset] : kNoGlyphText;
    work.glyphs.push_back(glyph);
    work.charge(kCodepointWork * glyph.codepoint_count);
}

void emit_shown_string(CorGraphicsState& state, CorMarkedContentStack& marked_content, CorTextAssembler& assembler,
                       const CorPageWork& work) {
    // Text shown before any Tf has no font to be read with: no reader draws it.
    if (work.glyphs.empty() || !state.font.selected) return;
    CorMarkedContentEntry* active = find_active_actual_text(marked_content);
    if (active) {
        emit_glyphs_with_actual_text(state, assembler, work, *active);
    } else {
        emit_glyphs_as_themselves(state, assembler, work);
    }
}

uint32_t split_multibyte_code(std::span<const uint8_t> bytes, size_t pos, int32_t code_bytes,
                              const CorCodeSpaceRanges* codespaces, int32_t& taken) {
    auto read_big_endian = [&bytes, pos](int32_t count) {
        uint32_t value = 0;
        for (int32_t i = 0; i < count; ++i) value = (value << 8) | bytes[pos + static_cast<size_t>(i)];
        return value;
    };
    const size_t left = bytes.size() - pos;
    const int32_t k = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(std::clamp(code_bytes, 1, kMaxCodeBytes)), left));
    if (k > 1 && codespaces && !codespaces->empty()) {
        for (int32_t n = k; n >= 1; --n) {
            const uint32_t value = read_big_endian(n);
            for (const CorCodeSpaceRange& range : *codespaces) {
                if (range.byte_count == n && range.low <= value && value <= range.high) {
                    taken = n;
                    return value;
                }
            }
        }
        taken = 1;
        return bytes[pos];
    }
    if (k > 1) {
        taken = k;
        return read_big_endian(k);
    }
    taken = 1;
    return bytes[pos];
}

int32_t windows1252_c1_codepoint(int32_t value) {
    static constexpr int32_t kC1[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
    };
    if (value < 0x80 || value > 0x9F) return 0;
    return kC1[value - 0x80];
}

CorMarkedContentEntry make_actual_text_entry(std::vector<int32_t> codepoints) {
    std::reverse(codepoints.begin(), codepoints.end());
    const bool has_actual_text = !codepoints.empty();
    return {has_actual_text, std::move(codepoints)};
}

void flush_actual_text_entry(CorGraphicsState& state, CorTextAssembler& assembler, CorMarkedContentEntry& entry) {
    std::reverse(entry.values.begin(), entry.values.end());
    emit_codepoint_run(state, assembler, entry.values);
}

void show_text_string(CorGraphicsState& state, CorMarkedContentStack& marked_content, CorTextAssembler& assembler,
                      std::span<const uint8_t> bytes, CorPageWork& work) {
    begin_text_string(work);
    place_string_glyphs(state, bytes, work, [&state, &work](const CorPlacedGlyph& glyph) {
        add_shown_glyph(state, work, glyph);
    });
    emit_shown_string(state, marked_content, assembler, work);
}

void emit_glyph_char(CorGraphicsState& state, CorTextAssembler& assembler, int32_t codepoint, float advance,
                     const CorMatrix& matrix) {
    emit_char(state, assembler, codepoint, advance, matrix, true);
}

void emit_codepoint_run(CorGraphicsState& state, CorTextAssembler& assembler, std::vector<int32_t>& codepoints) {
    if (codepoints.empty()) return;
    const CorMatrix matrix = current_glyph_matrix(state);
    if (!glyph_is_hidden(state, make_glyph_frame(matrix, state.font.ascender, state.font.descender), matrix, 0)) {
        for (int32_t value : codepoints) {
            if (is_in_unicode_range(value)) emit_char(state, assembler, value, 0, matrix, true);
        }
    }
    codepoints.clear();
}

CorGlyphFrame make_glyph_frame(const CorMatrix& m, float ascender, float descender) {
    CorGlyphFrame frame;
    const float values[] = {m.a,
                            m.b,
                            m.c,
                            m.d,
                            ascender * m.c,
                            ascender * m.d,
                            descender * m.c,
                            descender * m.d,
                            m.a * m.d - m.b * m.c};
    frame.placeable = true;
    for (float value : values) {
        if (!is_reasonable(value)) frame.placeable = false;
    }
    frame.scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    frame.length = std::sqrt(m.a * m.a + m.b * m.b);
    if (frame.scale > 0 && frame.length > 0) {
        frame.nx = -m.b / frame.length * frame.scale;
        frame.ny = m.a / frame.length * frame.scale;
    }
    // Fonts that give no usable ascent or descent get typical Latin proportions.
    frame.up = (std::isfinite(ascender) && ascender > 0.01f) ? ascender : 0.8f;
    frame.down = (std::isfinite(descender) && -descender > 0.01f) ? -descender : 0.2f;
    return frame;
}

bool glyph_outside_clip(const CorMatrix& m, float advance, float ascender, float descender, const CorRect& clip) {
    return frame_outside_clip(make_glyph_frame(m, ascender, descender), m, advance, clip);
}

void sanitize_codepoints(std::vector<int32_t>& codepoints) {
    std::erase_if(codepoints, [](int32_t value) {
        return !is_in_unicode_range(value) || (value >= 0xD800 && value <= 0xDFFF);
    });
    if (codepoints.empty()) codepoints.push_back(0xFFFD);
}

}  // namespace CorExtract
