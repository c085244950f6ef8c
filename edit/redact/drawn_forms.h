// Which Forms a document still draws once a redaction's update is in place. A Form whose
// drawings all received instances of their own may then be overwritten; one that any page,
// Form, pattern, soft mask, Type 3 glyph or annotation appearance still shows must stay as it is.
// The walk reads content streams for the names their Do operators draw; it is bounded in the
// streams it visits and the bytes it decodes, and past those bounds it answers that every Form
// asked about is still drawn.
//
// Its one question: which of these objects can anything in the document still reach? It is a
// pass of its own, not a run of the content walk (content/content_walk.h), because the two ask
// different things. The walk follows one page's drawing as readers draw it: each drawing of a
// Form again (in the state of its Do), within the page's work allowance, declining a Form drawn
// inside itself or past the nesting depth. Reachability must count exactly those declined Forms
// as drawn, must read streams the walk never enters (soft mask groups, Type 3 glyph procedures,
// annotation appearances, pattern cells for extraction), and reads each stream once per
// resources it inherits, over the whole document rather than one page, so that its cost follows
// the document's objects and not how often they are drawn. It needs no state but the name of
// each Do, so it steps the operators with the one token reader and inline-image reader, under
// bounds of its own sized for a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "core/document.h"
#include "edit/redact/form_instances.h"

namespace CorExtract {

// Streams (page contents, Forms, pattern cells, glyph procedures, appearances) and annotations
// visited, and bytes decoded, by one walk.
inline constexpr size_t kMaxDrawnFormVisits = 65536;
inline constexpr size_t kMaxDrawnFormBytes = size_t{512} << 20;

// The Forms of `candidates` that remain drawn: by the pages not in `rewritten_pages` (their
// content as it is), by the drawings that the rewritten pages and their instances keep
// (`kept`, with the resources of `rewritten_resources` for their patterns, soft masks and
// Type 3 fonts), by every annotation appearance, and by whatever those draw in turn.
std::set<int32_t> find_still_drawn_forms(CorPdfDocument& document, const std::set<int32_t>& candidates,
                                         const std::set<int32_t>& rewritten_pages,
                                         const std::set<CorKeptDrawing>& kept,
                                         const std::vector<std::string>& rewritten_resources);

// The tiling patterns of `patterns` that something other than the rewritten pages paints: named
// by the resources of a page not in `rewritten_pages`, of an annotation appearance (on any page)
// or of whatever those draw in turn. Past the walk's bounds, all of them.
std::set<int32_t> find_patterns_painted_elsewhere(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                                  const std::set<int32_t>& rewritten_pages);

// The tiling patterns of `patterns` named by `naming_resources`, by the resources of the Forms
// of `kept`, by those of the pattern cells, soft masks and Type 3 glyphs that
// `reaching_resources` name (not by these resources themselves), or by whatever all those draw
// in turn. Past the walk's bounds, all of them.
std::set<int32_t> find_patterns_painted_by(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                           const std::set<CorKeptDrawing>& kept,
                                           const std::vector<std::string>& naming_resources,
                                           const std::vector<std::string>& reaching_resources);

}  // namespace CorExtract
