// Rendered glyphs kept for the pages of a document drawn again and again.
//
// MuPDF keeps at most 1 MiB of rendered glyphs and empties its cache when that is full: a
// manual in Chinese, Japanese or Korean uses thousands of distinct glyphs, so the common ones
// are rendered anew every few pages (up to half of the time a page takes). The library is
// linked so that MuPDF's fz_render_glyph comes here first (see CMakeLists.txt, --wrap): while a
// page of a document is drawn, the glyphs MuPDF would cache itself are also kept here, up to
// 32 MiB for all documents, the least recently used leaving first, and each document's glyphs
// leave with the document. A glyph is handed out again only for the same font, glyph, subpixel
// position and rendering matrix (MuPDF's quantised ones, compared bit for bit), anti-aliasing,
// colour model and alpha, so the pixels drawn are those MuPDF's own rendering gives.
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace CorPdfium {

// Glyphs rendered on this thread while the scope lives are cached for `doc`.
class GlyphCacheScope {
public:
    GlyphCacheScope(fz_context* ctx, pdf_document* doc);
    ~GlyphCacheScope();
    GlyphCacheScope(const GlyphCacheScope&) = delete;
    GlyphCacheScope& operator=(const GlyphCacheScope&) = delete;

private:
    fz_context* previous_ctx_;
    pdf_document* previous_doc_;
};

// Drops the glyphs cached for `doc`; call before the document (and its context) go.
void forget_cached_glyphs(fz_context* ctx, pdf_document* doc);

}  // namespace CorPdfium
