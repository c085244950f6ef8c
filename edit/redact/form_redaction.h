// Streams rewritten once for all their drawings: tiling pattern cells, and the Forms of a rewrite
// without instances (form_instances.h gives each drawing of a Form its own). Every drawing is
// tested with its own placement and only records which glyphs it removes; once all pages of a
// call are done, the stream is rewritten once without every glyph that any drawing removed. The
// result does not depend on the order in which pages or drawings were handled.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "content/form_xobjects.h"
#include "edit/redact/glyph_redaction.h"
#include "edit/redact/marked_content.h"

namespace CorExtract {

struct CorPdfDocument;

// What the drawings of one Form lose, and what is needed to rewrite it.
struct CorFormRedaction {
    int32_t object_number = 0;
    std::shared_ptr<const std::vector<uint8_t>> content;  // decoded
    // The resources its glyphs are measured with: those of the first drawing recorded (a Form
    // without resources of its own takes its fonts from whoever draws it).
    std::shared_ptr<const CorContentResources> resources;
    CorVerticalFontsByName vertical;
    std::shared_ptr<const CorFormXObjectsByName> nested;
    // Glyphs, and operators (Do of Forms too deep to follow, marked points), that some drawing
    // removed; sorted and unique once normalized.
    CorGlyphIds removed;
    // Where it was first drawn: the page and the Forms between (outermost first), whose
    // resources a Form without its own uses.
    bool drawer_known = false;
    int32_t drawer_page = -1;
    std::vector<int32_t> drawer_forms;
    size_t normalized_size = 0;  // the size of `removed` when it was last normalized
};

// Drawings of one Form repeat the same removals; the list is compacted as it grows, so its
// memory follows the Form's glyphs, not the number of drawings.
void compact_form_redaction(CorFormRedaction& form);

// By object number.
using CorFormRedactions = std::map<int32_t, CorFormRedaction>;

// The record of `form` in `forms`, created from it on first use.
CorFormRedaction& form_redaction_entry(CorFormRedactions& forms, const CorFormXObject& form,
                                       std::shared_ptr<const std::vector<uint8_t>> content);

// Adds what `from` records to `into`: removals are united; a Form new to `into` is moved over,
// one already there keeps its content and maps. Merging pages in ascending order therefore
// gives every Form the maps of its first drawing on the lowest page.
void merge_form_redactions(CorFormRedactions& into, CorFormRedactions&& from);

// Sorts the removal lists of every record.
void normalize_form_redactions(CorFormRedactions& forms);

// Whether the Form, or a Form it draws (at any depth), loses anything in `all`.
bool form_loses_anything(const CorFormRedactions& all, int32_t form_number);

// A marked-content sequence of a page that kept every glyph of its own drawing but drew Forms:
// whether it keeps its replacement text depends on what those Forms lose over the whole call,
// known only once every page is done.
struct CorPendingSequence {
    size_t patch_at = 0;  // where its properties are in the page's content
    size_t patch_length = 0;
    std::string replacement;
    CorPropertyListPlace place;  // its named property list, if any
    size_t forms_from = 0;       // the Forms drawn inside it: drawn_forms[forms_from, forms_to)
    size_t forms_to = 0;
};

// A page's pending sequences, and the Forms its own content drew (once per drawing, in order)
// that they refer to by position.
struct CorPendingSequences {
    std::vector<int32_t> drawn_forms;
    std::vector<CorPendingSequence> sequences;
};

// Settles the pending sequences of a page's content: those whose Forms lose anything lose
// their replacement text; their property lists go to `properties` as stripped or kept.
void settle_pending_sequences(std::vector<uint8_t>& content, CorPendingSequences& pending,
                              const CorFormRedactions& all, CorPropertyListUse& properties);

// The Form's new content: its stream without every glyph and operator its record lists. `all`
// (normalized) tells which nested Forms lose something, for the marked content around their
// drawings. `document`, when given, resolves named property lists, whose use goes into
// `properties` (when given).
std::vector<uint8_t> rewrite_redacted_form(const CorFormRedaction& form, const CorFormRedactions& all,
                                           CorPdfDocument* document, CorPropertyListUse* properties = nullptr);

}  // namespace CorExtract
