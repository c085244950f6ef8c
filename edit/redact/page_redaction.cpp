/*
 * Redacts one page without writing anything into the file: the caller's rectangles go from page
 * view space into user space, the page's content is loaded strictly along with its resources and
 * vertical fonts, and rewrite_page_stream runs over it with a CorRedactionContext whose results
 * are then moved into a CorPageRedaction. redact_page_content leaves the Forms and pending
 * sequences it records for a caller to combine across pages. redact_page handles one page alone:
 * it runs without Form instances, settles the pending sequences against that page's own Forms, and
 * rewrites each Form once.
 */
#include "edit/redact/page_redaction.h"

#include "content/page_resources.h"
#include "core/page_boxes.h"
#include "edit/redact/content_rewriter.h"
#include "edit/redact/glyph_redaction.h"

namespace CorExtract {

std::vector<CorRect> rects_to_user_space(std::span<const CorRect> rects, const float media_box[4],
                                         const CorMatrix* view_matrix) {
    std::vector<CorRect> converted;
    converted.reserve(rects.size());
    if (view_matrix != nullptr) {
        const CorMatrix& m = *view_matrix;
        const float determinant = m.a * m.d - m.b * m.c;
        // A singular view matrix has no inverse, so it falls through to the MediaBox flip below.
        if (determinant != 0) {
            // Inverse of the affine matrix: the 2x2 part divided by the determinant, and the
            // translation taken back through it. For the flip {1,0,0,-1,0,792}, det is -1 and the
            // inverse is {1,0,0,-1,0,792} again.
            const CorMatrix inverse{m.d / determinant,
                                    -m.b / determinant,
                                    -m.c / determinant,
                                    m.a / determinant,
                                    (m.c * m.f - m.d * m.e) / determinant,
                                    (m.b * m.e - m.a * m.f) / determinant};
            for (const CorRect& rect : rects) converted.push_back(transform_rect_bounds(rect, inverse));
            return converted;
        }
    }
    // Without a usable matrix, x is offset by the MediaBox left and y is flipped against its top.
    // y0 and y1 swap places, so an ordered rectangle stays ordered: with box [0 0 612 792],
    // (10,20,110,70) becomes (10,722,110,772).
    const float left = media_box[0];
    const float top = media_box[3];
    for (const CorRect& rect : rects) {
        converted.push_back(CorRect{left + rect.x0, top - rect.y1, left + rect.x1, top - rect.y0});
    }
    return converted;
}

bool redact_page_content(CorPdfDocument& document, int32_t page_index, std::span<const CorRect> rects,
                         const CorMatrix* view_matrix, CorFormContentCache& form_contents, CorPageRedaction& out,
                         bool instance_forms) {
    // Reset first, so a reused out carries nothing over from an earlier page.
    out = CorPageRedaction{};
    const CorPageBoxes boxes = read_page_boxes(document, page_index);
    const std::vector<CorRect> user_rects = rects_to_user_space(rects, boxes.media_box, view_matrix);

    std::vector<uint8_t> content;
    if (!load_page_content_strictly(document, page_index, content, out.failure)) {
        out.failure = "page " + std::to_string(page_index) + ": " + out.failure;
        return false;
    }
    // A page without content succeeds with empty out.content, before its resources or fonts are
    // loaded.
    if (content.empty()) return true;

    CorContentResources resources;
    load_page_resources(document, resources, page_index);

    CorRedactionContext context;
    context.rects = user_rects;
    context.document = &document;
    context.page_index = page_index;
    context.form_contents = &form_contents;
    context.forms = &out.forms;
    // With instances, each drawing gets its own instance; without them, sequences that wait on
    // Forms are collected as pending, to be settled once every Form is known.
    context.instances = instance_forms ? &out.instances : nullptr;
    context.pending_enabled = !instance_forms;
    const CorVerticalFontsByName vertical =
        load_vertical_fonts(document, resources.objects->fonts, &form_contents.vertical_fonts);
    // The rewrite starts at the identity matrix, because the rectangles are already in this page's
    // user space.
    const std::string rewritten =
        rewrite_page_stream(context, content, CorMatrix{}, resources, &vertical, &out.slots, &out.kept);
    // On failure every partial result is cleared, so nothing from a half-done rewrite is left in
    // out.
    if (!context.failure.empty()) {
        out.failure = "page " + std::to_string(page_index) + ": " + context.failure;
        out.forms.clear();
        out.instances = CorFormInstances{};
        out.slots.clear();
        out.kept.clear();
        return false;
    }
    out.content.assign(rewritten.begin(), rewritten.end());
    out.properties = std::move(context.properties);
    out.scanned_text_objects = context.scanned_text_objects;
    out.text_objects_losing_glyphs = context.text_objects_losing_glyphs;
    out.pending = std::move(context.pending);
    normalize_form_redactions(out.forms);
    return true;
}

bool redact_page(std::vector<uint8_t>& out, CorPdfDocument& document, int32_t page_index,
                 std::span<const CorRect> rects, ReplacedStreamMap* replaced_streams, const CorMatrix* view_matrix,
                 std::string* failure) {
    out.clear();
    CorFormContentCache form_contents;
    CorPageRedaction page;
    // false: each Form gathers what all of its drawings lose, rather than getting instances.
    if (!redact_page_content(document, page_index, rects, view_matrix, form_contents, page, false)) {
        if (failure != nullptr) *failure = page.failure;
        return false;
    }
    // Only this page's Forms exist here, so its pending sequences are settled against them at
    // once.
    settle_pending_sequences(page.content, page.pending, page.forms, page.properties);
    out = std::move(page.content);
    if (replaced_streams != nullptr) {
        // Only positive object numbers are written into replaced_streams. Each Form is rewritten
        // once, with the whole page.forms map passed along.
        for (const auto& [number, form] : page.forms) {
            if (number > 0) (*replaced_streams)[number] = rewrite_redacted_form(form, page.forms, &document);
        }
    }
    return true;
}

}  // namespace CorExtract
