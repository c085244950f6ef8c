// Extraction against redaction on arbitrary content. The bytes are read as a content stream by
// the one content reader (every token within the bytes, always moving on), rewritten without
// rectangles (the rewrite reads back as the same tokens), and then, for a few glyphs that text
// extraction reports, redacted with a tiny rectangle at the middle of the glyph's box: extraction
// of the result must report every other glyph with its text where it was, and nothing in place
// of the target. Glyphs that go besides the target must lie under the rectangle too (glyphs
// drawn over one another). Every rewrite is also held to its own decisions: the glyphs that the
// redaction consumer of the content walk keeps are exactly the glyphs that the walk extraction
// runs places in its output, in the same order, with the same codes, at the same places.
// Nothing may crash or read out of bounds.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "content/content_interpreter.h"
#include "content/content_lexing.h"
#include "content/content_walk.h"
#include "content/page_resources.h"
#include "content/page_geometry.h"
#include "content/page_layout.h"
#include "content/text_strings.h"
#include "edit/redact/content_rewriter.h"

namespace {

using namespace CorExtract;

// Glyphs tried per input: each costs a rewrite and an extraction.
constexpr size_t kMaxTargets = 3;
// Pages with more glyphs than this are not compared (the comparison takes quadratic time).
constexpr size_t kMaxComparedGlyphs = 2000;
// Positions compared within this, plus a relative part for large coordinates (extraction places
// glyphs in single precision; the rewrite carries the pen in double).
constexpr float kTolerance = 0.01f;
constexpr float kRelativeTolerance = 1e-5f;
// Pages whose glyphs lie beyond this, or are this large, are left out of the comparison: single
// precision cannot hold their positions to the tolerance.
constexpr float kMaxComparedCoordinate = 1e5f;
// Half the side of the redaction square at a glyph's middle, and the least box side that has a
// middle worth aiming at.
constexpr float kTargetHalfSide = 0.01f;
constexpr float kMinTargetSide = 0.1f;

// F1: ASCII codes, widths 0.4 em with a 0.25 em space and code 65 wide; F2: codes of one byte
// (0x00-0x80) and two (0x8140-0x9FFC), 0.6 em and 1 em wide.
CorContentResources make_fonts() {
    CorContentResources resources;
    CorFontMaps& fonts = resources.fonts;
    auto ascii = std::make_shared<CorToUnicodeMap>();
    for (int32_t code = 32; code < 127; ++code) ascii->set(code, {code});
    fonts.to_unicode["F1"] = ascii;
    fonts.widths["F1"] =
        std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 0.4f}, {32, 0.25f}, {65, 0.9f}});
    fonts.code_bytes["F1"] = 1;
    auto mixed = std::make_shared<CorToUnicodeMap>();
    for (int32_t code = 0x41; code < 0x5B; ++code) mixed->set(code, {code});
    for (int32_t code = 0x8141; code < 0x815B; ++code) mixed->set(code, {code - 0x8100 + 0x20});
    fonts.to_unicode["F2"] = mixed;
    fonts.widths["F2"] = std::make_shared<const CorWidthMap>(CorWidthMap{{kDefaultWidthKey, 0.6f}, {0x8141, 1.0f}});
    fonts.code_bytes["F2"] = 2;
    fonts.codespaces["F2"] =
        std::make_shared<const CorCodeSpaceRanges>(CorCodeSpaceRanges{{2, 0x8140, 0x9FFC}, {1, 0, 0x80}});
    for (const char* name : {"F1", "F2"}) fonts.font_metrics[name] = CorFontVerticalMetrics{};
    resources.forms = std::make_shared<const CorFormXObjectsByName>();
    return resources;
}

struct Glyph {
    int32_t codepoint;
    CorPoint origin;
    CorRect box;
};

std::vector<Glyph> extract(const CorContentResources& resources, std::span<const uint8_t> content) {
    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    interpret_content(content, assembler, resources);
    std::vector<Glyph> glyphs;
    for (const CorTextBlock& block : finish_page_layout(assembler)) {
        for (const CorTextLine& line : block.lines) {
            for (const CorTextChar& c : line.chars) {
                if (!c.synthetic) glyphs.push_back({c.codepoint, c.origin, quad_bounds(c.quad)});
            }
        }
    }
    return glyphs;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

float tolerance_at(float value) { return kTolerance + kRelativeTolerance * std::fabs(value); }

bool near(float a, float b) { return std::fabs(a - b) <= tolerance_at(b); }

// Every glyph that the content walk places in a stream, as it places them for extraction; the
// walk's work is not bounded here: the rewrite it checks kept within a page's allowance, or failed
// and is not compared.
struct PlacedGlyphs {
    struct MarkedEntry {};
    using Run = CorContentRun<MarkedEntry>;
    static constexpr bool kKeepsOperandPlaces = false;
    static constexpr bool kCanStop = false;
    static constexpr bool kReadsText = true;

    std::vector<CorPlacedGlyph> glyphs;

    void begin_operator(Run&, CorContentOp) {}
    void end_operator(Run&, CorContentOp) {}
    void begin_string(Run&, const CorShownString&) {}
    void show_glyph(Run&, const CorPlacedGlyph& glyph) { glyphs.push_back(glyph); }
    void end_string(Run&, const CorShownString&) {}
    void text_adjustment(Run&, double) {}
    void draw_object(Run&, const CorDrawnObject&) {}
    void paint_pattern(Run&, const CorPaintedPattern&) {}
    void begin_marked(Run&, MarkedEntry&, bool) {}
    void end_marked(Run&, MarkedEntry&, bool) {}
    void limit_reached(Run&, CorWalkLimit) {}
};
static_assert(CorReadingConsumer<PlacedGlyphs>);

constexpr int64_t kUnboundedWork = INT64_MAX / 2;

std::vector<CorPlacedGlyph> placed_glyphs(const CorContentResources& resources, std::span<const uint8_t> content) {
    PlacedGlyphs placed;
    CorPageWork work;
    work.work_left = kUnboundedWork;
    walk_content(CorWalkStart{.content = content, .resources = resources}, work, placed);
    return std::move(placed.glyphs);
}

bool comparable_matrix(const CorMatrix& m) {
    const float values[] = {m.a, m.b, m.c, m.d, m.e, m.f};
    for (const float value : values) {
        if (!(std::fabs(value) < kMaxComparedCoordinate)) return false;
    }
    return true;
}

bool same_placement(const CorPlacedGlyph& kept, const CorPlacedGlyph& placed) {
    const CorMatrix& a = kept.matrix;
    const CorMatrix& b = placed.matrix;
    return kept.code == placed.code && near(a.a, b.a) && near(a.b, b.b) && near(a.c, b.c) && near(a.d, b.d) &&
           near(a.e, b.e) && near(a.f, b.f);
}

// A rewrite, and whether the glyphs it kept are the ones its output places (true too when that
// cannot be judged: a failed rewrite, which is not used, or places too far out to compare).
struct Rewritten {
    std::string out;
    bool kept_as_placed = true;
};

Rewritten rewrite(const CorContentResources& resources, std::span<const uint8_t> content,
                  std::span<const CorRect> rects) {
    CorFormRedactions forms;
    std::vector<CorPlacedGlyph> kept;
    CorRedactionContext context;
    context.rects = rects;
    context.forms = &forms;
    context.kept_glyphs = &kept;
    Rewritten result{rewrite_page_stream(context, content, CorMatrix{}, resources, nullptr)};
    if (!context.failure.empty()) return result;
    for (const CorPlacedGlyph& glyph : kept) {
        if (!comparable_matrix(glyph.matrix)) return result;
    }
    const std::vector<CorPlacedGlyph> placed = placed_glyphs(resources, bytes_of(result.out));
    result.kept_as_placed = placed.size() == kept.size();
    for (size_t i = 0; i < kept.size() && result.kept_as_placed; ++i) {
        result.kept_as_placed = same_placement(kept[i], placed[i]);
    }
    return result;
}

bool comparable(const Glyph& glyph) {
    const float values[] = {glyph.box.x0, glyph.box.y0, glyph.box.x1, glyph.box.y1};
    for (const float value : values) {
        if (!(std::fabs(value) < kMaxComparedCoordinate)) return false;
    }
    return true;
}

// Every token as the reader splits it: kind and bytes, inline image data left out (the rewrite
// copies it as it stands). Checks that every token lies within the bytes and that the reader
// always moves on.
struct ReadTokens {
    std::string tokens;
    bool replacement_text = false;
    bool inline_image = false;
    std::string images;  // every inline image, BI through its end
};

ReadTokens read_tokens(std::span<const uint8_t> content) {
    ReadTokens read;
    CorPdfValue value;
    size_t cursor = 0;
    auto slot = [&value](size_t) -> CorPdfValue& { return value; };
    while (true) {
        const size_t before = cursor;
        const CorContentToken token = next_content_token(content, cursor, slot);
        if (token.kind == CorContentTokenKind::end) break;
        if (cursor <= before || token.start > token.end || token.end > content.size() || token.end != cursor) {
            std::abort();
        }
        if (token.kind == CorContentTokenKind::stray || token.kind == CorContentTokenKind::unreadable) continue;
        const std::string_view text = content_token_text(content, token);
        read.tokens.append(text);
        read.tokens.push_back('\n');
        std::string actual_text;
        if (token.kind == CorContentTokenKind::operand && value.kind == kValueDictionary &&
            actual_text_from_properties(value.dict_text, actual_text)) {
            read.replacement_text = true;
        }
        if (token.kind == CorContentTokenKind::keyword && text == "BI") {
            read.inline_image = true;
            const size_t image_start = cursor;
            skip_inline_image(content, cursor);
            if (cursor > content.size() || cursor < image_start) std::abort();
            read.images.append(reinterpret_cast<const char*>(content.data() + token.start), cursor - token.start);
            read.images.push_back('\n');
        }
    }
    return read;
}

bool boxes_meet(const CorRect& a, const CorRect& b) {
    return a.x0 <= b.x1 + tolerance_at(b.x1) && b.x0 <= a.x1 + tolerance_at(a.x1) &&
           a.y0 <= b.y1 + tolerance_at(b.y1) && b.y0 <= a.y1 + tolerance_at(a.y1);
}

// Whether the layout could take one of `a` and `b` for the other drawn again over itself: the
// same text, the origin moved by less than a twentieth of the glyph's size (the larger side of
// the larger box stands for it here).
bool redrawn(const Glyph& a, const Glyph& b) {
    constexpr float kRedrawnDistance = 0.05f;
    const float size = std::max({a.box.x1 - a.box.x0, a.box.y1 - a.box.y0, b.box.x1 - b.box.x0, b.box.y1 - b.box.y0});
    return a.codepoint == b.codepoint &&
           std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y) <= kRedrawnDistance * size + kTolerance;
}

bool same_glyph(const Glyph& a, const Glyph& b) {
    return a.codepoint == b.codepoint && near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) &&
           near(a.box.x0, b.box.x0) && near(a.box.y0, b.box.y0) && near(a.box.x1, b.box.x1) &&
           near(a.box.y1, b.box.y1);
}

// Matches the glyphs after a redaction to those before it: each to one of the same text at the
// same place, with the same box. Glyphs before that find none went; they must lie under the
// rectangle. The layout keeps the first of like glyphs drawn over one another in a row (text
// drawn twice to look bold), so a glyph hidden that way comes back when the one it repeated
// goes, and may then hide the next.
void check_redaction(const std::vector<Glyph>& before, const std::vector<Glyph>& after, const CorRect& rect) {
    std::vector<bool> matched(before.size(), false);
    std::vector<const Glyph*> appeared;
    for (const Glyph& glyph : after) {
        bool found = false;
        for (size_t i = 0; i < before.size() && !found; ++i) {
            if (!matched[i] && same_glyph(glyph, before[i])) matched[i] = found = true;
        }
        if (!found) appeared.push_back(&glyph);
    }
    const CorRect point{(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, (rect.x0 + rect.x1) / 2,
                        (rect.y0 + rect.y1) / 2};
    size_t gone = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (matched[i]) continue;
        ++gone;
        bool hidden = false;
        for (const Glyph* glyph : appeared) hidden = hidden || redrawn(*glyph, before[i]);
        if (!hidden && !boxes_meet(before[i].box, point)) std::abort();  // a glyph away from the rectangle went
    }
    for (const Glyph* glyph : appeared) {
        bool twin_went = false;
        for (size_t i = 0; i < before.size() && !twin_went; ++i) {
            twin_went = !matched[i] && redrawn(before[i], *glyph);
        }
        // A glyph reported over a like one in the result: which of such glyphs the layout keeps
        // depends on what was drawn between them, which the redaction changed.
        bool over_a_twin = false;
        for (const Glyph& other : after) over_a_twin = over_a_twin || (&other != glyph && redrawn(other, *glyph));
        if (!twin_went && !over_a_twin) std::abort();  // a glyph moved, changed or appeared
    }
    if (gone == 0) std::abort();  // the target stayed
}

// Whether two glyphs the layout reports are like glyphs over one another: which of such glyphs
// it keeps depends on what is drawn between them, so they are not compared one for one.
bool has_redrawn_glyphs(const std::vector<Glyph>& glyphs) {
    for (size_t i = 0; i < glyphs.size(); ++i) {
        for (size_t j = i + 1; j < glyphs.size(); ++j) {
            if (redrawn(glyphs[i], glyphs[j])) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CorContentResources fonts = make_fonts();
    const std::span<const uint8_t> content(data, size);
    const ReadTokens read = read_tokens(content);

    // Without rectangles the rewrite reads back as the tokens it wrote. Where an inline image
    // ends depends on what follows it, which the rewrite writes anew: streams with one are exempt.
    // Where an inline image ends decides what follows it, so the glyphs kept are compared with
    // those placed only where the output's images are the input's.
    const Rewritten once = rewrite(fonts, content, {});
    const Rewritten twice = rewrite(fonts, bytes_of(once.out), {});
    const ReadTokens read_once = read_tokens(bytes_of(once.out));
    if (!read_once.inline_image && read_once.tokens != read_tokens(bytes_of(twice.out)).tokens) std::abort();
    if (read_once.images == read.images && !once.kept_as_placed) std::abort();

    // Replacement text stands for its glyphs in extraction and goes with them in redaction, so
    // glyphs are not compared one for one there.
    if (read.replacement_text) return 0;
    const std::vector<Glyph> before = extract(fonts, content);
    for (const Glyph& glyph : before) {
        if (!comparable(glyph)) return 0;
    }
    if (before.size() > kMaxComparedGlyphs || has_redrawn_glyphs(before)) return 0;
    // Targets spread over the glyphs, chosen by the input's size so that runs vary them.
    size_t tried = 0;
    for (size_t step = 0; step < before.size() && tried < kMaxTargets; ++step) {
        const Glyph& target = before[(step * 7 + size) % before.size()];
        const CorRect& box = target.box;
        if (box.x1 - box.x0 < kMinTargetSide || box.y1 - box.y0 < kMinTargetSide) continue;
        ++tried;
        const float cx = (box.x0 + box.x1) / 2;
        const float cy = (box.y0 + box.y1) / 2;
        const CorRect rect{cx - kTargetHalfSide, cy - kTargetHalfSide, cx + kTargetHalfSide, cy + kTargetHalfSide};
        const Rewritten redacted = rewrite(fonts, content, {&rect, 1});
        // An image whose end its dictionary's numbers or the content after it decide may end
        // elsewhere once the content after it is written anew (a damaged image's size may then
        // fit the stream): such streams are not compared.
        if (read_tokens(bytes_of(redacted.out)).images != read.images) continue;
        if (!redacted.kept_as_placed) std::abort();
        check_redaction(before, extract(fonts, bytes_of(redacted.out)), rect);
    }
    return 0;
}
