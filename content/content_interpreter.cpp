#include "content/content_interpreter.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "content/color_conversion.h"
#include "content/content_lexing.h"
#include "content/form_xobjects.h"
#include "content/graphics_state.h"
#include "content/text_strings.h"
#include "core/value_lexer.h"
#include "fonts/font_dictionary.h"

namespace CorExtract {
namespace {

// Enough for every ordinary operator, so that the stack of a typical Form run grows no further.
constexpr size_t kInitialOperandCapacity = 16;
// Array or string operands kept for reuse; an operator rarely takes more than one of either.
constexpr size_t kMaxSpareOperands = 4;

// The operators the interpreter acts on; every other keyword only empties the operand stack.
enum class Op {
    none,
    begin_image, begin_text, save, restore, concat,
    move_to, line_to, curve_to, curve_to_v, curve_to_y, close_path, rectangle, clip, paint,
    draw_object, begin_marked_props, begin_marked, mark_point_props, mark_point, end_marked, end_text,
    set_font, set_gstate, char_spacing, word_spacing, horizontal_scaling, leading, rise, render_mode,
    fill_space, stroke_space, fill_color, stroke_color, fill_gray, stroke_gray, fill_rgb, stroke_rgb,
    fill_cmyk, stroke_cmyk,
    text_matrix, text_move, text_move_leading, next_line, show, show_array, next_line_show, spacing_show,
};

constexpr uint32_t two_bytes(char first, char second) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(first)) << 8) | static_cast<uint8_t>(second);
}

Op operator_of(std::string_view k) {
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
                case 'S': case 's': case 'f': case 'F': case 'B': case 'b': case 'n': return Op::paint;
                case 'g': return Op::fill_gray;
                case 'G': return Op::stroke_gray;
                case 'k': return Op::fill_cmyk;
                case 'K': return Op::stroke_cmyk;
                case '\'': return Op::next_line_show;
                case '"': return Op::spacing_show;
                default: return Op::none;
            }
        case 2:
            // Two bytes as one number: a switch instead of a chain of comparisons.
            switch (two_bytes(k[0], k[1])) {
                case two_bytes('B', 'I'): return Op::begin_image;
                case two_bytes('B', 'T'): return Op::begin_text;
                case two_bytes('c', 'm'): return Op::concat;
                case two_bytes('r', 'e'): return Op::rectangle;
                case two_bytes('W', '*'): return Op::clip;
                case two_bytes('f', '*'): case two_bytes('B', '*'): case two_bytes('b', '*'): return Op::paint;
                case two_bytes('D', 'o'): return Op::draw_object;
                case two_bytes('D', 'P'): return Op::mark_point_props;
                case two_bytes('M', 'P'): return Op::mark_point;
                case two_bytes('E', 'T'): return Op::end_text;
                case two_bytes('T', 'f'): return Op::set_font;
                case two_bytes('T', 'c'): return Op::char_spacing;
                case two_bytes('T', 'w'): return Op::word_spacing;
                case two_bytes('T', 'z'): return Op::horizontal_scaling;
                case two_bytes('T', 'L'): return Op::leading;
                case two_bytes('T', 's'): return Op::rise;
                case two_bytes('T', 'r'): return Op::render_mode;
                case two_bytes('c', 's'): return Op::fill_space;
                case two_bytes('C', 'S'): return Op::stroke_space;
                case two_bytes('s', 'c'): return Op::fill_color;
                case two_bytes('S', 'C'): return Op::stroke_color;
                case two_bytes('r', 'g'): return Op::fill_rgb;
                case two_bytes('g', 's'): return Op::set_gstate;
                case two_bytes('R', 'G'): return Op::stroke_rgb;
                case two_bytes('T', 'm'): return Op::text_matrix;
                case two_bytes('T', 'd'): return Op::text_move;
                case two_bytes('T', 'D'): return Op::text_move_leading;
                case two_bytes('T', '*'): return Op::next_line;
                case two_bytes('T', 'j'): return Op::show;
                case two_bytes('T', 'J'): return Op::show_array;
                default: return Op::none;
            }
        case 3:
            if (k == "BDC") return Op::begin_marked_props;
            if (k == "BMC") return Op::begin_marked;
            if (k == "EMC") return Op::end_marked;
            if (k == "scn") return Op::fill_color;
            if (k == "SCN") return Op::stroke_color;
            return Op::none;
        default:
            return Op::none;
    }
}

// Paths are not kept: the bounding box of their points (in page space) is all that the clip
// needs.
struct CorPathAccumulator {
    CorRect bbox;
    bool has_points = false;
    CorPoint current_point;
    CorPoint subpath_start;
    bool has_current_point = false;
    bool clip_pending = false;
};

struct CorInterpreterRun {
    std::span<const uint8_t> content;
    size_t cursor = 0;
    CorTextAssembler& assembler;
    const CorContentResources& resources;
    int32_t depth = 0;
    const CorPageBoxes* page_boxes = nullptr;
    CorPageWork& work;
    // The run of the content that drew this Form, and the Form's object number (-1: the page).
    const CorInterpreterRun* drawer = nullptr;
    int32_t form_number = -1;

    CorGraphicsState state{};
    std::vector<CorGraphicsState> saved_states{};
    size_t unsaved_depth = 0;  // q operators beyond kMaxGraphicsStateDepth still open
    CorMarkedContentStack marked_content{};
    size_t unkept_marked_depth = 0;  // marked-content sequences beyond kMaxMarkedContentDepth still open
    // The operand stack is operands[0, operand_count); the slots past it keep their buffers for
    // the operands to come, so that reading an operand allocates and frees nothing once the
    // slots have grown.
    std::vector<CorPdfValue> operands{};
    size_t operand_count = 0;
    // Array and string operands of earlier operators, kept with their buffers: the next array
    // (a TJ's, with its strings) or string is read into one of them instead of being allocated
    // anew. At most kMaxSpareOperands of each are kept.
    std::vector<CorPdfValue> spare_arrays{};
    std::vector<CorPdfValue> spare_strings{};
    // The item being shown of a TJ array longer than the lexer keeps (see for_each_array_item).
    CorPdfValue array_item{};
    // The last font selected and what it set (see set_font).
    std::string selected_name{};
    bool has_selection = false;
    CorFontSelection selection{};
    CorPathAccumulator path{};
};

// Operand access from the top of the stack (0 = the last pushed).
const CorPdfValue* operand(const CorInterpreterRun& run, size_t from_top) {
    if (from_top >= run.operand_count) return nullptr;
    return &run.operands[run.operand_count - 1 - from_top];
}

std::span<const CorPdfValue> operand_stack(const CorInterpreterRun& run) {
    return {run.operands.data(), run.operand_count};
}

bool number_operand(const CorInterpreterRun& run, size_t from_top, float& out) {
    const CorPdfValue* value = operand(run, from_top);
    if (!value || value->kind != kValueNumber) return false;
    out = finite_or_zero(value->number);
    return true;
}

// The top `count` operands as numbers, in the order they were written.
template <size_t N>
bool number_operands(const CorInterpreterRun& run, float (&out)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (!number_operand(run, N - 1 - i, out[i])) return false;
    }
    return true;
}

const CorPdfValue* typed_operand(const CorInterpreterRun& run, size_t from_top, int32_t kind) {
    const CorPdfValue* value = operand(run, from_top);
    return (value && value->kind == kind) ? value : nullptr;
}

CorPoint transform(const CorMatrix& m, float x, float y) {
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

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

void add_path_points(CorInterpreterRun& run, std::initializer_list<CorPoint> user_points, bool starts_subpath) {
    CorPoint last{};
    bool first = true;
    for (CorPoint p : user_points) {
        const CorPoint page = transform(run.state.ctm, p.x, p.y);
        extend_path_bounds(run.path, page);
        if (first && starts_subpath) run.path.subpath_start = page;
        first = false;
        last = page;
    }
    run.path.current_point = last;
    run.path.has_current_point = true;
}

// Painting ends the path; a pending W or W* narrows the clip to the path's bounds.
void end_path(CorInterpreterRun& run) {
    CorPathAccumulator& path = run.path;
    if (path.clip_pending && path.has_points) {
        run.state.clip = run.state.has_clip ? intersect(run.state.clip, path.bbox) : path.bbox;
        run.state.has_clip = true;
    }
    path = CorPathAccumulator{};
}

void set_text_line(CorInterpreterRun& run, float tx, float ty) {
    CorTextState& text = run.state.text;
    const CorMatrix move{1, 0, 0, 1, tx, ty};
    CorMatrix line;
    multiply_matrix(move, text.tlm, line);
    text.tlm = line;
    text.tm = line;
}

void next_line(CorInterpreterRun& run) { set_text_line(run, 0, -run.state.text.leading); }

bool name_contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
        if (name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

CorFontSelection select_font(const CorFontMaps& r, const std::string& name) {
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
        const auto italic = widths.find(kItalicHintKey);
        if (italic && *italic > 0) s.italic = true;
    }
    return s;
}

// `name` finds the font in the resource maps; `shown_name` is what the characters carry (the
// Tf name, or the ExtGState name for a font that gs selects).
void set_font(CorInterpreterRun& run, const std::string& name, const std::string& shown_name, float size) {
    CorGraphicsState& s = run.state;
    s.text.font_name = shown_name;
    s.text.font_size = size;
    // Streams switch between a few fonts again and again; the last selection is reused while
    // the name stays the same (the resources do not change during a run).
    if (!run.has_selection || run.selected_name != name) {
        run.selection = select_font(run.resources.fonts, name);
        run.selected_name = name;
        run.has_selection = true;
    }
    s.font = run.selection;
}

void show_string(CorInterpreterRun& run, const std::vector<uint8_t>& bytes) {
    show_text_string(run.state, run.marked_content, run.assembler, bytes, run.work);
}

// Every item of the array is shown, however long it is: redaction rewrites each of them.
void show_array(CorInterpreterRun& run, const CorPdfValue& array) {
    for_each_array_item(array, run.array_item, [&run](const CorPdfValue& item, size_t) {
        if (!run.work.charge(1)) return;
        if (item.kind == kValueString) {
            show_string(run, item.string_bytes);
        } else if (item.kind == kValueNumber) {
            CorTextState& text = run.state.text;
            const double adjustment = std::isfinite(item.number) ? item.number : 0.0;
            const float tj = finite_or_zero(-adjustment * text.font_size * 0.001);
            const float tx = tj * text.horizontal_scaling / 100.0f;
            text.tm.e += tx * text.tm.a;
            text.tm.f += tx * text.tm.b;
        }
    });
}

void flush_active_actual_text(CorInterpreterRun& run) {
    if (CorMarkedContentEntry* active = find_active_actual_text(run.marked_content)) {
        flush_actual_text_entry(run.state, run.assembler, *active);
    }
}

void begin_marked_content(CorInterpreterRun& run, std::vector<int32_t> actual_text) {
    if (run.marked_content.size() >= kMaxMarkedContentDepth) {
        ++run.unkept_marked_depth;
        return;
    }
    run.marked_content.push_back(make_actual_text_entry(std::move(actual_text)));
}

void end_marked_content(CorInterpreterRun& run) {
    if (run.unkept_marked_depth > 0) {
        --run.unkept_marked_depth;
        return;
    }
    if (run.marked_content.empty()) return;
    CorMarkedContentEntry entry = std::move(run.marked_content.back());
    run.marked_content.pop_back();
    flush_actual_text_entry(run.state, run.assembler, entry);
}

void run_form(CorInterpreterRun& drawer, const CorFormXObject& form);

void draw_form(CorInterpreterRun& run, const std::string& name) {
    const auto& forms = run.resources.forms;
    if (!forms) return;
    auto it = forms->find(name);
    if (it == forms->end()) return;
    const CorFormXObject& form = it->second;
    if (!form.content || form.content->empty() || !form.resources) return;
    if (run.depth + 1 > kMaxFormDepth) return;
    // Readers draw nothing for a Form drawn again inside itself.
    for (const CorInterpreterRun* level = &run; level != nullptr; level = level->drawer) {
        if (form.object_number >= 0 && level->form_number == form.object_number) return;
    }
    // Scanning the Form's bytes is paid for up front, so that a Form drawn many times costs the
    // page its size every time.
    const int64_t scan_cost = kFormRunWork + static_cast<int64_t>(form.content->size()) / kFormBytesPerWorkUnit;
    if (!run.work.charge(scan_cost)) return;
    run_form(run, form);
}

void execute(CorInterpreterRun& run, Op op) {
    CorGraphicsState& s = run.state;
    float v[6];
    switch (op) {
        case Op::none:
        case Op::mark_point:
            return;
        case Op::begin_image:
            skip_inline_image(run.content, run.cursor, &run.resources.color_spaces);
            return;
        case Op::begin_text:
            s.text.tm = CorMatrix{};
            s.text.tlm = CorMatrix{};
            s.direction = 0;
            mark_text_object(run.assembler);
            return;
        case Op::save:
            if (run.saved_states.size() < kMaxGraphicsStateDepth) {
                run.saved_states.push_back(s);
            } else {
                ++run.unsaved_depth;
            }
            return;
        case Op::restore:
            if (run.unsaved_depth > 0) {
                --run.unsaved_depth;
            } else if (!run.saved_states.empty()) {
                s = std::move(run.saved_states.back());
                run.saved_states.pop_back();
            }
            return;
        case Op::concat: {
            float m[6];
            if (!number_operands(run, m)) return;
            CorMatrix product;
            multiply_matrix(CorMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}, s.ctm, product);
            s.ctm = product;
            return;
        }
        case Op::move_to: {
            float p[2];
            if (!number_operands(run, p)) return;
            add_path_points(run, {{p[0], p[1]}}, true);
            return;
        }
        case Op::line_to: {
            float p[2];
            if (!number_operands(run, p)) return;
            add_path_points(run, {{p[0], p[1]}}, false);
            return;
        }
        case Op::curve_to:
            if (!number_operands(run, v)) return;
            add_path_points(run, {{v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}}, false);
            return;
        case Op::curve_to_v:
        case Op::curve_to_y: {
            float p[4];
            if (!number_operands(run, p)) return;
            add_path_points(run, {{p[0], p[1]}, {p[2], p[3]}}, false);
            return;
        }
        case Op::close_path:
            if (run.path.has_current_point) {
                extend_path_bounds(run.path, run.path.subpath_start);
                run.path.current_point = run.path.subpath_start;
            }
            return;
        case Op::rectangle: {
            float r[4];
            if (!number_operands(run, r)) return;
            const float x = r[0], y = r[1], w = r[2], h = r[3];
            add_path_points(run, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true);
            run.path.current_point = run.path.subpath_start;
            return;
        }
        case Op::clip:
            run.path.clip_pending = true;
            return;
        case Op::paint:
            end_path(run);
            return;
        case Op::draw_object:
            if (const CorPdfValue* name = typed_operand(run, 0, kValueName)) draw_form(run, name->name);
            return;
        case Op::begin_marked_props:
            flush_active_actual_text(run);
            begin_marked_content(run, actual_text_from_operands(operand_stack(run)));
            return;
        case Op::begin_marked:
            begin_marked_content(run, {});
            return;
        case Op::mark_point_props: {
            flush_active_actual_text(run);
            std::vector<int32_t> text = actual_text_from_operands(operand_stack(run));
            emit_codepoint_run(s, run.assembler, text);
            return;
        }
        case Op::end_marked:
            end_marked_content(run);
            return;
        case Op::end_text:
            // Text shown after ET (or before any BT) is drawn all the same, with the text
            // matrices as they stand: pdftotext and mutool both draw it, and redaction removes it.
            return;
        case Op::set_font: {
            const CorPdfValue* name = typed_operand(run, 1, kValueName);
            float size = 0;
            if (!name || !number_operand(run, 0, size)) return;
            set_font(run, name->name, name->name, size);
            return;
        }
        case Op::set_gstate: {
            // A graphics state parameter dictionary with /Font [font size] selects a font as Tf does.
            const CorPdfValue* name = typed_operand(run, 0, kValueName);
            if (!name) return;
            const auto found = run.resources.gstate_fonts.find(name->name);
            if (found == run.resources.gstate_fonts.end()) return;
            set_font(run, found->second.font_key, name->name, finite_or_zero(found->second.size));
            return;
        }
        case Op::char_spacing:
            if (number_operand(run, 0, v[0])) s.text.char_spacing = v[0];
            return;
        case Op::word_spacing:
            if (number_operand(run, 0, v[0])) s.text.word_spacing = v[0];
            return;
        case Op::horizontal_scaling:
            if (number_operand(run, 0, v[0])) s.text.horizontal_scaling = v[0];
            return;
        case Op::leading:
            if (number_operand(run, 0, v[0])) s.text.leading = v[0];
            return;
        case Op::rise:
            if (number_operand(run, 0, v[0])) s.text.rise = v[0];
            return;
        case Op::render_mode:
            if (const CorPdfValue* mode = typed_operand(run, 0, kValueNumber)) {
                s.render_mode = render_mode_from_number(mode->number);
            }
            return;
        case Op::fill_space:
        case Op::stroke_space: {
            const CorPdfValue* name = typed_operand(run, 0, kValueName);
            if (!name) return;
            CorColorSpaceDef& space = op == Op::fill_space ? s.fill_space : s.stroke_space;
            space = lookup_color_space(run.resources.color_spaces, name->name, space);
            return;
        }
        case Op::fill_color:
            color_to_rgb(s.fill_space, operand_stack(run), s.fill_color);
            return;
        case Op::stroke_color:
            color_to_rgb(s.stroke_space, operand_stack(run), s.stroke_color);
            return;
        case Op::fill_gray:
        case Op::stroke_gray: {
            if (!number_operand(run, 0, v[0])) return;
            const uint32_t level = static_cast<uint32_t>(unit_to_byte(v[0]));
            const uint32_t colour = (level << 16) | (level << 8) | level;
            if (op == Op::fill_gray) {
                s.fill_color = colour;
                s.fill_space = make_color_space(CorColorFamily::Gray, 1);
            } else {
                s.stroke_color = colour;
                s.stroke_space = make_color_space(CorColorFamily::Gray, 1);
            }
            return;
        }
        case Op::fill_rgb:
        case Op::stroke_rgb: {
            float rgb[3];
            if (!number_operands(run, rgb)) return;
            const uint32_t colour = pack_rgb(rgb[0], rgb[1], rgb[2]);
            if (op == Op::fill_rgb) {
                s.fill_color = colour;
                s.fill_space = make_color_space(CorColorFamily::Rgb, 3);
            } else {
                s.stroke_color = colour;
                s.stroke_space = make_color_space(CorColorFamily::Rgb, 3);
            }
            return;
        }
        case Op::fill_cmyk:
        case Op::stroke_cmyk: {
            float cmyk[4];
            if (!number_operands(run, cmyk)) return;
            const uint32_t colour = cmyk_to_rgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
            if (op == Op::fill_cmyk) {
                s.fill_color = colour;
                s.fill_space = make_color_space(CorColorFamily::Cmyk, 4);
            } else {
                s.stroke_color = colour;
                s.stroke_space = make_color_space(CorColorFamily::Cmyk, 4);
            }
            return;
        }
        case Op::text_matrix:
            if (!number_operands(run, v)) return;
            s.text.tm = CorMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
            s.text.tlm = s.text.tm;
            return;
        case Op::text_move: {
            float t[2];
            if (!number_operands(run, t)) return;
            set_text_line(run, t[0], t[1]);
            return;
        }
        case Op::text_move_leading: {
            float t[2];
            if (!number_operands(run, t)) return;
            s.text.leading = -t[1];
            set_text_line(run, t[0], t[1]);
            return;
        }
        case Op::next_line:
            next_line(run);
            return;
        case Op::show:
            if (const CorPdfValue* text = typed_operand(run, 0, kValueString)) show_string(run, text->string_bytes);
            return;
        case Op::show_array:
            if (const CorPdfValue* array = typed_operand(run, 0, kValueArray)) show_array(run, *array);
            return;
        case Op::next_line_show:
            next_line(run);
            if (const CorPdfValue* text = typed_operand(run, 0, kValueString)) show_string(run, text->string_bytes);
            return;
        case Op::spacing_show: {
            float word = 0, character = 0;
            if (!number_operand(run, 2, word) || !number_operand(run, 1, character)) return;
            s.text.word_spacing = word;
            s.text.char_spacing = character;
            next_line(run);
            if (const CorPdfValue* text = typed_operand(run, 0, kValueString)) show_string(run, text->string_bytes);
            return;
        }
    }
}

// A stream that piles up operands without operators keeps only the newest ones; dropping half
// at a time keeps the cost per operand constant. The dropped slots go to the end, for reuse.
void make_room_for_operand(CorInterpreterRun& run) {
    if (run.operand_count < kMaxOperandCount) return;
    constexpr auto kDropped = static_cast<std::ptrdiff_t>(kMaxOperandCount / 2);
    std::rotate(run.operands.begin(), run.operands.begin() + kDropped,
                run.operands.begin() + static_cast<std::ptrdiff_t>(run.operand_count));
    run.operand_count -= kMaxOperandCount / 2;
}

// The slot for the operand that starts at `cursor`: for an array or a string, a kept one of its
// kind where there is one.
CorPdfValue& push_operand_slot(CorInterpreterRun& run, std::span<const uint8_t> bytes, size_t cursor) {
    make_room_for_operand(run);
    if (run.operand_count == run.operands.size()) run.operands.emplace_back();
    CorPdfValue& slot = run.operands[run.operand_count++];
    const uint8_t first = bytes[cursor];
    const bool dictionary = first == '<' && cursor + 1 < bytes.size() && bytes[cursor + 1] == '<';
    std::vector<CorPdfValue>* spare = nullptr;
    if (first == '[') {
        spare = &run.spare_arrays;
    } else if (first == '(' || (first == '<' && !dictionary)) {
        spare = &run.spare_strings;
    }
    if (spare && !spare->empty() && slot.kind != spare->back().kind) {
        std::swap(slot, spare->back());
        spare->pop_back();
    }
    return slot;
}

// Empties the stack after an operator, keeping its array and string operands for reuse.
void clear_operands(CorInterpreterRun& run) {
    for (size_t i = 0; i < run.operand_count; ++i) {
        CorPdfValue& value = run.operands[i];
        std::vector<CorPdfValue>* spare = nullptr;
        if (value.kind == kValueArray) {
            spare = &run.spare_arrays;
        } else if (value.kind == kValueString) {
            spare = &run.spare_strings;
        }
        if (spare && spare->size() < kMaxSpareOperands) {
            spare->emplace_back();
            std::swap(spare->back(), value);
        }
    }
    run.operand_count = 0;
}

void run_tokens(CorInterpreterRun& run) {
    const std::span<const uint8_t> bytes = run.content;
    size_t& cursor = run.cursor;
    auto slot = [&run, bytes](size_t start) -> CorPdfValue& { return push_operand_slot(run, bytes, start); };
    while (!run.work.exhausted()) {
        const CorContentToken token = next_content_token(bytes, cursor, slot);
        switch (token.kind) {
            case CorContentTokenKind::end:
                return;
            case CorContentTokenKind::operand:
            case CorContentTokenKind::stray:
                continue;
            case CorContentTokenKind::unreadable:
                --run.operand_count;
                continue;
            case CorContentTokenKind::keyword:
                break;
        }
        if (!run.work.charge(1)) return;
        execute(run, operator_of(content_token_text(bytes, token)));
        clear_operands(run);
    }
}

// A page's run, and every Form's, starts clipped to the media box when there are page boxes.
void start_at_media_box(CorInterpreterRun& run) {
    if (!run.page_boxes) return;
    const auto& box = run.page_boxes->media_box;
    run.state.clip = {box[0], box[1], box[2], box[3]};
    run.state.has_clip = true;
}

void run_stream(CorInterpreterRun& run) {
    run.operands.reserve(kInitialOperandCapacity);
    run.spare_arrays.reserve(kMaxSpareOperands);
    run.spare_strings.reserve(kMaxSpareOperands);

    run_tokens(run);

    // ActualText of sequences the stream never closed still belongs to the page; once the
    // page's work is used up nothing more is added.
    if (run.work.exhausted()) return;
    while (!run.marked_content.empty()) {
        CorMarkedContentEntry entry = std::move(run.marked_content.back());
        run.marked_content.pop_back();
        flush_actual_text_entry(run.state, run.assembler, entry);
    }
}

// A Form runs one level below the run that draws it, with its own resources, in the state of
// its Do: the drawer's clip, colours, colour spaces and render mode hold in it, and so does its
// text state (font, Tc, Tw, Tz, TL, Ts) until the Form sets its own, as every reader draws it;
// the text matrices start anew.
void run_form(CorInterpreterRun& drawer, const CorFormXObject& form) {
    CorInterpreterRun run{.content = *form.content, .assembler = drawer.assembler, .resources = *form.resources,
                          .depth = drawer.depth + 1, .page_boxes = drawer.page_boxes, .work = drawer.work,
                          .drawer = &drawer, .form_number = form.object_number};
    if (run.work.exhausted()) return;
    const CorGraphicsState& d = drawer.state;
    CorGraphicsState& s = run.state;
    multiply_matrix(form.matrix, d.ctm, s.ctm);
    start_at_media_box(run);
    if (d.has_clip) {
        s.clip = s.has_clip ? intersect(s.clip, d.clip) : d.clip;
        s.has_clip = true;
    }
    s.fill_color = d.fill_color;
    s.stroke_color = d.stroke_color;
    s.fill_space = d.fill_space;
    s.stroke_space = d.stroke_space;
    s.render_mode = std::clamp(d.render_mode, 0, 7);
    s.text = d.text;
    s.text.tm = CorMatrix{};
    s.text.tlm = CorMatrix{};
    s.font = d.font;
    run_stream(run);
}

}  // namespace

void interpret_content(std::span<const uint8_t> content, CorTextAssembler& assembler,
                       const CorContentResources& resources, const CorPageBoxes* page_boxes, CorPageWork* work) {
    CorPageWork own_work;
    CorInterpreterRun run{.content = content, .assembler = assembler, .resources = resources, .depth = 0,
                          .page_boxes = page_boxes, .work = work ? *work : own_work};
    if (run.work.exhausted()) return;
    start_at_media_box(run);
    run_stream(run);
}

}  // namespace CorExtract
