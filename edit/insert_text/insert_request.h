// The text-insertion request: the JSON text that Document.insert_text_to_pages_json receives,
// read into items per page, and the records that carry those items through one insertion call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/content_end_state.h"
#include "edit/insert_text/embedded_font_objects.h"

namespace CorExtract {

struct CorPdfDocument;
struct CorInsertFont;

// The smallest font size that the content of inserted text writes (three decimals): text drawn
// smaller would be written at size 0, which draws nothing.
inline constexpr float kMinDrawnFontSize = 0.001f;

// One piece of text to draw. `rect` is x0, y0, x1, y1 in points of the displayed page (origin
// top left, y down; read from any two opposite corners, x0 <= x1 and y0 <= y1); `color` holds 0
// to 255 per component.
struct CorInsertTextItem {
    std::string text;
    float rect[4] = {0, 0, 0, 0};
    float size = 12.0f;
    int32_t color[3] = {0, 0, 0};
    bool bold = false;
    bool italic = false;
    bool multiline = false;
    std::string font_family;
};

// Page index to the page's items, in ascending page index.
using CorInsertTextRequest = std::map<int32_t, std::vector<CorInsertTextItem>>;

struct CorInsertPageJob {
    int32_t page_index = 0;
    std::vector<CorInsertTextItem> items;
};

// Object number to a complete object text ("N G obj ... endobj"), as the incremental writer
// takes it.
using CorInsertObjectTexts = std::map<int32_t, std::string>;

struct CorInsertFont;

// What a page draws with one font, as far as its ToUnicode map is concerned: each glyph drawn for
// other characters than its font's charmap gives it, with those characters (distinct pairs, in the
// order first drawn), and the glyphs drawn for the characters the charmap gives them.
struct CorGlyphDrawings {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> texts;
    std::set<std::pair<uint32_t, std::vector<uint32_t>>> seen;  // the pairs of `texts`
    std::set<uint32_t> charmap_glyphs;
};
// Per font of a page, what it draws (see CorGlyphDrawings).
using CorFontGlyphTexts = std::map<const CorInsertFont*, CorGlyphDrawings>;

// What a font's codes read as in one call, over every page drawn: a glyph drawn for the
// characters its charmap gives it keeps its own code for them, and so does, where it is drawn for
// none of those, the first other text it is drawn for (the first page, in page order, deciding);
// each further text of a glyph gets an extra code of its own (see CorExtraGlyphCodes), so that
// every code reads as the characters it was drawn for. A font whose glyphs are its CIDs (OpenType)
// or whose codes are used up has no extra code: the first text drawn decides there.
struct CorGlyphCodeBook {
    CorGlyphTexts code_texts;  // code -> its characters, where they are not the charmap's
    CorExtraGlyphCodes extra;
    std::map<std::pair<uint32_t, std::vector<uint32_t>>, uint32_t> extra_codes;  // (glyph, text) -> code
};
using CorFontCodeBooks = std::map<const CorInsertFont*, CorGlyphCodeBook>;

// What every page worker of one call shares. The state lives in the driver's call and outlives
// every worker; each worker gets its own copy of the pointers.
// Lock order: a worker never holds two of document_mutex, objects_mutex and the process-wide
// layout mutex at once.
struct CorInsertWorkerContext {
    std::atomic<int64_t>* next_job = nullptr;
    const std::vector<CorInsertPageJob>* jobs = nullptr;
    // The object reads of the page edits while workers run. The decoding of a page's old content
    // takes the document's own locks only, as the extraction of pages at once does.
    std::mutex* document_mutex = nullptr;
    CorPdfDocument* document = nullptr;
    const std::string* font_entries = nullptr;
    std::mutex* objects_mutex = nullptr;  // modified_objects, page_contents and page_end_states
    CorInsertObjectTexts* modified_objects = nullptr;
    const std::map<int32_t, std::vector<CorInsertFont*>>* page_fonts = nullptr;
    // Per page, per item: the font of each code point of an item that no single font covers
    // (empty for the other items).
    const std::map<int32_t, std::vector<std::vector<CorInsertFont*>>>* page_code_point_fonts = nullptr;
    std::map<int32_t, std::vector<uint8_t>>* page_contents = nullptr;
    std::atomic<int32_t>* done = nullptr;
    const std::function<void(int32_t, int32_t)>* progress = nullptr;
    const int32_t* total = nullptr;
    // Page index -> how its old content ends, for the pages whose content does not end as it
    // starts.
    std::map<int32_t, CorContentEndState>* page_end_states = nullptr;
    // Page index -> the glyph texts its items call for (see build_insert_page_content), for the
    // pages that have any; under objects_mutex.
    std::map<int32_t, CorFontGlyphTexts>* page_glyph_texts = nullptr;
};

// A page name read as std::stoi reads it: leading white space, optional sign, decimal digits,
// anything after them ignored. Throws std::invalid_argument ("page key "abc" must be a page
// index: a decimal integer") without digits and std::out_of_range (... "must be a page index
// from -2147483648 to 2147483647") outside int32.
int32_t convert_page_name(const std::string& name);

// Reads the request. Throws the JSON library's exceptions for malformed text, the name
// conversion's for bad page names, and std::invalid_argument naming the page and item (its index
// among the page's items) for an item with a member of the wrong type, a rect or color that is
// missing or no array of 4 or 3 elements ("page 0 item 1: color must be an array of 3 numbers
// from 0 to 255, got [0,0]"), a number that is no finite 32-bit float ("page 0 item 0: size
// 1e+308 does not fit a 32-bit float") or whose text cannot be drawn ("page 0 item 1: size must
// be at least 0.001 for its text to be drawn, got 0"; a rect without width or height). A
// top-level null gives an empty request.
CorInsertTextRequest parse_insert_text_request(const std::string& json_text);

}  // namespace CorExtract
