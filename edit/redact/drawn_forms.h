// Which Forms a document still draws, and which tiling patterns it still paints, once a
// redaction's update is in place. A Form whose drawings all received instances of their own may
// then be overwritten; one that any page, Form, pattern cell, soft mask, Type 3 glyph or
// annotation appearance still draws must stay as it is. A pattern cell that a page outside the
// call paints is rewritten as a copy for the pages asked, unless a Form or another stream those
// pages reach paints it too.
//
// The answers come from the content walk (content/content_walk.h) with a consumer that reads no
// text and records what content draws (Do) and paints (scn and SCN with a pattern): the walk
// decides which Forms and pattern cells are entered and loads them, strictly decoded; the
// consumer asks it to enter what it does not enter of its own accord (the group of a soft mask
// that gs sets, the glyph procedures of a Type 3 font that Tf or gs selects, the Forms a pattern
// cell draws), and walks the pages, the annotations' appearances and the Forms the update keeps as
// starts of their own. A Form is recorded as drawn wherever a Do names it, entered or not (drawn
// inside itself, past the nesting depth), and a pattern as painted wherever its cell is painted
// with: a resources dictionary that names a Form or a pattern draws and paints nothing by naming
// it. Each Form is followed once per resources it is read in (again only from a shallower level),
// so that the cost follows the document's objects and not how often they are drawn. The whole
// pass is paid from one work allowance (a page's, kMaxPageWork), the resources it reads included;
// past it, past kMaxDrawnResourcesLoads, or where content does not decode, the answer is every
// object asked about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "core/document.h"
#include "edit/redact/form_instances.h"

namespace CorExtract {

// Resources read for streams walked outside a page's Form maps (Forms kept, annotation
// appearances, soft mask groups, glyph procedures), each with the Forms it names: real documents
// share a few; past this many the pass stops, as past its allowance.
inline constexpr size_t kMaxDrawnResourcesLoads = 1024;

// What a redaction's update rewrites, and what that keeps drawing: the pages whose content it
// rewrites, the Forms those pages and the instances draw as they are, and the Forms the instances
// are made of, each with the resources it takes from its drawer ("" when it has its own).
struct CorRewrittenDrawing {
    std::set<int32_t> pages;
    std::set<CorKeptDrawing> kept;
    std::vector<CorKeptDrawing> instances;
};

// The Forms of `candidates` that remain drawn: by the pages not rewritten (their content as it
// is), by the Forms kept, by what the rewritten pages and the instances reach other than by their
// own Do operators (which now draw instances or kept Forms), by every annotation appearance, and
// by whatever those draw in turn.
std::set<int32_t> find_still_drawn_forms(CorPdfDocument& document, const std::set<int32_t>& candidates,
                                         const CorRewrittenDrawing& rewritten);

// The tiling patterns of `patterns` that something other than the rewritten pages paints: a page
// not in `rewritten_pages`, an annotation appearance (on any page), or whatever those draw in
// turn.
std::set<int32_t> find_patterns_painted_elsewhere(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                                  const std::set<int32_t>& rewritten_pages);

// The tiling patterns of `patterns` that the rewritten pages paint other than with their own
// content: through the Forms kept or made instances of, the pattern cells, soft masks and Type 3
// glyphs they reach, and whatever those draw in turn.
std::set<int32_t> find_patterns_painted_by(CorPdfDocument& document, const std::set<int32_t>& patterns,
                                           const CorRewrittenDrawing& rewritten);

}  // namespace CorExtract
