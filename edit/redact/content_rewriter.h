// The redaction content rewriter: turns a content stream into one in which every glyph whose box
// touches a redaction rectangle is gone and every other glyph stays where it was. It is a
// consumer of the content walk of text extraction (content/content_walk.h), which keeps the
// graphics and text state, places every glyph and decides which Forms and pattern cells are
// entered, with one work allowance for the page (past it the page fails); the rewriter copies
// every operator with its operands as the content has them; text-showing operators that lose a
// glyph come out as TJ arrays of the kept glyphs, with numbers that carry the pen over the
// removed ones. Text shown outside BT ... ET is treated like any other (viewers draw it). Every
// Form the walk enters is followed, with the text state of its drawing: a drawing that loses
// something names an instance of the Form rewritten for it (form_instances.h), or, without
// instances, records what it loses (form_redaction.h); so is every tiling pattern's cell
// (pattern_lattice.h). Marked content that loses a glyph loses its /ActualText, /Alt and /E.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "content/content_resources.h"
#include "content/form_xobjects.h"
#include "content/vertical_metrics.h"
#include "core/font_types.h"
#include "core/object_text.h"
#include "edit/redact/content_decoding.h"
#include "edit/redact/form_instances.h"
#include "edit/redact/form_redaction.h"
#include "edit/redact/glyph_redaction.h"
#include "edit/redact/marked_content.h"
#include "edit/write/incremental_writers.h"

namespace CorExtract {

struct CorPdfDocument;

// Bytes of distinct Form instances one page may hold; a page whose drawings need more cannot be
// redacted and fails (only hostile nesting gets near it: drawings that lose the same glyphs share).
inline constexpr int64_t kMaxRedactionInstanceBytes = int64_t{256} << 20;

// What the rewrites of one page (its content and every Form it draws) share.
struct CorRedactionContext {
    std::span<const CorRect> rects;  // in the page's user space, ordered
    // Resolves what the resource maps do not hold (XObjects the Form loader left out, named
    // property lists); null leaves those as they are.
    CorPdfDocument* document = nullptr;
    int32_t page_index = -1;
    // Checked Form contents: with them (and a document and `forms`) the walk decodes the Forms and
    // pattern cells it enters strictly, through this cache; null enters the contents of the Form
    // records as loaded, and no pattern cell.
    CorFormContentCache* form_contents = nullptr;
    // Receives what each drawn Form (and tiling pattern) loses; null leaves them unfollowed.
    CorFormRedactions* forms = nullptr;
    // When set, every drawing of a Form that loses something gets an instance of its own here
    // (see form_instances.h) and Forms are no longer recorded in `forms` (patterns still are).
    CorFormInstances* instances = nullptr;
    // With `instances`: the fonts written vertically of each Form, read at its first drawing.
    std::map<int32_t, CorVerticalFontsByName> form_vertical_fonts;
    int64_t instance_bytes_left = kMaxRedactionInstanceBytes;
    // The indirect property lists with replacement text that the page's own content used (the
    // Forms' are counted when they are rewritten).
    CorPropertyListUse properties;
    // The page's sequences whose fate waits on the Forms they draw (see form_redaction.h).
    CorPendingSequences pending;
    bool pending_enabled = false;  // the caller settles them; else they are decided at once
    // When set, receives every glyph that the stream given to rewrite_page_stream keeps (not
    // those of the Forms and patterns it draws), where the content walk placed it.
    std::vector<CorPlacedGlyph>* kept_glyphs = nullptr;
    // Set when the page cannot be redacted (a Form that cannot be read under a rectangle, content
    // past the work allowance of the walk); the rewrite is then not to be used.
    std::string failure;
    // The text objects read against the rectangles (BT ... ET, in the page's content and in each
    // drawing of a Form or pattern cell it follows; text shown outside BT ... ET counts as one
    // object up to the next BT), and how many of them lost a glyph. A Form's final rewrite,
    // which only applies decisions made before, counts nothing.
    size_t scanned_text_objects = 0;
    size_t text_objects_losing_glyphs = 0;
};

// Rewrites one stream of a page: ctm is the transformation at its start, `resources` what its
// operators name (its fonts, the Forms its Do operators may draw), `vertical` the fonts among
// them written vertically. Glyphs are decided by the context's rectangles. With the context's
// `instances`, `slots` (when given) receives where the output names instances and `kept` (when
// given) the original Forms it still draws.
std::string rewrite_page_stream(CorRedactionContext& context, std::span<const uint8_t> content, const CorMatrix& ctm,
                                const CorContentResources& resources, const CorVerticalFontsByName* vertical,
                                std::vector<CorInstanceSlot>* slots = nullptr, std::set<CorKeptDrawing>* kept = nullptr);

// The rewrite of one stream on its own, with every Form it draws rewritten into replaced_streams
// (when given) without whatever any of its drawings removed.
std::string rewrite_content_stream(std::span<const uint8_t> content, const CorMatrix& ctm,
                                   std::span<const CorRect> rects, const CorFontMaps& fonts,
                                   const std::shared_ptr<const CorFormXObjectsByName>& forms,
                                   ReplacedStreamMap* replaced_streams, int32_t depth = 0);

// The rewrite of a Form's stream with exactly the glyphs and operators of `removals` removed
// (used once all drawings of the Form are known).
struct CorFormRewriteRequest {
    std::span<const uint8_t> content;
    // What its operators name (fonts, the Forms its Do operators may name), and the fonts among
    // them written vertically.
    const CorContentResources* resources = nullptr;
    const CorVerticalFontsByName* vertical = nullptr;
    const CorGlyphIds* removals = nullptr;  // sorted
    const CorFormRedactions* all = nullptr;  // what nested Forms lose
    // Resolves named property lists; their use goes into `properties` (when given).
    CorPdfDocument* document = nullptr;
    int32_t form_number = 0;
    CorPropertyListUse* properties = nullptr;
    // Where it was drawn, for the resources it inherits: the page (-1: unknown) and the Forms
    // between (outermost first).
    int32_t drawer_page = -1;
    std::span<const int32_t> drawer_forms;
};
std::string rewrite_stream_with_removals(const CorFormRewriteRequest& request);

}  // namespace CorExtract
