// The page workers of text insertion: each page gets the call's embedded fonts in its font
// resources (whichever object holds its font dictionary is rewritten) and a new, deflated
// content stream that draws its items glyph by glyph.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"
#include "edit/insert_text/insert_layout.h"
#include "edit/insert_text/insert_request.h"

namespace CorExtract {

struct CorInsertFont;

// Adds `entries` to the font resources of a page. `page_dict` is the page's dictionary text,
// edited in place when the page itself holds the edited dictionary; other rewritten objects
// (resources, font dictionary or ancestor) are added to `stored` as complete object texts. The
// resources are those the engine reads (find_inherited_page_entry). An object that is no plain
// dictionary (an object stream, another stream, the catalog, a page-tree node) is never
// rewritten: when the resources or their font dictionary are held by one, or inherited from an
// ancestor that is a stream, or when a /Resources that is no dictionary was passed over on the
// way, the page gets a resources dictionary of its own instead, with the resource entries it
// reads and the fonts.
// Object loads are made under `document_mutex`.
void add_fonts_to_page_resources(CorPdfDocument& document, std::mutex& document_mutex, int32_t page_number,
                                 std::string& page_dict, const std::string& entries, CorInsertObjectTexts& stored);

// The font dictionary text that a page's resources use (inline or from its object, inherited
// through /Parent), found by the same lookup as the edit above; empty when there is none.
std::string find_page_font_dictionary(CorPdfDocument& document, std::mutex& document_mutex, int32_t page_number);

// The unfiltered content text that draws a page's items; `fonts` holds one font (or null) per
// item. An item without a font is drawn with the fonts of its code points when
// `code_point_fonts` (one list per item, as long as the item's decoded text, or empty) has them:
// code points without a font are left out. `view_to_user` maps page view space to PDF user
// space; `quarter_turns` is the page's rotation in quarter turns. Layout runs under
// `layout_mutex`. `glyph_texts` (when given) receives, per font, the characters of each glyph
// drawn that its font's ToUnicode map would read otherwise (see CorGlyphTexts), the first
// drawing of a glyph deciding. `code_books` (when given) give the extra code that each glyph
// drawn for other characters than its own code reads as is drawn with (see CorGlyphCodeBook).
// Throws std::runtime_error naming the item ("item 1: ...") for an item whose text would be
// drawn below kMinDrawnFontSize (a single line shrunk to the width of a narrow rectangle).
std::string build_insert_page_content(const std::vector<CorInsertTextItem>& items,
                                      const std::vector<CorInsertFont*>& fonts, const CorMatrix& view_to_user,
                                      int quarter_turns, std::mutex& layout_mutex,
                                      const std::vector<std::vector<CorInsertFont*>>* code_point_fonts = nullptr,
                                      CorFontGlyphTexts* glyph_texts = nullptr,
                                      const CorFontCodeBooks* code_books = nullptr);

// The page's new content stream (deflated) drawn again as its worker drew it, with the call's code
// books: for a page that draws a glyph with an extra code.
std::vector<uint8_t> redraw_insert_page_content(CorPdfDocument& document, std::mutex& document_mutex,
                                                const CorInsertPageJob& job, const std::vector<CorInsertFont*>& fonts,
                                                const std::vector<std::vector<CorInsertFont*>>* code_point_fonts,
                                                const CorFontCodeBooks& code_books);

// The body of one page worker: takes jobs until none is left.
void run_insert_text_worker(CorInsertWorkerContext context);

}  // namespace CorExtract
