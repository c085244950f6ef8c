// The parts of the content walk that do not depend on its consumer: the operator table, font
// selection, the states runs start in, and the operators whose work is the state's alone (paths,
// colours, text positioning and text state).
#include "content/content_walk.h"

#include <initializer_list>
#include <utility>

#include "content/color_conversion.h"
#include "core/objects.h"
#include "core/stream_filters.h"
#include "fonts/font_dictionary.h"

namespace CorExtract {
namespace {

// True when any of `words` occurs anywhere in `name`, so "extrabold" matches "bold"; an empty list
// matches nothing.
bool name_contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// Packs two operator bytes into one 16-bit key with the first byte high, so 'T','f' gives 0x5466.
// Each byte goes through uint8_t first, so a byte above 0x7F cannot sign-extend into the upper
// bits.
constexpr uint32_t content_operator_bytes(char first, char second) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 8) | static_cast<uint8_t>(second);
}

// Applies `m` to a point as x' = a*x + c*y + e and y' = b*x + d*y + f, so with {2,0,0,2,10,20} the
// point (1,1) becomes (12,22).
CorPoint transform(const CorMatrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

// The first point sets a zero-size box at itself and later points only widen it, so the box is the
// smallest one holding every point added since the path was reset.
void extend_path_bounds(CorPathAccumulator& path, CorPoint p) {
    if (!path.has_points) {
        path.bbox = {p.x, p.y, p.x, p.y};
        path.has_points = true;
        return;
    }
    path.bbox.x0 = std::min(path.bbox.x0, p.x);
    path.bbox.y0 = std::min(path.bbox.y0, p.y);
    path.bbox.x1 = std::max(path.bbox.x1, p.x);
    path.bbox.y1 = std::max(path.bbox.y1, p.y);
}

CorRect intersect(const CorRect& a, const CorRect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Maps each of the operator's user-space points through the ctm into page space and widens the
// bounds with it. The first point becomes the subpath start when the operator starts one (m, re),
// and the last becomes the current point; every caller passes at least one point.
void add_path_points(CorPathAccumulator& path, const CorMatrix& ctm, std::initializer_list<CorPoint> user_points,
                     bool starts_subpath) {
    CorPoint last{};
    bool first = true;
    for (CorPoint p : user_points) {
        const CorPoint page = transform(ctm, p.x, p.y);
        extend_path_bounds(path, page);
        if (first && starts_subpath) path.subpath_start = page;
        first = false;
        last = page;
    }
    path.current_point = last;
    path.has_current_point = true;
}

// Painting ends the path; a pending W or W* narrows the clip to the path's bounds.
void end_path(CorPathAccumulator& path, CorGraphicsState& state) {
    // A W or W* with no point since the last reset leaves the clip as it was; otherwise the clip
    // only ever shrinks, to the overlap of the old clip and the path's box.
    if (path.clip_pending && path.has_points) {
        state.clip = state.has_clip ? intersect(state.clip, path.bbox) : path.bbox;
        state.has_clip = true;
    }
    // The reset clears clip_pending too, so a W narrows the clip at the next painting operator
    // only.
    path = CorPathAccumulator{};
}

// Td's move: the offset is multiplied onto the line matrix, so it is taken in the line's own
// space, and the text matrix restarts at the new line. A line matrix that only translates to (72,
// 700), moved by (0, -14), puts both matrices at (72, 686).
void set_text_line(CorTextState& text, float tx, float ty) {
    const CorMatrix move{1, 0, 0, 1, tx, ty};
    CorMatrix line;
    multiply_matrix(move, text.tlm, line);
    text.tlm = line;
    text.tm = line;
}

// g, rg and k (fill) or G, RG and K (stroke): the colour and its device space.
void set_device_color(CorGraphicsState& s, bool fill, uint32_t colour, int32_t family, int32_t components) {
    (fill ? s.fill_color : s.stroke_color) = colour;
    (fill ? s.fill_space : s.stroke_space) = make_color_space(family, components);
}

// Without page boxes the state stays unclipped; with them, any earlier clip is replaced by the
// media box's four values.
void clip_to_media_box(CorGraphicsState& state, const CorPageBoxes* page_boxes) {
    if (!page_boxes) return;
    const auto& box = page_boxes->media_box;
    state.clip = {box[0], box[1], box[2], box[3]};
    state.has_clip = true;
}

}  // namespace

// Dispatches on the keyword's length first, then on its bytes; keywords of any other length, and
// unlisted ones, are `other`. Keywords the walk treats alike share one operator: W and W* are both
// clip, and every painting or path-ending operator is paint.
CorContentOp content_operator_of(std::string_view k) {
    using Op = CorContentOp;
    switch (k.size()) {
        case 1:
            switch (k[0]) {
                case 'q': return Op::save;
                case 'Q': return Op::restore;
                case 'm': return Op::move_to;
                case 'l': return Op::line_to;
                case 'c': return Op::curve_to;
                case 'v': return Op::curve_to_v;
                case 'y': return Op::curve_to_y;
                case 'h': return Op::close_path;
                case 'W': return Op::clip;
                // n ends the path without painting, but as paint it still applies a pending clip.
                case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n': return Op::paint;
                case 'g': return Op::fill_gray;
                case 'G': return Op::stroke_gray;
                case 'k': return Op::fill_cmyk;
                case 'K': return Op::stroke_cmyk;
                case '\'': return Op::next_line_show;
                case '"': return Op::spacing_show;
                default: return Op::other;
            }
        case 2:
            // Two bytes as one number: a switch instead of a chain of comparisons.
            switch (content_operator_bytes(k[0], k[1])) {
                case content_operator_bytes('B', 'I'): return Op::begin_image;
                case content_operator_bytes('B', 'T'): return Op::begin_text;
                case content_operator_bytes('c', 'm'): return Op::concat;
                case content_operator_bytes('r', 'e'): return Op::rectangle;
                case content_operator_bytes('W', '*'): return Op::clip;
                case content_operator_bytes('f', '*'): case content_operator_bytes('B', '*'):
                case content_operator_bytes('b', '*'): return Op::paint;
                case content_operator_bytes('D', 'o'): return Op::draw_object;
                case content_operator_bytes('D', 'P'): return Op::mark_point_props;
                case content_operator_bytes('M', 'P'): return Op::mark_point;
                case content_operator_bytes('E', 'T'): return Op::end_text;
                case content_operator_bytes('T', 'f'): return Op::set_font;
                case content_operator_bytes('T', 'c'): return Op::char_spacing;
                case content_operator_bytes('T', 'w'): return Op::word_spacing;
                case content_operator_bytes('T', 'z'): return Op::horizontal_scaling;
                case content_operator_bytes('T', 'L'): return Op::leading;
                case content_operator_bytes('T', 's'): return Op::rise;
                case content_operator_bytes('T', 'r'): return Op::render_mode;
                case content_operator_bytes('c', 's'): return Op::fill_space;
                case content_operator_bytes('C', 'S'): return Op::stroke_space;
                case content_operator_bytes('s', 'c'): return Op::fill_color;
                case content_operator_bytes('S', 'C'): return Op::stroke_color;
                case content_operator_bytes('r', 'g'): return Op::fill_rgb;
                case content_operator_bytes('g', 's'): return Op::set_gstate;
                case content_operator_bytes('R', 'G'): return Op::stroke_rgb;
                case content_operator_bytes('T', 'm'): return Op::text_matrix;
                case content_operator_bytes('T', 'd'): return Op::text_move;
                case content_operator_bytes('T', 'D'): return Op::text_move_leading;
                case content_operator_bytes('T', '*'): return Op::next_line;
                case content_operator_bytes('T', 'j'): return Op::show;
                case content_operator_bytes('T', 'J'): return Op::show_array;
                default: return Op::other;
            }
        case 3:
            if (k == "BDC") return Op::begin_marked_props;
            if (k == "BMC") return Op::begin_marked;
            if (k == "EMC") return Op::end_marked;
            if (k == "scn") return Op::fill_color_n;
            if (k == "SCN") return Op::stroke_color_n;
            return Op::other;
        default:
            return Op::other;
    }
}

// With no loading, or when decoding as loaded, the content is taken as the Form record holds it.
// In strict decoding the loader is asked instead and fills drawn.reason, and a null result marks
// the Form unreadable. drawn.form must be non-null.
void load_drawn_form(CorNestedLoading* loading, CorDrawnObject& drawn) {
    if (loading == nullptr || loading->decoding == CorNestedDecoding::as_loaded) {
        drawn.content = drawn.form->content;
        return;
    }
    drawn.content = loading->strict_content(drawn.form->object_number, drawn.reason);
    if (!drawn.content) drawn.descent = CorDescent::unreadable;
}

std::shared_ptr<const std::vector<uint8_t>> load_nested_stream(const CorNestedLoading& loading, int32_t number,
                                                               std::string& reason) {
    if (loading.decoding == CorNestedDecoding::strict) return loading.strict_content(number, reason);
    if (loading.document == nullptr) {
        reason = "no document to read it from";
        return nullptr;
    }
    // Read as the Form maps read a Form's content: data whose filter fails is read raw.
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(*loading.document, number);
    std::vector<uint8_t> decoded = decode_stream(object->stream, object->dict_text, loading.document);
    // An empty decode also covers data that decodes to nothing; the raw bytes are taken then as
    // well.
    if (decoded.empty()) decoded = object->stream;
    return std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
}

// Cells are kept per pattern object in loading.cells, and since std::map nodes do not move, a
// returned pointer stays valid as later cells are added. A cell whose content failed to decode is
// kept with its reason. An object that is not a tiling pattern is not kept and is read again when
// met again. loading.document must be set.
CorPatternCell* load_pattern_cell(CorNestedLoading& loading, int32_t number) {
    const auto known = loading.cells.find(number);
    if (known != loading.cells.end()) return &known->second;
    CorPatternCell cell;
    if (!read_tiling_pattern(*loading.document, number, cell.pattern)) return nullptr;
    cell.content = load_nested_stream(loading, number, cell.reason);
    return &loading.cells.try_emplace(number, std::move(cell)).first->second;
}

// The resources are read on the first request and kept in the cell. While no document is available
// the result stays null and is tried again on the next call.
const std::shared_ptr<const CorContentResources>& pattern_cell_resources(const CorNestedLoading* loading,
                                                                         CorPatternCell& cell) {
    if (!cell.resources && loading != nullptr && loading->document != nullptr) {
        cell.resources = load_pattern_cell_resources(*loading->document, cell.pattern.object_number);
    }
    return cell.resources;
}

// Fills a selection from whichever font maps hold the resolved name, with later sources overriding
// earlier ones: weight words in the name, then the font matrix's shear, then the metrics' flags,
// and last the widths' italic hint, which can only turn italic on. The result points into `r`'s
// maps and `vertical`, and it is marked selected even when no map knows the name.
CorFontSelection select_font(const CorFontMaps& r, const CorVerticalFontsByName* vertical, const std::string& requested) {
    const std::string& name = selected_font_key(r, requested);
    CorFontSelection s;
    s.selected = true;
    // Without better data the name tells the weight.
    const std::string lower = to_lower_ascii(strip_font_subset_tag(name));
    s.bold = name_contains_any(lower, {"bold", "black", "heavy", "demi"});
    // Any shear above 0.0001 in the font matrix's c counts as italic.
    if (auto it = r.font_matrices.find(name); it != r.font_matrices.end()) s.italic = std::fabs(it->second.c) > 0.0001f;
    if (auto it = r.code_bytes.find(name); it != r.code_bytes.end() && it->second >= 1) {
        s.code_bytes = std::min(it->second, kMaxCodeBytes);
    }
    if (auto it = r.codespaces.find(name); it != r.codespaces.end() && it->second && !it->second->empty()) {
        s.codespaces = it->second.get();
        // The widest codespace range raises code_bytes, each width clamped to [1, kMaxCodeBytes];
        // a map value of 1 with ranges of 1 and 2 bytes gives 2.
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

namespace content_walk {

// A page, or a stream walked on its own, starts from the given ctm, clipped to the media box when
// boxes are given, with everything else at its defaults.
CorGraphicsState start_state(const CorMatrix& ctm, const CorPageBoxes* page_boxes) {
    CorGraphicsState state;
    state.ctm = ctm;
    clip_to_media_box(state, page_boxes);
    return state;
}

// A Form entered by Do starts with its /Matrix on the drawer's ctm and its clip set to the media
// box narrowed by the drawer's clip. It takes the drawer's colours, spaces, render mode (held to
// 0..7), text state and font. The text matrices restart at identity, and fields not copied here
// keep their defaults.
CorGraphicsState form_start_state(const CorGraphicsState& drawer, const CorMatrix& form_matrix,
                                  const CorPageBoxes* page_boxes) {
    CorGraphicsState s;
    multiply_matrix(form_matrix, drawer.ctm, s.ctm);
    clip_to_media_box(s, page_boxes);
    if (drawer.has_clip) {
        s.clip = s.has_clip ? intersect(s.clip, drawer.clip) : drawer.clip;
        s.has_clip = true;
    }
    s.fill_color = drawer.fill_color;
    s.stroke_color = drawer.stroke_color;
    s.fill_space = drawer.fill_space;
    s.stroke_space = drawer.stroke_space;
    s.render_mode = std::clamp(drawer.render_mode, 0, 7);
    s.text = drawer.text;
    s.text.tm = CorMatrix{};
    s.text.tlm = CorMatrix{};
    s.font = drawer.font;
    return s;
}

// T* moves to the next line by (0, -leading), so with leading 12 the line moves down 12 units of
// text space.
void next_line(CorTextState& text) { set_text_line(text, 0, -text.leading); }

// The state always takes the shown name and size. The selection is rebuilt only when the looked-up
// name differs from the last one, so alternating between two fonts reselects each time.
void set_font(const CorFontChoice& choice, CorSelectedFont& selected, CorGraphicsState& state) {
    state.text.font_name = choice.shown_name;
    state.text.font_size = choice.size;
    if (!selected.known || selected.name != choice.name) {
        selected.selection = select_font(choice.fonts, choice.vertical, choice.name);
        selected.name = choice.name;
        selected.known = true;
    }
    state.font = selected.selection;
}

// cm puts the given matrix onto the ctm from the left, so it acts in the current user space; a cm
// without six numeric operands is ignored. BT resets both text matrices and the direction.
void execute_state_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorGraphicsState& s) {
    using Op = CorContentOp;
    switch (op) {
        case Op::concat: {
            float m[6];
            if (!number_operands(operands, m)) return;
            CorMatrix product;
            multiply_matrix(CorMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, s.ctm, product);
            s.ctm = product;
            return;
        }
        case Op::begin_text:
            s.text.tm = CorMatrix{};
            s.text.tlm = CorMatrix{};
            s.direction = 0;
            s.in_text_object = true;
            return;
        case Op::end_text:
            // Text shown after ET (or before any BT) is drawn all the same, with the text
            // matrices as they stand: pdftotext and mutool both draw it, and redaction removes it.
            s.in_text_object = false;
            return;
        default:
            return;
    }
}

// Paths are tracked only as their page-space bounds, the current point and the subpath start. An
// operator that lacks its numeric operands is dropped.
void execute_path_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorGraphicsState& s,
                           CorPathAccumulator& path) {
    using Op = CorContentOp;
    switch (op) {
        case Op::move_to: {
            float p[2];
            if (!number_operands(operands, p)) return;
            add_path_points(path, s.ctm, {{p[0], p[1]}}, true);
            return;
        }
        case Op::line_to: {
            float p[2];
            if (!number_operands(operands, p)) return;
            add_path_points(path, s.ctm, {{p[0], p[1]}}, false);
            return;
        }
        case Op::curve_to: {
            float v[6];
            if (!number_operands(operands, v)) return;
            // Control points widen the bounds too, so the box holds the whole curve, possibly with
            // room to spare.
            add_path_points(path, s.ctm, {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}}, false);
            return;
        }
        case Op::curve_to_v:
        case Op::curve_to_y: {
            float p[4];
            if (!number_operands(operands, p)) return;
            add_path_points(path, s.ctm, {{p[0], p[1]}, {p[2], p[3]}}, false);
            return;
        }
        case Op::close_path:
            // An h without a current point does nothing; otherwise the current point returns to
            // the subpath start.
            if (path.has_current_point) {
                extend_path_bounds(path, path.subpath_start);
                path.current_point = path.subpath_start;
            }
            return;
        case Op::rectangle: {
            float r[4];
            if (!number_operands(operands, r)) return;
            const float x = r[0], y = r[1], w = r[2], h = r[3];
            // All four corners go through the ctm, so a rotated rectangle is still bounded. For re
            // 10 20 30 40 the corners are (10,20), (40,20), (40,60) and (10,60), and the current
            // point ends at (10,20).
            add_path_points(path, s.ctm, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
            path.current_point = path.subpath_start;
            return;
        }
        case Op::clip:
            // W only marks the path; the clip changes at the painting operator that ends it.
            path.clip_pending = true;
            return;
        case Op::paint:
            end_path(path, s);
            return;
        default:
            return;
    }
}

// Each text-state operator stores its operand as given. A missing or non-numeric operand leaves
// the value unchanged, and number_operand turns a non-finite number into 0.
void execute_text_operator(CorContentOp op, std::span<const CorPdfValue> operands, CorTextState& text,
                           int32_t& render_mode) {
    using Op = CorContentOp;
    float value = 0;
    switch (op) {
        case Op::char_spacing:
            if (number_operand(operands, 0, value)) text.char_spacing = value;
            return;
        case Op::word_spacing:
            if (number_operand(operands, 0, value)) text.word_spacing = value;
            return;
        case Op::horizontal_scaling:
            if (number_operand(operands, 0, value)) text.horizontal_scaling = value;
            return;
        case Op::leading:
            if (number_operand(operands, 0, value)) text.leading = value;
            return;
        case Op::rise:
            if (number_operand(operands, 0, value)) text.rise = value;
            return;
        case Op::render_mode:
            if (const CorPdfValue* mode = typed_operand(operands, 0, kValueNumber)) {
                render_mode = render_mode_from_number(mode->number);
            }
            return;
        case Op::text_matrix: {
            float v[6];
            if (!number_operands(operands, v)) return;
            text.tm = CorMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
            text.tlm = text.tm;
            return;
        }
        case Op::text_move: {
            float t[2];
            if (!number_operands(operands, t)) return;
            set_text_line(text, t[0], t[1]);
            return;
        }
        case Op::text_move_leading: {
            float t[2];
            if (!number_operands(operands, t)) return;
            // TD also sets the leading to the negated vertical offset: TD 0 -14 gives leading 14,
            // so a later T* moves down 14.
            text.leading = -t[1];
            set_text_line(text, t[0], t[1]);
            return;
        }
        case Op::next_line:
            next_line(text);
            return;
        default:
            return;
    }
}

// Colour operators keep both the colour, packed as 0xRRGGBB, and the space it was set in, so that
// a later sc or scn reads its operands in that space.
void execute_color_operator(CorContentOp op, std::span<const CorPdfValue> operands,
                            const CorColorSpacesByName& spaces, CorGraphicsState& s) {
    using Op = CorContentOp;
    switch (op) {
        case Op::fill_space:
        case Op::stroke_space: {
            const CorPdfValue* name = typed_operand(operands, 0, kValueName);
            if (!name) return;
            CorColorSpaceDef& space = op == Op::fill_space ? s.fill_space : s.stroke_space;
            space = lookup_color_space(spaces, name->name, space);
            return;
        }
        case Op::fill_color:
        case Op::fill_color_n:
            color_to_rgb(s.fill_space, operands, s.fill_color);
            return;
        case Op::stroke_color:
        case Op::stroke_color_n:
            color_to_rgb(s.stroke_space, operands, s.stroke_color);
            return;
        case Op::fill_gray:
        case Op::stroke_gray: {
            float gray = 0;
            if (!number_operand(operands, 0, gray)) return;
            const uint32_t level = static_cast<uint32_t>(unit_to_byte(gray));
            const uint32_t colour = (level << 16) | (level << 8) | level;
            // g, rg and k replace the space as well as the colour, so a following sc reads its
            // operands in that device space.
            set_device_color(s, op == Op::fill_gray, colour, CorColorFamily::Gray, 1);
            return;
        }
        case Op::fill_rgb:
        case Op::stroke_rgb: {
            float rgb[3];
            if (!number_operands(operands, rgb)) return;
            set_device_color(s, op == Op::fill_rgb, pack_rgb(rgb[0], rgb[1], rgb[2]), CorColorFamily::Rgb, 3);
            return;
        }
        case Op::fill_cmyk:
        case Op::stroke_cmyk: {
            float cmyk[4];
            if (!number_operands(operands, cmyk)) return;
            set_device_color(s, op == Op::fill_cmyk, cmyk_to_rgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3]),
                             CorColorFamily::Cmyk, 4);
            return;
        }
        default:
            return;
    }
}

}  // namespace content_walk

}  // namespace CorExtract
