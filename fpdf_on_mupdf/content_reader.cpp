/*
 * Reads a page's content through a MuPDF pdf_processor whose callbacks track the graphics and text
 * state, in one of two modes. In collect mode each painted path, text-showing operator, image,
 * shading and Form XObject becomes a CorPdfiumPageObject, numbered in content order and filled
 * with colours, line style, matrix and bounds taken from the tracked state. In rewrite mode the
 * same walk numbers the same objects and passes every operator on to a buffer processor (`chain`),
 * except where the edit at that number removes, transforms or renames the object. Path operators
 * are held back until the painting operator decides how they are written, and text line moves are
 * written as absolute matrices while a removed or redrawn string leaves the written line matrix
 * off. read_content_objects and rewrite_content set up a Reader and hand it to run_reader.
 */
#include "fpdf_on_mupdf/content_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "fpdf_on_mupdf/mupdf_guard.h"

namespace CorPdfium {
namespace {

// Saved graphics states kept on the stack; deeper nesting is still counted (so q and Q pair up)
// but states past this depth are not stored.
constexpr int kMaxSaveDepth = 1024;
// Entries of a dash array that are kept.
constexpr size_t kMaxDashCount = 1024;
// Path operators held back while a path is built (they may have to be redrawn through a
// transform); longer paths are passed on as they come.
constexpr size_t kMaxBufferedPathOps = 65536;

// A colour space reference that follows C++ copies (saved graphics states copy it).
struct KeptColorspace {
    // The context the reference was taken with; it is used again to drop the reference, and a copy
    // takes the other's context along with its reference.
    fz_context* ctx = nullptr;
    fz_colorspace* cs = nullptr;

    // Holds no colour space; release and the destructor then do nothing.
    KeptColorspace() = default;
    // Takes a reference of its own on `space`, which the destructor drops.
    KeptColorspace(fz_context* context, fz_colorspace* space) : ctx(context), cs(fz_keep_colorspace(context, space)) {}
    KeptColorspace(const KeptColorspace& other) : ctx(other.ctx), cs(fz_keep_colorspace(other.ctx, other.cs)) {}
    // The new reference is kept before the old one is dropped, so assigning a value that holds the
    // same colour space never lets its count reach zero in between.
    KeptColorspace& operator=(const KeptColorspace& other) {
        if (this != &other) {
            fz_colorspace* kept = fz_keep_colorspace(other.ctx, other.cs);
            release();
            ctx = other.ctx;
            cs = kept;
        }
        return *this;
    }
    ~KeptColorspace() { release(); }
    // Drops the reference once and clears `cs`, so a later release or the destructor finds null
    // and does nothing.
    void release() {
        if (cs != nullptr) fz_drop_colorspace(ctx, cs);
        cs = nullptr;
    }
};

// The same reference rules as KeptColorspace, for a font: a GraphicsState copied onto the save
// stack by q keeps its font alive until the matching Q.
struct KeptFont {
    fz_context* ctx = nullptr;
    pdf_font_desc* font = nullptr;

    KeptFont() = default;
    KeptFont(fz_context* context, pdf_font_desc* desc) : ctx(context), font(pdf_keep_font(context, desc)) {}
    KeptFont(const KeptFont& other) : ctx(other.ctx), font(pdf_keep_font(other.ctx, other.font)) {}
    // Keeps before it releases, as in KeptColorspace, so self-sharing assignments do not drop the
    // font.
    KeptFont& operator=(const KeptFont& other) {
        if (this != &other) {
            pdf_font_desc* kept = pdf_keep_font(other.ctx, other.font);
            release();
            ctx = other.ctx;
            font = kept;
        }
        return *this;
    }
    ~KeptFont() { release(); }
    void release() {
        if (font != nullptr) pdf_drop_font(ctx, font);
        font = nullptr;
    }
};

// One of the two colours (fill or stroke): the space the next sc/SC values are read in, and their
// RGB result as 0 to 255 channels.
struct ColourState {
    KeptColorspace space;   // null for a pattern without a base space
    bool known = true;      // false while the colour is a pattern or a shading
    // Written by convert_to_rgb through to_channel; page objects copy it together with `known`,
    // which says whether it holds a colour at all.
    unsigned rgb[3] = {0, 0, 0};
};

// The part of the PDF graphics state the reader needs, text state included, because q saves all of
// it: op_q copies the whole struct onto `saved` and op_Q moves it back.
struct GraphicsState {
    // Maps the current user space to the page's default space; op_cm applies each new matrix
    // before the old one.
    fz_matrix ctm = fz_identity;
    ColourState fill;
    ColourState stroke;
    float fill_alpha = 1;
    float stroke_alpha = 1;
    float line_width = 1;
    int line_cap = 0;
    int line_join = 0;
    float dash_phase = 0;
    std::vector<float> dashes;
    float char_space = 0;
    float word_space = 0;
    float scale = 1;  // horizontal scaling, 1 = 100%
    float leading = 0;
    float font_size = 0;
    float rise = 0;
    KeptFont font;
    // Only ever narrowed: each clipping path intersects it with that path's box mapped through the
    // CTM, and Q restores the saved one.
    fz_rect clip = fz_infinite_rect;  // bounds of the clipping path, user space
};

// One held-back path operator: m l c v y h re, or W / W* ('W', 'w').
struct PathOp {
    // The letter the operator is replayed with: 'r' stands for re, 'W' for W and 'w' for W*.
    char op = 0;
    // Room for c's six operands; operators with fewer leave the rest zero.
    float args[6] = {0, 0, 0, 0, 0, 0};
};

// collect builds page objects into `result`; rewrite writes the content again through `chain`.
enum class ReaderMode { collect, rewrite };
enum class ShowKind { tj, tj_array, quote, double_quote };

// A text-showing operator as read: its kind and operands (the string, or the TJ array; the
// word and character spacing " sets).
struct TextShowOperator {
    // Chooses which operands below are read when the operator is written again.
    ShowKind kind;
    // The string of Tj, ' and " (null for TJ), with its byte length below.
    char* str;
    size_t len;
    // The TJ array; null for the other kinds.
    pdf_obj* array;
    // The two spacings " sets before it shows its string; zero for the other kinds.
    float word_space;
    float char_space;
};
// One value per path-painting operator, so paint_path and call_paint share one dispatch.
enum class PaintOp { S, s, F, f, fstar, B, Bstar, b, bstar, n };

// All state of one pass over the content; a ReaderProcessor points at it so every callback reaches
// it through reader_of.
struct Reader {
    ReaderMode mode = ReaderMode::collect;
    fz_context* ctx = nullptr;
    const CorDocumentRef* document = nullptr;
    // Stamped on collected objects as source_page; the generation code uses only objects whose
    // stamp matches the page's serial.
    uint64_t page_serial = 0;
    // Given as the extent of a shading that has no bound of its own and no clip.
    fz_rect page_box = fz_unit_rect;

    // Collected objects are appended here in content order; the caller owns it.
    CorContentObjects* result = nullptr;               // collect
    // Indexed by the object number begin_object hands out; both modes call begin_object under the
    // same conditions, so numbers read in collect mode match those met in rewrite mode.
    const std::vector<CorObjectEdit>* edits = nullptr;  // rewrite
    pdf_processor* chain = nullptr;                     // rewrite: writes the operators
    fz_buffer* out = nullptr;                           // rewrite: what the chain writes into

    GraphicsState gs;
    // Holds at most kMaxSaveDepth states while `depth` counts every q still open; a Q restores
    // only when depth equals saved.size(), that is when its own q was stored.
    std::vector<GraphicsState> saved;
    int depth = 0;

    std::vector<CorPdfiumPathPoint> path;  // the path being built
    // Path construction operators in the current path, W and W* not counted; zero means the path
    // paints no object.
    size_t path_ops = 0;
    // Stops growing at kMaxStoredPathPoints; further points are dropped while path_ops still
    // counts their operators.
    size_t stored_points = 0;
    fz_point subpath_start{0, 0};
    fz_point current{0, 0};
    // False until m or re; l, c, v or y without it starts a subpath at its first point.
    bool has_current = false;
    // W or W* was seen, so the painting operator that ends the path also clips.
    bool clip_pending = false;
    std::vector<PathOp> pending;  // rewrite: held-back path operators
    // Once set, the path can no longer be redrawn through a transform, because part of it is
    // already written as read.
    bool pending_flushed = false;  // part of the current path was already passed on

    bool in_text = false;
    // BT resets both; line moves (Td, TD, T*, ', ") move tlm and copy it to tm, while glyph
    // advances move only tm.
    fz_matrix tm = fz_identity;
    fz_matrix tlm = fz_identity;
    // Rewrite: the written line matrix differs from the true one (a removed text object was
    // replaced by an absolute text matrix), so relative line moves are written as absolute.
    bool line_matrix_dirty = false;
    // True between op_gs_begin and op_gs_end, while MuPDF reports the dictionary's entries one by
    // one; forward writes none of them, since the gs operator already names the dictionary.
    bool in_extgstate = false;

    // The next object number; it keeps counting past kMaxPageObjects so result.object_count
    // reports every object read.
    int object_counter = 0;
    // Set by any error; run_callback then skips every later callback and run_reader reports false.
    bool failed = false;
};

// pdf_new_processor is asked for sizeof(ReaderProcessor), and `base` comes first, so a callback's
// pdf_processor* can be cast back to reach `reader`.
struct ReaderProcessor {
    pdf_processor base;
    Reader* reader;
};

Reader& reader_of(pdf_processor* proc) { return *reinterpret_cast<ReaderProcessor*>(proc)->reader; }

// Every callback runs its body here: nothing may escape into MuPDF's C frames.
template <class Body>
void run_callback(pdf_processor* proc, Body&& body) {
    // After a failure the rest of the content is ignored rather than half written.
    Reader& r = reader_of(proc);
    if (r.failed) return;
    // A C++ exception (a vector growing, for example) becomes `failed` instead of unwinding
    // through MuPDF's frames.
    try {
        body(r);
    } catch (...) {
        r.failed = true;
    }
}

// Exact float comparison; it decides whether the written line matrix still equals the true one.
bool same_matrix(fz_matrix a, fz_matrix b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Rejects NaN, infinite and inverted boxes, so such a box never widens a union.
bool valid_rect(fz_rect r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) && r.x0 <= r.x1 &&
           r.y0 <= r.y1;
}

// The first valid box becomes the bounds and later ones widen it: {0,0,1,1} then {2,-1,3,0} gives
// {0,-1,3,1}.
void include_rect(fz_rect& bounds, bool& has_bounds, fz_rect r) {
    if (!valid_rect(r)) return;
    if (!has_bounds) {
        bounds = r;
        has_bounds = true;
        return;
    }
    bounds.x0 = std::min(bounds.x0, r.x0);
    bounds.y0 = std::min(bounds.y0, r.y0);
    bounds.x1 = std::max(bounds.x1, r.x1);
    bounds.y1 = std::max(bounds.y1, r.y1);
}

// The !(value > 0) test also sends NaN to 0; values of 1 and above give 255; between, the value is
// rounded: 0.5 gives lround(127.5) = 128.
unsigned to_channel(float value) {
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return static_cast<unsigned>(std::lround(value * 255.0f));
}

// ---- rewrite output ----

void emit_raw(Reader& r, const char* text) {
    // Writes straight into `out`, the buffer `chain` also writes into, for operators the rewrite
    // composes itself.
    if (!mupdf_guard(r.ctx, [&] { fz_append_string(r.ctx, r.out, text); })) r.failed = true;
}

// Six numbers then `op`; with " cm\n" a translation by (10, 20) is written "1 0 0 1 10 20 cm".
void emit_matrix_op(Reader& r, fz_matrix m, const char* op) {
    if (!mupdf_guard(r.ctx, [&] {
            append_content_matrix(r.ctx, r.out, m);
            fz_append_string(r.ctx, r.out, op);
        }))
        r.failed = true;
}

// Sends one held-back operator to the chain with its saved operands; 'r' replays as re.
void replay_path_op(Reader& r, const PathOp& op) {
    pdf_processor* c = r.chain;
    const float* a = op.args;
    switch (op.op) {
        case 'm': c->op_m(r.ctx, c, a[0], a[1]); break;
        case 'l': c->op_l(r.ctx, c, a[0], a[1]); break;
        case 'c': c->op_c(r.ctx, c, a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 'v': c->op_v(r.ctx, c, a[0], a[1], a[2], a[3]); break;
        case 'y': c->op_y(r.ctx, c, a[0], a[1], a[2], a[3]); break;
        case 'h': c->op_h(r.ctx, c); break;
        case 'r': c->op_re(r.ctx, c, a[0], a[1], a[2], a[3]); break;
        case 'W': c->op_W(r.ctx, c); break;
        case 'w': c->op_Wstar(r.ctx, c); break;
        default: break;
    }
}

// Passes held-back path operators on; `with_clip` false leaves out W and W*.
void replay_pending(Reader& r, bool with_clip) {
    // The whole replay runs in one guard: a MuPDF error stops it and marks the pass failed.
    if (r.pending.empty()) return;
    const bool ok = mupdf_guard(r.ctx, [&] {
        for (const PathOp& op : r.pending) {
            if (!with_clip && (op.op == 'W' || op.op == 'w')) continue;
            replay_path_op(r, op);
        }
    });
    if (!ok) r.failed = true;
}

// Collect mode holds nothing back; after a flush `pending_flushed` records that the path is partly
// written as read.
void flush_pending(Reader& r) {
    if (r.mode != ReaderMode::rewrite || r.pending.empty()) return;
    replay_pending(r, true);
    r.pending.clear();
    r.pending_flushed = true;
}

// Passes an operator on unchanged (rewrite mode). Operators that MuPDF derives from an
// ExtGState dictionary are not passed on: the gs operator itself is.
template <class Call>
void forward(Reader& r, Call&& call) {
    // Held path operators go out first, so an operator that is not part of the path keeps its
    // place after them.
    if (r.mode != ReaderMode::rewrite || r.in_extgstate) return;
    flush_pending(r);
    if (!mupdf_guard(r.ctx, call)) r.failed = true;
}

// Calls the chain's callback only when the chain sets one; __VA_OPT__ drops the comma for
// operators with no operands.
#define FORWARD(r, op, ...)                                                                  \
    forward(r, [&] {                                                                          \
        if ((r).chain->op != nullptr) (r).chain->op((r).ctx, (r).chain __VA_OPT__(, ) __VA_ARGS__); \
    })

// Null means "write as read": collect mode, an index with no edit (-1 for a path that made no
// object, or a number past the edit list), or an edit that changes nothing.
const CorObjectEdit* edit_for(const Reader& r, int index) {
    if (r.mode != ReaderMode::rewrite || index < 0 || static_cast<size_t>(index) >= r.edits->size()) return nullptr;
    const CorObjectEdit& edit = (*r.edits)[static_cast<size_t>(index)];
    if (!edit.removed && !edit.transformed && edit.image_name.empty()) return nullptr;
    return &edit;
}

// The cm operand that redraws an object of the current state through `transform` applied after
// its matrix: CTM x T x CTM^-1. A singular CTM draws nothing anyway.
fz_matrix conjugated_transform(const Reader& r, fz_matrix transform) {
    // Example: CTM scales by 2 and the transform moves by (10, 0); the result is CTM x T x CTM^-1
    // = a move by (5, 0), so a user-space point x lands at 2(x + 5) = 2x + 10, the original device
    // position moved by 10.
    fz_matrix inverse;
    // With no inverse nothing is redrawn out of place: the identity leaves the object where it is.
    if (fz_try_invert_matrix(&inverse, r.gs.ctm) != 0) return fz_identity;  // 1 means singular
    return fz_concat(fz_concat(r.gs.ctm, transform), inverse);
}

// ---- objects ----

// Starts the object with the next index; in collect mode (below the cap) returns the stored
// object, filled with the current graphics state.
CorPdfiumPageObject* begin_object(Reader& r, int type, int& index) {
    // The number is taken in both modes and past the cap, keeping numbering identical between
    // collect and rewrite.
    index = r.object_counter++;
    // Rewrite mode and objects past kMaxPageObjects get a number but no stored object.
    if (r.mode != ReaderMode::collect || index >= kMaxPageObjects) return nullptr;
    auto object = std::make_unique<CorPdfiumPageObject>();
    object->type = type;
    object->document = *r.document;
    object->source_index = index;
    object->source_page = r.page_serial;
    const GraphicsState& gs = r.gs;
    object->fill_known = gs.fill.known;
    object->stroke_known = gs.stroke.known;
    for (int i = 0; i < 3; ++i) {
        object->fill[i] = gs.fill.rgb[i];
        object->stroke[i] = gs.stroke.rgb[i];
    }
    // Alpha from ca and CA becomes the fourth channel: 0.5 gives 128.
    object->fill[3] = to_channel(gs.fill_alpha);
    object->stroke[3] = to_channel(gs.stroke_alpha);
    object->line_width = gs.line_width;
    object->line_cap = gs.line_cap;
    object->line_join = gs.line_join;
    object->dash_phase = gs.dash_phase;
    object->dashes = gs.dashes;
    // The CTM for now; text and Form objects replace it with their own matrix.
    object->matrix = gs.ctm;
    CorPdfiumPageObject* stored = object.get();
    // The vector takes ownership; the returned pointer stays valid because the object itself does
    // not move when the vector grows.
    r.result->objects.push_back(std::move(object));
    return stored;
}

// ---- colour ----

bool convert_to_rgb(fz_context* ctx, fz_colorspace* cs, int n, const float* values, unsigned rgb[3]) {
    // Values past the space's component count are ignored and missing ones read as zero; false
    // leaves the colour unknown.
    if (cs == nullptr) return false;
    const int space_n = fz_colorspace_n(ctx, cs);
    // Keeps the fixed-size `source` array in range.
    if (space_n < 1 || space_n > FZ_MAX_COLORS) return false;
    float source[FZ_MAX_COLORS] = {};
    for (int i = 0; i < std::min(n, space_n); ++i) source[i] = values[i];
    const enum fz_colorspace_type type = fz_colorspace_type(ctx, cs);
    float converted[3] = {0, 0, 0};
    // Gray copies its one value to all three channels; RGB passes as is; any other type goes
    // through MuPDF's conversion, and an error there makes the colour unknown.
    if (type == FZ_COLORSPACE_GRAY) {
        converted[0] = converted[1] = converted[2] = source[0];
    } else if (type == FZ_COLORSPACE_RGB) {
        std::memcpy(converted, source, sizeof converted);
    } else if (!mupdf_guard(ctx, [&] {
                   fz_convert_color(ctx, cs, source, fz_device_rgb(ctx), converted, nullptr, fz_default_color_params);
               })) {
        return false;
    }
    for (int i = 0; i < 3; ++i) rgb[i] = to_channel(converted[i]);
    return true;
}

void set_colour_values(Reader& r, ColourState& colour, int n, const float* values) {
    // No colour space (a pattern without a base space) or a failed conversion makes the colour
    // unknown.
    colour.known = convert_to_rgb(r.ctx, colour.space.cs, n, values, colour.rgb);
}

// Selecting a colour space also selects its initial colour.
void set_colour_space(Reader& r, ColourState& colour, const char* name, fz_colorspace* cs) {
    // The space is replaced before the early return, so a later sc reads values in the new space
    // even for patterns.
    colour.space = KeptColorspace(r.ctx, cs);
    if (cs == nullptr || (name != nullptr && std::strcmp(name, "Pattern") == 0)) {
        colour.known = false;
        return;
    }
    float initial[FZ_MAX_COLORS] = {};
    const int n = fz_colorspace_n(r.ctx, cs);
    const enum fz_colorspace_type type = fz_colorspace_type(r.ctx, cs);
    // Initial colours: DeviceCMYK-type spaces start at 0 0 0 1 (black), Separation at full tint 1,
    // every other space at all zeros.
    if (type == FZ_COLORSPACE_CMYK && n == 4) initial[3] = 1;
    if (type == FZ_COLORSPACE_SEPARATION)
        for (int i = 0; i < std::min<int>(n, FZ_MAX_COLORS); ++i) initial[i] = 1;
    set_colour_values(r, colour, n, initial);
}

// g, rg and k switch the space as well as the colour, so later sc values are read in that device
// space.
void set_device_colour(Reader& r, ColourState& colour, fz_colorspace* device, int n, const float* values) {
    colour.space = KeptColorspace(r.ctx, device);
    set_colour_values(r, colour, n, values);
}

// ---- paths ----

void add_point(Reader& r, float x, float y, int type) {
    // Points past the cap are dropped; the path's operators are still counted and held back.
    if (r.stored_points >= kMaxStoredPathPoints) return;
    r.path.push_back({x, y, type, false});
    ++r.stored_points;
}

// path_ops counts in both modes; in rewrite mode the operator is held back, and a full buffer is
// flushed first, after which each operator is pushed and flushed at once.
void hold_path_op(Reader& r, char op, std::initializer_list<float> args) {
    ++r.path_ops;
    if (r.mode != ReaderMode::rewrite) return;
    if (r.pending.size() >= kMaxBufferedPathOps) flush_pending(r);
    PathOp held;
    held.op = op;
    size_t i = 0;
    for (float value : args) held.args[i++] = value;
    // pending_flushed is set by that flush, so every later operator of this path passes straight
    // through.
    if (r.pending_flushed) {
        // Past the buffer: pass the operator on directly.
        r.pending.push_back(held);
        flush_pending(r);
    } else {
        r.pending.push_back(held);
    }
}

// Starts a subpath; close_subpath returns the current point to this start.
void move_to(Reader& r, float x, float y) {
    add_point(r, x, y, FPDF_SEGMENT_MOVETO);
    r.subpath_start = r.current = {x, y};
    r.has_current = true;
}

// A line without a current point starts a subpath at its end point instead.
void line_to(Reader& r, float x, float y) {
    if (!r.has_current) {
        move_to(r, x, y);
        return;
    }
    add_point(r, x, y, FPDF_SEGMENT_LINETO);
    r.current = {x, y};
}

// A curve without a current point starts its subpath at the first control point; each of the three
// points is stored as a Bezier point.
void curve_to(Reader& r, float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!r.has_current) move_to(r, x1, y1);
    add_point(r, x1, y1, FPDF_SEGMENT_BEZIERTO);
    add_point(r, x2, y2, FPDF_SEGMENT_BEZIERTO);
    add_point(r, x3, y3, FPDF_SEGMENT_BEZIERTO);
    r.current = {x3, y3};
}

// Marks the last stored point closed (the last one kept, when the cap dropped points) and returns
// to the subpath start.
void close_subpath(Reader& r) {
    if (!r.path.empty()) r.path.back().close = true;
    r.current = r.subpath_start;
}

// Bounds of the stored points in user space, before the CTM; control points count, so curves may
// be bounded loosely.
fz_rect points_bounds(const std::vector<CorPdfiumPathPoint>& points, bool& has_bounds) {
    fz_rect bounds{0, 0, 0, 0};
    has_bounds = false;
    for (const CorPdfiumPathPoint& p : points) include_rect(bounds, has_bounds, fz_rect{p.x, p.y, p.x, p.y});
    return bounds;
}

// Every painting operator ends the path, so the next path starts with no current point, no clip
// and nothing held back.
void reset_path(Reader& r) {
    r.path.clear();
    r.stored_points = 0;
    r.path_ops = 0;
    r.has_current = false;
    r.clip_pending = false;
    r.pending.clear();
    r.pending_flushed = false;
}

// The painting operator written for the path; an unknown PaintOp cannot occur since the switch
// covers every value.
void call_paint(Reader& r, PaintOp op) {
    pdf_processor* c = r.chain;
    switch (op) {
        case PaintOp::S: c->op_S(r.ctx, c); break;
        case PaintOp::s: c->op_s(r.ctx, c); break;
        case PaintOp::F: c->op_F(r.ctx, c); break;
        case PaintOp::f: c->op_f(r.ctx, c); break;
        case PaintOp::fstar: c->op_fstar(r.ctx, c); break;
        case PaintOp::B: c->op_B(r.ctx, c); break;
        case PaintOp::Bstar: c->op_Bstar(r.ctx, c); break;
        case PaintOp::b: c->op_b(r.ctx, c); break;
        case PaintOp::bstar: c->op_bstar(r.ctx, c); break;
        case PaintOp::n: c->op_n(r.ctx, c); break;
    }
}

// Chooses how the held-back path is written from the edit at `index`: as read, left out, or
// redrawn through a transform.
void emit_paint(Reader& r, int index, PaintOp op) {
    const CorObjectEdit* edit = edit_for(r, index);
    const auto paint = [&] { call_paint(r, op); };
    const auto end_path = [&] { call_paint(r, PaintOp::n); };
    // No edit: the held operators and the painting operator go out as read.
    if (edit == nullptr) {
        flush_pending(r);
        if (!mupdf_guard(r.ctx, paint)) r.failed = true;
        return;
    }
    // A removed path that clips must still be written, ended with n, so the clip stays; one
    // already partly written must be ended the same way. Otherwise dropping `pending` leaves
    // nothing of it in the output.
    if (edit->removed) {
        if (r.pending_flushed || r.clip_pending) {
            // Keep the clip the path sets (and end a path already passed on) without painting.
            flush_pending(r);
            if (!mupdf_guard(r.ctx, end_path)) r.failed = true;
        }
        r.pending.clear();
        return;
    }
    // Unchanged (only renamed) paths are written as read.
    if (!edit->transformed || r.pending_flushed) {
        // A path too long to hold back is drawn where it is.
        flush_pending(r);
        if (!mupdf_guard(r.ctx, paint)) r.failed = true;
        return;
    }
    // q, the conjugated cm, the path without W, the paint and Q redraw it moved; Q would also undo
    // a clip set inside, so a clipping path is written again afterwards in the untransformed space
    // with W and n.
    emit_raw(r, "q\n");
    emit_matrix_op(r, conjugated_transform(r, edit->transform), " cm\n");
    replay_pending(r, false);
    if (!mupdf_guard(r.ctx, paint)) r.failed = true;
    emit_raw(r, "Q\n");
    if (r.clip_pending) {
        replay_pending(r, true);
        if (!mupdf_guard(r.ctx, end_path)) r.failed = true;
    }
    r.pending.clear();
}

// Maps the operator to the page object's fill mode and stroke flag; F is the same as f.
void paint_path(Reader& r, PaintOp op) {
    int fill_mode = FPDF_FILLMODE_NONE;
    bool stroke = false;
    bool close_first = false;
    switch (op) {
        case PaintOp::S: stroke = true; break;
        case PaintOp::s: stroke = close_first = true; break;
        case PaintOp::F:
        case PaintOp::f: fill_mode = FPDF_FILLMODE_WINDING; break;
        case PaintOp::fstar: fill_mode = FPDF_FILLMODE_ALTERNATE; break;
        case PaintOp::B: fill_mode = FPDF_FILLMODE_WINDING, stroke = true; break;
        case PaintOp::Bstar: fill_mode = FPDF_FILLMODE_ALTERNATE, stroke = true; break;
        case PaintOp::b: fill_mode = FPDF_FILLMODE_WINDING, stroke = close_first = true; break;
        case PaintOp::bstar: fill_mode = FPDF_FILLMODE_ALTERNATE, stroke = close_first = true; break;
        case PaintOp::n: break;
    }
    // s, b and b* close the subpath before painting, as those operators do.
    if (close_first) close_subpath(r);

    bool has_bounds = false;
    const fz_rect local = points_bounds(r.path, has_bounds);
    int index = -1;
    // n and clip-only paths make no object and keep index -1, so they get no edit.
    if (r.path_ops > 0 && (fill_mode != FPDF_FILLMODE_NONE || stroke)) {
        CorPdfiumPageObject* object = begin_object(r, FPDF_PAGEOBJ_PATH, index);
        if (object != nullptr) {
            object->fill_mode = fill_mode;
            object->stroked = stroke;
            if (has_bounds) {
                // A stroke reaches half its width beyond the path.
                const float half_width = stroke ? std::fabs(r.gs.line_width) / 2 : 0.0f;
                object->local_bounds = fz_rect{local.x0 - half_width, local.y0 - half_width, local.x1 + half_width,
                                               local.y1 + half_width};
                object->bounds = transform_bounds(object->local_bounds, object->matrix);
            }
            // The points move into the object; reset_path then clears the emptied vector.
            object->points = std::move(r.path);
        }
    }
    // The clip box narrows to its intersection with the clipping path's box mapped through the
    // CTM.
    if (r.clip_pending && has_bounds) r.gs.clip = fz_intersect_rect(r.gs.clip, transform_bounds(local, r.gs.ctm));
    // The rewrite is decided only now, when the painting operator shows what the path is.
    if (r.mode == ReaderMode::rewrite) emit_paint(r, index, op);
    reset_path(r);
}

// ---- text ----

struct TextBox {
    // Union of glyph boxes in text space after the text matrix, but before the CTM.
    fz_rect bounds{0, 0, 0, 0};  // before the CTM
    bool has_bounds = false;
};

// A TJ number moves the text matrix along the writing direction: horizontally through Tz's scale,
// or vertically without it for a vertical font.
void translate_text(Reader& r, pdf_font_desc* font, float amount) {
    if (font != nullptr && font->wmode == 1)
        r.tm = fz_pre_translate(r.tm, 0, amount);
    else
        r.tm = fz_pre_translate(r.tm, amount * r.gs.scale, 0);
}

// Advances the text matrix over a string as a viewer shows it, collecting glyph bounds.
void advance_over_string(Reader& r, const unsigned char* bytes, size_t length, TextBox& box) {
    // Without a font, its encoding or bytes, the matrix does not move and no bounds are added.
    pdf_font_desc* font = r.gs.font.font;
    if (font == nullptr || font->encoding == nullptr || bytes == nullptr) return;
    const GraphicsState& gs = r.gs;
    fz_context* ctx = r.ctx;
    auto* p = const_cast<unsigned char*>(bytes);
    unsigned char* const end = p + length;
    fz_matrix tm = r.tm;
    fz_rect bounds = box.bounds;
    bool has_bounds = box.has_bounds;
    mupdf_guard(ctx, [&] {
        while (p < end) {
            unsigned int code = 0;
            // A decode width of zero or less is taken as one byte, so the loop always moves
            // forward.
            int width = pdf_decode_cmap(font->encoding, p, end, &code);
            if (width <= 0) width = 1;
            p += std::min<ptrdiff_t>(width, end - p);
            const int cid = pdf_lookup_cmap(font->encoding, code);
            if (cid >= 0) {
                // Text space: font size times horizontal scale across, font size up, raised by the
                // rise.
                fz_matrix tsm{gs.font_size * gs.scale, 0, 0, gs.font_size, 0, gs.rise};
                float tx = 0;
                float ty = 0;
                if (font->wmode == 1) {
                    const pdf_vmtx v = pdf_lookup_vmtx(ctx, font, cid);
                    // Vertical writing places the glyph by its vertical metrics and advances down
                    // by its height plus the character spacing.
                    tsm.e -= v.x * std::fabs(gs.font_size) * 0.001f;
                    tsm.f -= v.y * gs.font_size * 0.001f;
                    ty = v.w * 0.001f * gs.font_size + gs.char_space;
                } else {
                    const pdf_hmtx h = pdf_lookup_hmtx(ctx, font, cid);
                    // Horizontal advance is (w/1000 x size + Tc) x scale: width 500 at size 12, Tc
                    // 0 and 100% scale advances 6.
                    tx = (h.w * 0.001f * gs.font_size + gs.char_space) * gs.scale;
                }
                const fz_matrix trm = fz_concat(tsm, tm);
                const int gid = pdf_font_cid_to_gid(ctx, font, cid);
                // The glyph box is in text space after the text matrix; the CTM is applied once
                // the whole string is read.
                include_rect(bounds, has_bounds, fz_bound_glyph(ctx, font->font, gid, trm));
                tm = fz_pre_translate(tm, tx, ty);
            }
            // Word spacing applies to the single-byte code 32, whether or not the code maps to a
            // glyph.
            if (code == 32 && width == 1) {
                tm = font->wmode == 1 ? fz_pre_translate(tm, 0, gs.word_space)
                                      : fz_pre_translate(tm, gs.word_space * gs.scale, 0);
            }
        }
    });
    // On a MuPDF error the glyphs read so far still count.
    r.tm = tm;
    box.bounds = bounds;
    box.has_bounds = has_bounds;
}

// Strings advance and add glyph boxes; numbers move back by n/1000 of the font size, so -250 at
// size 12 moves forward 3 (times the horizontal scale); other items are skipped.
void advance_over_array(Reader& r, pdf_obj* array, TextBox& box) {
    const int count = pdf_array_len(r.ctx, array);
    for (int i = 0; i < count; ++i) {
        pdf_obj* item = pdf_array_get(r.ctx, array, i);
        if (pdf_is_string(r.ctx, item)) {
            advance_over_string(r, reinterpret_cast<const unsigned char*>(pdf_to_str_buf(r.ctx, item)),
                                pdf_to_str_len(r.ctx, item), box);
        } else if (pdf_is_number(r.ctx, item)) {
            translate_text(r, r.gs.font.font, -pdf_to_real(r.ctx, item) * 0.001f * r.gs.font_size);
        }
    }
}

// T*, ' and " move to the next line: with TL 14 the line matrix moves down 14.
void next_line(Reader& r) {
    r.tlm = fz_pre_translate(r.tlm, 0, -r.gs.leading);
    r.tm = r.tlm;
}

// `kind` written with the operands of `op` (the string, or the TJ array; the spacings of ").
void emit_show_op(Reader& r, ShowKind kind, const TextShowOperator& op) {
    // Writes the operator of `kind` with the operands `op` holds.
    pdf_processor* c = r.chain;
    switch (kind) {
        case ShowKind::tj: c->op_Tj(r.ctx, c, op.str, op.len); break;
        case ShowKind::tj_array: c->op_TJ(r.ctx, c, op.array); break;
        case ShowKind::quote: c->op_squote(r.ctx, c, op.str, op.len); break;
        case ShowKind::double_quote: c->op_dquote(r.ctx, c, op.word_space, op.char_space, op.str, op.len); break;
    }
}

// " is written as Tj, so the spacings it would set are written first with Tw and Tc.
void emit_text_state_numbers(Reader& r, float word_space, float char_space) {
    if (!mupdf_guard(r.ctx, [&] {
            append_content_number(r.ctx, r.out, word_space);
            fz_append_string(r.ctx, r.out, " Tw ");
            append_content_number(r.ctx, r.out, char_space);
            fz_append_string(r.ctx, r.out, " Tc\n");
        }))
        r.failed = true;
}

// What reading a text-showing operator hands to its rewrite: the operator, the page object it
// made (-1 for none) and where the text matrix stood before and after the text.
struct ShownText {
    // A reference to the caller's operator; ShownText lives only during the emit_show call.
    const TextShowOperator& op;
    int index;
    fz_matrix tm_before;
    fz_matrix tm_after;
};

// The text matrix before and after are measured by show_text, so a removed or moved string can
// leave following text exactly where it was.
void emit_show(Reader& r, const ShownText& shown_text) {
    const TextShowOperator& op = shown_text.op;
    const ShowKind kind = op.kind;
    const fz_matrix tm_before = shown_text.tm_before;
    const fz_matrix tm_after = shown_text.tm_after;
    const CorObjectEdit* edit = edit_for(r, shown_text.index);
    flush_pending(r);
    // Unedited text is written as read, unless it is ' or " while the written line matrix is off,
    // since their relative line move would then go to the wrong place.
    if (edit == nullptr && !(r.line_matrix_dirty && (kind == ShowKind::quote || kind == ShowKind::double_quote))) {
        if (!mupdf_guard(r.ctx, [&] { emit_show_op(r, kind, op); })) r.failed = true;
        return;
    }
    // From here the line move of ' and " is written as an absolute text matrix and the string
    // shown with Tj.
    if (kind == ShowKind::double_quote) emit_text_state_numbers(r, op.word_space, op.char_space);
    const bool moves_line = kind == ShowKind::quote || kind == ShowKind::double_quote;
    // ' and " become Tj; TJ and Tj stay what they were.
    const ShowKind shown = kind == ShowKind::tj_array ? ShowKind::tj_array : ShowKind::tj;
    // tm_before already includes the line move, so Tm there replaces it; Tm also resets the
    // written line matrix, which then matches the true one again.
    if (moves_line && r.in_text) {
        emit_matrix_op(r, tm_before, " Tm\n");
        r.line_matrix_dirty = false;
    }
    // Unedited ' or " on a dirty line: only the move needed rewriting.
    if (edit == nullptr) {
        if (!mupdf_guard(r.ctx, [&] { emit_show_op(r, shown, op); })) r.failed = true;
        return;
    }
    // Tm sets the line matrix as well, so the written line matrix becomes tm_after; if that
    // differs from the true one (a string advanced along its line), later relative moves must be
    // written absolute.
    if (edit->removed) {
        // The next text keeps its place: the text matrix is set to where this string ended.
        if (r.in_text) {
            emit_matrix_op(r, tm_after, " Tm\n");
            r.line_matrix_dirty = !same_matrix(tm_after, r.tlm);
        }
        return;
    }
    // Transformed: the string is drawn in a text object of its own inside q/cm/Q (which a text
    // object may not contain), and the surrounding text object resumes where it ended.
    const fz_matrix m = conjugated_transform(r, edit->transform);
    if (r.in_text) emit_raw(r, "ET\n");
    emit_raw(r, "q\n");
    emit_matrix_op(r, m, " cm\n");
    // A new text object starts with the identity text matrix, so the string's own start is set
    // with Tm.
    if (r.in_text) {
        emit_raw(r, "BT\n");
        emit_matrix_op(r, tm_before, " Tm\n");
    }
    if (!mupdf_guard(r.ctx, [&] { emit_show_op(r, shown, op); })) r.failed = true;
    if (r.in_text) emit_raw(r, "ET\n");
    emit_raw(r, "Q\n");
    // BT resets the text matrix, so Tm restores where the string ended.
    if (r.in_text) {
        emit_raw(r, "BT\n");
        emit_matrix_op(r, tm_after, " Tm\n");
        r.line_matrix_dirty = !same_matrix(tm_after, r.tlm);
    }
}

// " sets its spacings, then ' and " move to the next line, so tm_before is where the string
// starts.
void show_text(Reader& r, const TextShowOperator& op) {
    if (op.kind == ShowKind::double_quote) {
        r.gs.word_space = op.word_space;
        r.gs.char_space = op.char_space;
    }
    if (op.kind == ShowKind::quote || op.kind == ShowKind::double_quote) next_line(r);
    const fz_matrix tm_before = r.tm;
    int index = -1;
    CorPdfiumPageObject* object = begin_object(r, FPDF_PAGEOBJ_TEXT, index);
    TextBox box;
    if (op.kind == ShowKind::tj_array)
        advance_over_array(r, op.array, box);
    else
        advance_over_string(r, reinterpret_cast<const unsigned char*>(op.str), op.len, box);
    if (object != nullptr) {
        // The object's matrix places the text's origin: text matrix, then CTM.
        object->matrix = fz_concat(tm_before, r.gs.ctm);
        if (box.has_bounds) {
            object->bounds = transform_bounds(box.bounds, r.gs.ctm);
        } else {
            const fz_point origin = fz_transform_point(fz_make_point(0, 0), object->matrix);
            object->bounds = fz_rect{origin.x, origin.y, origin.x, origin.y};
        }
    }
    // tm_after is r.tm as advanced over the text.
    if (r.mode == ReaderMode::rewrite) emit_show(r, ShownText{op, index, tm_before, r.tm});
}

// Relative line moves are written as absolute while the written line matrix is off.
bool line_move_written_absolute(Reader& r) {
    // Returns false when nothing needs rewriting, and the caller then forwards the line move as
    // read.
    if (r.mode != ReaderMode::rewrite || !r.line_matrix_dirty || r.in_extgstate) return false;
    flush_pending(r);
    // The true line matrix, already moved, written as Tm, which sets the written text and line
    // matrices to it.
    emit_matrix_op(r, r.tlm, " Tm\n");
    r.line_matrix_dirty = false;
    return true;
}

// ---- images, shadings, Forms ----

template <class Draw>
void emit_drawn_object(Reader& r, int index, const Draw& draw) {
    // Images, shadings and Forms: written as read, left out, moved inside q/cm/Q, or drawn from a
    // new name.
    const CorObjectEdit* edit = edit_for(r, index);
    flush_pending(r);
    if (edit == nullptr) {
        if (!mupdf_guard(r.ctx, draw)) r.failed = true;
        return;
    }
    if (edit->removed) return;
    if (edit->transformed) {
        emit_raw(r, "q\n");
        emit_matrix_op(r, conjugated_transform(r, edit->transform), " cm\n");
    }
    // A replaced image is drawn by the XObject name the generation code gave it in the page's
    // resources, instead of the operator read.
    if (!edit->image_name.empty()) {
        emit_raw(r, "/");
        emit_raw(r, edit->image_name.c_str());
        emit_raw(r, " Do\n");
    } else if (!mupdf_guard(r.ctx, draw)) {
        r.failed = true;
    }
    if (edit->transformed) emit_raw(r, "Q\n");
}

// An image fills the unit square its CTM maps.
void add_image_object(Reader& r, int& index) {
    CorPdfiumPageObject* object = begin_object(r, FPDF_PAGEOBJ_IMAGE, index);
    if (object == nullptr) return;
    object->local_bounds = fz_unit_rect;
    object->bounds = transform_bounds(fz_unit_rect, object->matrix);
}

// ---- the callbacks ----

void op_w(fz_context*, pdf_processor* p, float width) {
    // Each callback updates the tracked state, then forwards the operator; forwarding skips values
    // set from an ExtGState.
    run_callback(p, [&](Reader& r) {
        r.gs.line_width = width;
        FORWARD(r, op_w, width);
    });
}
void op_j(fz_context*, pdf_processor* p, int join) {
    run_callback(p, [&](Reader& r) {
        // Join styles outside 0 to 2 are recorded as 0 but forwarded as read.
        r.gs.line_join = join >= 0 && join <= 2 ? join : 0;
        FORWARD(r, op_j, join);
    });
}
void op_J(fz_context*, pdf_processor* p, int cap) {
    run_callback(p, [&](Reader& r) {
        r.gs.line_cap = cap >= 0 && cap <= 2 ? cap : 0;
        FORWARD(r, op_J, cap);
    });
}
void op_M(fz_context*, pdf_processor* p, float limit) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_M, limit); });
}
void op_d(fz_context* ctx, pdf_processor* p, pdf_obj* array, float phase) {
    run_callback(p, [&](Reader& r) {
        // A negative length counts as none; at most kMaxDashCount entries are kept, while the
        // whole array is forwarded.
        const size_t count = std::min(static_cast<size_t>(std::max(pdf_array_len(ctx, array), 0)), kMaxDashCount);
        r.gs.dashes.clear();
        for (size_t i = 0; i < count; ++i) r.gs.dashes.push_back(pdf_array_get_real(ctx, array, static_cast<int>(i)));
        r.gs.dash_phase = phase;
        FORWARD(r, op_d, array, phase);
    });
}
void op_ri(fz_context*, pdf_processor* p, const char* intent) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_ri, intent); });
}
void op_i(fz_context*, pdf_processor* p, float flatness) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_i, flatness); });
}
void op_gs_begin(fz_context*, pdf_processor* p, const char* name, pdf_obj* extgstate) {
    run_callback(p, [&](Reader& r) {
        // Forwarded before in_extgstate is set, so the gs operator itself goes out and the entries
        // MuPDF reports after it do not.
        FORWARD(r, op_gs_begin, name, extgstate);
        r.in_extgstate = true;
    });
}
void op_gs_BM(fz_context*, pdf_processor* p, const char* mode) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_BM, mode); });
}
void op_gs_ca(fz_context*, pdf_processor* p, float alpha) {
    run_callback(p, [&](Reader& r) {
        // Set even inside an ExtGState: only forwarding is skipped there, not state tracking.
        r.gs.fill_alpha = alpha;
        FORWARD(r, op_gs_ca, alpha);
    });
}
void op_gs_CA(fz_context*, pdf_processor* p, float alpha) {
    run_callback(p, [&](Reader& r) {
        r.gs.stroke_alpha = alpha;
        FORWARD(r, op_gs_CA, alpha);
    });
}
void op_gs_SMask(fz_context*, pdf_processor* p, pdf_obj* smask, pdf_obj* resources, float* bc, int luminosity) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_SMask, smask, resources, bc, luminosity); });
}
void op_gs_end(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        // Cleared before forwarding, so op_gs_end reaches the chain.
        r.in_extgstate = false;
        FORWARD(r, op_gs_end);
    });
}
void op_gs_OP(fz_context*, pdf_processor* p, int b) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_OP, b); });
}
void op_gs_op(fz_context*, pdf_processor* p, int b) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_op, b); });
}
void op_gs_OPM(fz_context*, pdf_processor* p, int i) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_OPM, i); });
}
void op_gs_UseBlackPtComp(fz_context*, pdf_processor* p, pdf_obj* name) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_gs_UseBlackPtComp, name); });
}

void op_q(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        // Forwarded first, flushing held path operators ahead of the q.
        FORWARD(r, op_q);
        if (r.depth < kMaxSaveDepth) r.saved.push_back(r.gs);
        ++r.depth;
    });
}
void op_Q(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        // An unmatched Q is neither tracked nor written, keeping the written q and Q balanced.
        if (r.depth == 0) return;  // nothing saved: viewers ignore it, and so does the rewrite
        FORWARD(r, op_Q);
        // Only a Q whose q was stored restores state; deeper ones just count down.
        if (static_cast<size_t>(r.depth) == r.saved.size()) {
            r.gs = std::move(r.saved.back());
            r.saved.pop_back();
        }
        --r.depth;
    });
}
void op_cm(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    run_callback(p, [&](Reader& r) {
        // The new matrix applies before the old CTM.
        r.gs.ctm = fz_concat(fz_matrix{a, b, c, d, e, f}, r.gs.ctm);
        FORWARD(r, op_cm, a, b, c, d, e, f);
    });
}

void op_m(fz_context*, pdf_processor* p, float x, float y) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'm', {x, y});
        move_to(r, x, y);
    });
}
void op_l(fz_context*, pdf_processor* p, float x, float y) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'l', {x, y});
        line_to(r, x, y);
    });
}
void op_c(fz_context*, pdf_processor* p, float x1, float y1, float x2, float y2, float x3, float y3) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'c', {x1, y1, x2, y2, x3, y3});
        curve_to(r, x1, y1, x2, y2, x3, y3);
    });
}
void op_v(fz_context*, pdf_processor* p, float x2, float y2, float x3, float y3) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'v', {x2, y2, x3, y3});
        // v uses the current point as its first control point.
        const fz_point start = r.has_current ? r.current : fz_point{x2, y2};
        curve_to(r, start.x, start.y, x2, y2, x3, y3);
    });
}
void op_y(fz_context*, pdf_processor* p, float x1, float y1, float x3, float y3) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'y', {x1, y1, x3, y3});
        // y uses its end point as its second control point.
        curve_to(r, x1, y1, x3, y3, x3, y3);
    });
}
void op_h(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'h', {});
        close_subpath(r);
    });
}
void op_re(fz_context*, pdf_processor* p, float x, float y, float w, float h) {
    run_callback(p, [&](Reader& r) {
        hold_path_op(r, 'r', {x, y, w, h});
        // A closed four-sided subpath, as m l l l h would draw it.
        move_to(r, x, y);
        line_to(r, x + w, y);
        line_to(r, x + w, y + h);
        line_to(r, x, y + h);
        close_subpath(r);
    });
}

// The painting callbacks share paint_path; they differ only in PaintOp.
void op_S(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::S); }); }
void op_s(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::s); }); }
void op_F(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::F); }); }
void op_f(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::f); }); }
void op_fstar(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::fstar); }); }
void op_B(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::B); }); }
void op_Bstar(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::Bstar); }); }
void op_b(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::b); }); }
void op_bstar(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::bstar); }); }
void op_n(fz_context*, pdf_processor* p) { run_callback(p, [](Reader& r) { paint_path(r, PaintOp::n); }); }

void op_W(fz_context*, pdf_processor* p) {
    run_callback(p, [](Reader& r) {
        hold_path_op(r, 'W', {});
        // W is held with the path so it can be replayed, but it does not count as drawing: "re W
        // n" makes no object.
        --r.path_ops;  // a clip alone paints nothing
        r.clip_pending = true;
    });
}
void op_Wstar(fz_context*, pdf_processor* p) {
    run_callback(p, [](Reader& r) {
        hold_path_op(r, 'w', {});
        --r.path_ops;
        r.clip_pending = true;
    });
}

void op_BT(fz_context*, pdf_processor* p) {
    run_callback(p, [](Reader& r) {
        FORWARD(r, op_BT);
        r.in_text = true;
        // Written and true matrices both start at the identity in a new text object.
        r.tm = r.tlm = fz_identity;
        r.line_matrix_dirty = false;
    });
}
void op_ET(fz_context*, pdf_processor* p) {
    run_callback(p, [](Reader& r) {
        FORWARD(r, op_ET);
        r.in_text = false;
    });
}
void op_Tc(fz_context*, pdf_processor* p, float value) {
    run_callback(p, [&](Reader& r) {
        r.gs.char_space = value;
        FORWARD(r, op_Tc, value);
    });
}
void op_Tw(fz_context*, pdf_processor* p, float value) {
    run_callback(p, [&](Reader& r) {
        r.gs.word_space = value;
        FORWARD(r, op_Tw, value);
    });
}
void op_Tz(fz_context*, pdf_processor* p, float value) {
    run_callback(p, [&](Reader& r) {
        // Tz is a percentage: 50 gives a factor of 0.5.
        r.gs.scale = value / 100;
        FORWARD(r, op_Tz, value);
    });
}
void op_TL(fz_context*, pdf_processor* p, float value) {
    run_callback(p, [&](Reader& r) {
        r.gs.leading = value;
        FORWARD(r, op_TL, value);
    });
}
void op_Tf(fz_context* ctx, pdf_processor* p, const char* name, pdf_font_desc* font, float size) {
    run_callback(p, [&](Reader& r) {
        // The font is kept by reference for as long as this state or a saved copy holds it.
        r.gs.font = KeptFont(ctx, font);
        r.gs.font_size = size;
        FORWARD(r, op_Tf, name, font, size);
    });
}
void op_Tr(fz_context*, pdf_processor* p, int render) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_Tr, render); });
}
void op_Ts(fz_context*, pdf_processor* p, float value) {
    run_callback(p, [&](Reader& r) {
        r.gs.rise = value;
        FORWARD(r, op_Ts, value);
    });
}
void op_Td(fz_context*, pdf_processor* p, float tx, float ty) {
    run_callback(p, [&](Reader& r) {
        // Td moves the line start relative to the current line matrix, and the text matrix starts
        // there.
        r.tlm = fz_pre_translate(r.tlm, tx, ty);
        r.tm = r.tlm;
        if (!line_move_written_absolute(r)) FORWARD(r, op_Td, tx, ty);
    });
}
void op_TD(fz_context*, pdf_processor* p, float tx, float ty) {
    run_callback(p, [&](Reader& r) {
        // TD also sets the leading to -ty; on a dirty line it is written as TL -ty followed by an
        // absolute Tm, which has the same effect.
        r.gs.leading = -ty;
        r.tlm = fz_pre_translate(r.tlm, tx, ty);
        r.tm = r.tlm;
        if (r.mode == ReaderMode::rewrite && r.line_matrix_dirty && !r.in_extgstate) {
            FORWARD(r, op_TL, -ty);
            line_move_written_absolute(r);
        } else {
            FORWARD(r, op_TD, tx, ty);
        }
    });
}
void op_Tm(fz_context*, pdf_processor* p, float a, float b, float c, float d, float e, float f) {
    run_callback(p, [&](Reader& r) {
        // An absolute Tm makes the written line matrix right again.
        r.tm = r.tlm = fz_matrix{a, b, c, d, e, f};
        r.line_matrix_dirty = false;
        FORWARD(r, op_Tm, a, b, c, d, e, f);
    });
}
void op_Tstar(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        next_line(r);
        if (!line_move_written_absolute(r)) FORWARD(r, op_Tstar);
    });
}

void op_TJ(fz_context*, pdf_processor* p, pdf_obj* array) {
    // The four text-showing operators share show_text; the kind picks their operands.
    run_callback(p, [&](Reader& r) { show_text(r, {ShowKind::tj_array, nullptr, 0, array, 0, 0}); });
}
void op_Tj(fz_context*, pdf_processor* p, char* str, size_t len) {
    run_callback(p, [&](Reader& r) { show_text(r, {ShowKind::tj, str, len, nullptr, 0, 0}); });
}
void op_squote(fz_context*, pdf_processor* p, char* str, size_t len) {
    run_callback(p, [&](Reader& r) { show_text(r, {ShowKind::quote, str, len, nullptr, 0, 0}); });
}
void op_dquote(fz_context*, pdf_processor* p, float aw, float ac, char* str, size_t len) {
    run_callback(p, [&](Reader& r) { show_text(r, {ShowKind::double_quote, str, len, nullptr, aw, ac}); });
}

void op_d0(fz_context*, pdf_processor* p, float wx, float wy) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_d0, wx, wy); });
}
void op_d1(fz_context*, pdf_processor* p, float wx, float wy, float llx, float lly, float urx, float ury) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_d1, wx, wy, llx, lly, urx, ury); });
}

void op_CS(fz_context*, pdf_processor* p, const char* name, fz_colorspace* cs) {
    run_callback(p, [&](Reader& r) {
        set_colour_space(r, r.gs.stroke, name, cs);
        FORWARD(r, op_CS, name, cs);
    });
}
void op_cs(fz_context*, pdf_processor* p, const char* name, fz_colorspace* cs) {
    run_callback(p, [&](Reader& r) {
        set_colour_space(r, r.gs.fill, name, cs);
        FORWARD(r, op_cs, name, cs);
    });
}
// A pattern colour has an RGB value only when it is an uncoloured pattern with components.
void set_pattern_colour(Reader& r, ColourState& colour, int n, const float* values) {
    // Only an uncoloured pattern whose base space takes exactly `n` components gets an RGB value.
    if (n > 0 && colour.space.cs != nullptr && fz_colorspace_n(r.ctx, colour.space.cs) == n)
        set_colour_values(r, colour, n, values);
    else
        colour.known = false;
}
void op_SC_pattern(fz_context*, pdf_processor* p, const char* name, pdf_pattern* pattern, int n, float* color) {
    run_callback(p, [&](Reader& r) {
        set_pattern_colour(r, r.gs.stroke, n, color);
        FORWARD(r, op_SC_pattern, name, pattern, n, color);
    });
}
void op_sc_pattern(fz_context*, pdf_processor* p, const char* name, pdf_pattern* pattern, int n, float* color) {
    run_callback(p, [&](Reader& r) {
        set_pattern_colour(r, r.gs.fill, n, color);
        FORWARD(r, op_sc_pattern, name, pattern, n, color);
    });
}
void op_SC_shade(fz_context*, pdf_processor* p, const char* name, fz_shade* shade) {
    run_callback(p, [&](Reader& r) {
        // A shading pattern has no single colour.
        r.gs.stroke.known = false;
        FORWARD(r, op_SC_shade, name, shade);
    });
}
void op_sc_shade(fz_context*, pdf_processor* p, const char* name, fz_shade* shade) {
    run_callback(p, [&](Reader& r) {
        r.gs.fill.known = false;
        FORWARD(r, op_sc_shade, name, shade);
    });
}
void op_SC_color(fz_context*, pdf_processor* p, int n, float* color) {
    run_callback(p, [&](Reader& r) {
        set_colour_values(r, r.gs.stroke, n, color);
        FORWARD(r, op_SC_color, n, color);
    });
}
void op_sc_color(fz_context*, pdf_processor* p, int n, float* color) {
    run_callback(p, [&](Reader& r) {
        set_colour_values(r, r.gs.fill, n, color);
        FORWARD(r, op_sc_color, n, color);
    });
}
void op_G(fz_context* ctx, pdf_processor* p, float g) {
    run_callback(p, [&](Reader& r) {
        // The gray and device operators pass their operands as an array of the space's component
        // count.
        set_device_colour(r, r.gs.stroke, fz_device_gray(ctx), 1, &g);
        FORWARD(r, op_G, g);
    });
}
void op_g(fz_context* ctx, pdf_processor* p, float g) {
    run_callback(p, [&](Reader& r) {
        set_device_colour(r, r.gs.fill, fz_device_gray(ctx), 1, &g);
        FORWARD(r, op_g, g);
    });
}
void op_RG(fz_context* ctx, pdf_processor* p, float red, float green, float blue) {
    run_callback(p, [&](Reader& r) {
        const float values[3] = {red, green, blue};
        set_device_colour(r, r.gs.stroke, fz_device_rgb(ctx), 3, values);
        FORWARD(r, op_RG, red, green, blue);
    });
}
void op_rg(fz_context* ctx, pdf_processor* p, float red, float green, float blue) {
    run_callback(p, [&](Reader& r) {
        const float values[3] = {red, green, blue};
        set_device_colour(r, r.gs.fill, fz_device_rgb(ctx), 3, values);
        FORWARD(r, op_rg, red, green, blue);
    });
}
void op_K(fz_context* ctx, pdf_processor* p, float c, float m, float y, float k) {
    run_callback(p, [&](Reader& r) {
        const float values[4] = {c, m, y, k};
        set_device_colour(r, r.gs.stroke, fz_device_cmyk(ctx), 4, values);
        FORWARD(r, op_K, c, m, y, k);
    });
}
void op_k(fz_context* ctx, pdf_processor* p, float c, float m, float y, float k) {
    run_callback(p, [&](Reader& r) {
        const float values[4] = {c, m, y, k};
        set_device_colour(r, r.gs.fill, fz_device_cmyk(ctx), 4, values);
        FORWARD(r, op_k, c, m, y, k);
    });
}

void op_BI(fz_context*, pdf_processor* p, fz_image* image, const char* colorspace_name) {
    // Inline and named images both become image objects numbered in content order.
    run_callback(p, [&](Reader& r) {
        int index = -1;
        add_image_object(r, index);
        if (r.mode == ReaderMode::rewrite)
            emit_drawn_object(r, index, [&] { r.chain->op_BI(r.ctx, r.chain, image, colorspace_name); });
    });
}
void op_Do_image(fz_context*, pdf_processor* p, const char* name, fz_image* image) {
    run_callback(p, [&](Reader& r) {
        int index = -1;
        add_image_object(r, index);
        if (r.mode == ReaderMode::rewrite)
            emit_drawn_object(r, index, [&] { r.chain->op_Do_image(r.ctx, r.chain, name, image); });
    });
}
void op_sh(fz_context* ctx, pdf_processor* p, const char* name, fz_shade* shade) {
    run_callback(p, [&](Reader& r) {
        int index = -1;
        CorPdfiumPageObject* object = begin_object(r, FPDF_PAGEOBJ_SHADING, index);
        if (object != nullptr) {
            // A shading paints its own extent within the clip, or the whole clip when it extends
            // without end; with no clip either, the page.
            fz_rect extent = fz_infinite_rect;
            const fz_matrix ctm = r.gs.ctm;
            // A failed bound leaves the extent infinite, so it falls back to the clip or the page
            // box.
            mupdf_guard(ctx, [&] { extent = fz_bound_shade(ctx, shade, ctm); });
            extent = fz_intersect_rect(extent, r.gs.clip);
            // Still infinite after the clip: the shading covers the page box.
            if (fz_is_infinite_rect(extent)) extent = r.page_box;
            object->bounds = extent;
        }
        if (r.mode == ReaderMode::rewrite)
            emit_drawn_object(r, index, [&] { r.chain->op_sh(r.ctx, r.chain, name, shade); });
    });
}
void op_Do_form(fz_context* ctx, pdf_processor* p, const char* name, pdf_obj* form, pdf_obj* resources) {
    run_callback(p, [&](Reader& r) {
        int index = -1;
        CorPdfiumPageObject* object = begin_object(r, FPDF_PAGEOBJ_FORM, index);
        if (object != nullptr) {
            fz_matrix form_matrix = fz_identity;
            fz_rect box = fz_empty_rect;
            // A MuPDF error leaves the identity matrix and the empty box, so the object gets the
            // CTM and no bounds.
            mupdf_guard(ctx, [&] {
                form_matrix = pdf_xobject_matrix(ctx, form);
                box = pdf_xobject_bbox(ctx, form);
            });
            // The Form's own matrix applies before the CTM.
            object->matrix = fz_concat(form_matrix, r.gs.ctm);
            // An empty or invalid /BBox leaves the bounds at their defaults.
            if (valid_rect(box)) {
                object->local_bounds = box;
                object->bounds = transform_bounds(box, object->matrix);
            }
        }
        if (r.mode == ReaderMode::rewrite)
            emit_drawn_object(r, index, [&] { r.chain->op_Do_form(r.ctx, r.chain, name, form, resources); });
    });
}

// Marked content and compatibility operators are only passed on.
void op_MP(fz_context*, pdf_processor* p, const char* tag) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_MP, tag); });
}
void op_DP(fz_context*, pdf_processor* p, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_DP, tag, raw, cooked); });
}
void op_BMC(fz_context*, pdf_processor* p, const char* tag) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_BMC, tag); });
}
void op_BDC(fz_context*, pdf_processor* p, const char* tag, pdf_obj* raw, pdf_obj* cooked) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_BDC, tag, raw, cooked); });
}
void op_EMC(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_EMC); });
}
void op_BX(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_BX); });
}
void op_EX(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) { FORWARD(r, op_EX); });
}

void op_END(fz_context*, pdf_processor* p) {
    run_callback(p, [&](Reader& r) {
        if (r.mode != ReaderMode::rewrite) return;
        // Leave nothing open for what is appended after the content.
        const bool path_open = r.path_ops > 0 || r.clip_pending;
        flush_pending(r);
        if (path_open && !mupdf_guard(r.ctx, [&] { r.chain->op_n(r.ctx, r.chain); })) r.failed = true;
        if (r.in_text && !mupdf_guard(r.ctx, [&] { r.chain->op_ET(r.ctx, r.chain); })) r.failed = true;
        reset_path(r);
        r.in_text = false;
    });
}

// Sets every callback this file handles; forward checks that the chain has each one before calling
// it.
void install_callbacks(pdf_processor* p) {
    p->op_w = op_w;
    p->op_j = op_j;
    p->op_J = op_J;
    p->op_M = op_M;
    p->op_d = op_d;
    p->op_ri = op_ri;
    p->op_i = op_i;
    p->op_gs_begin = op_gs_begin;
    p->op_gs_BM = op_gs_BM;
    p->op_gs_ca = op_gs_ca;
    p->op_gs_CA = op_gs_CA;
    p->op_gs_SMask = op_gs_SMask;
    p->op_gs_end = op_gs_end;
    p->op_q = op_q;
    p->op_Q = op_Q;
    p->op_cm = op_cm;
    p->op_m = op_m;
    p->op_l = op_l;
    p->op_c = op_c;
    p->op_v = op_v;
    p->op_y = op_y;
    p->op_h = op_h;
    p->op_re = op_re;
    p->op_S = op_S;
    p->op_s = op_s;
    p->op_F = op_F;
    p->op_f = op_f;
    p->op_fstar = op_fstar;
    p->op_B = op_B;
    p->op_Bstar = op_Bstar;
    p->op_b = op_b;
    p->op_bstar = op_bstar;
    p->op_n = op_n;
    p->op_W = op_W;
    p->op_Wstar = op_Wstar;
    p->op_BT = op_BT;
    p->op_ET = op_ET;
    p->op_Tc = op_Tc;
    p->op_Tw = op_Tw;
    p->op_Tz = op_Tz;
    p->op_TL = op_TL;
    p->op_Tf = op_Tf;
    p->op_Tr = op_Tr;
    p->op_Ts = op_Ts;
    p->op_Td = op_Td;
    p->op_TD = op_TD;
    p->op_Tm = op_Tm;
    p->op_Tstar = op_Tstar;
    p->op_TJ = op_TJ;
    p->op_Tj = op_Tj;
    p->op_squote = op_squote;
    p->op_dquote = op_dquote;
    p->op_d0 = op_d0;
    p->op_d1 = op_d1;
    p->op_CS = op_CS;
    p->op_cs = op_cs;
    p->op_SC_pattern = op_SC_pattern;
    p->op_sc_pattern = op_sc_pattern;
    p->op_SC_shade = op_SC_shade;
    p->op_sc_shade = op_sc_shade;
    p->op_SC_color = op_SC_color;
    p->op_sc_color = op_sc_color;
    p->op_G = op_G;
    p->op_g = op_g;
    p->op_RG = op_RG;
    p->op_rg = op_rg;
    p->op_K = op_K;
    p->op_k = op_k;
    p->op_BI = op_BI;
    p->op_sh = op_sh;
    p->op_Do_image = op_Do_image;
    p->op_Do_form = op_Do_form;
    p->op_MP = op_MP;
    p->op_DP = op_DP;
    p->op_BMC = op_BMC;
    p->op_BDC = op_BDC;
    p->op_EMC = op_EMC;
    p->op_BX = op_BX;
    p->op_EX = op_EX;
    p->op_gs_OP = op_gs_OP;
    p->op_gs_op = op_gs_op;
    p->op_gs_OPM = op_gs_OPM;
    p->op_gs_UseBlackPtComp = op_gs_UseBlackPtComp;
    p->op_END = op_END;
}

// Both colours start as DeviceGray black.
void start_in_device_gray(Reader& reader) {
    // Both spaces start as DeviceGray with zero channels and `known` true, which reads as black.
    reader.gs.fill.space = KeptColorspace(reader.ctx, fz_device_gray(reader.ctx));
    reader.gs.stroke.space = reader.gs.fill.space;
}

// Runs the content through a reader; `chain` (rewrite mode) receives the operators passed on.
bool run_reader(Reader& reader, pdf_document* doc, pdf_obj* contents, pdf_obj* resources) {
    // The processor is made, run and closed in one guard; a null `contents` runs nothing.
    fz_context* ctx = reader.ctx;
    pdf_processor* proc = nullptr;
    const bool ok = mupdf_guard(ctx, [&] {
        proc = static_cast<pdf_processor*>(pdf_new_processor(ctx, sizeof(ReaderProcessor)));
        reinterpret_cast<ReaderProcessor*>(proc)->reader = &reader;
        install_callbacks(proc);
        if (contents != nullptr) pdf_process_contents(ctx, proc, doc, resources, contents, nullptr);
        pdf_close_processor(ctx, proc);
    });
    // Dropped whether or not the guard succeeded, once it exists.
    if (proc != nullptr) pdf_drop_processor(ctx, proc);
    return ok && !reader.failed;
}

}  // namespace

// Fixed notation, never exponents: 0.5 gives "0.5" and 1e-7 gives "0.0000001"; NaN and infinities
// are written as 0, as is a value to_chars cannot fit.
void append_content_number(fz_context* ctx, fz_buffer* out, float value) {
    char text[64];
    if (!std::isfinite(value)) value = 0;
    const auto written = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed);
    const size_t length = written.ec == std::errc() ? static_cast<size_t>(written.ptr - text) : 0;
    if (length == 0) {
        fz_append_byte(ctx, out, '0');
        return;
    }
    fz_append_data(ctx, out, text, length);
}

// Six numbers separated by single spaces, with no space before or after.
void append_content_matrix(fz_context* ctx, fz_buffer* out, fz_matrix m) {
    const float values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) fz_append_byte(ctx, out, ' ');
        append_content_number(ctx, out, values[i]);
    }
}

// Bounds of all four mapped corners, so rotations are covered: the unit square under (0 1 -1 0 0
// 0) gives {-1, 0, 0, 1}.
fz_rect transform_bounds(fz_rect rect, fz_matrix m) {
    const fz_point corners[4] = {
        fz_transform_point(fz_make_point(rect.x0, rect.y0), m), fz_transform_point(fz_make_point(rect.x1, rect.y0), m),
        fz_transform_point(fz_make_point(rect.x0, rect.y1), m), fz_transform_point(fz_make_point(rect.x1, rect.y1), m)};
    fz_rect bounds{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const fz_point& p : corners) {
        bounds.x0 = std::min(bounds.x0, p.x);
        bounds.y0 = std::min(bounds.y0, p.y);
        bounds.x1 = std::max(bounds.x1, p.x);
        bounds.y1 = std::max(bounds.y1, p.y);
    }
    return bounds;
}

// object_count includes objects past the cap, which have numbers but no stored object.
bool read_content_objects(const CorDocumentRef& document, pdf_obj* contents, pdf_obj* resources, fz_rect page_box,
                          uint64_t page_serial, CorContentObjects& result) {
    Reader reader;
    reader.mode = ReaderMode::collect;
    reader.ctx = document->ctx();
    start_in_device_gray(reader);
    reader.document = &document;
    reader.page_serial = page_serial;
    reader.page_box = page_box;
    reader.result = &result;
    // Objects collected before a failure stay in `result` even when this returns false.
    const bool ok = run_reader(reader, document->doc, contents, resources);
    result.object_count = reader.object_counter;
    return ok;
}

// The chain is a MuPDF buffer processor writing into `out`, the same buffer emit_raw writes into.
bool rewrite_content(const CorDocumentRef& document, pdf_obj* contents, pdf_obj* resources, fz_rect page_box,
                     const std::vector<CorObjectEdit>& edits, fz_buffer* out) {
    fz_context* ctx = document->ctx();
    Reader reader;
    reader.mode = ReaderMode::rewrite;
    reader.ctx = ctx;
    start_in_device_gray(reader);
    reader.document = &document;
    reader.page_box = page_box;
    reader.edits = &edits;
    reader.out = out;
    pdf_processor* chain = nullptr;
    if (!mupdf_guard(ctx, [&] { chain = pdf_new_buffer_processor(ctx, out, 0); })) return false;
    reader.chain = chain;
    bool ok = run_reader(reader, document->doc, contents, resources);
    // Closing runs even after a failed pass, and its failure also makes the rewrite fail.
    ok = mupdf_guard(ctx, [&] { pdf_close_processor(ctx, chain); }) && ok;
    // Dropped in every case once it was made.
    pdf_drop_processor(ctx, chain);
    return ok;
}

}  // namespace CorPdfium
