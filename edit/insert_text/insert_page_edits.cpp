#include "edit/insert_text/insert_page_edits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "content/content_end_state.h"
#include "content/page_resources.h"
#include "core/dictionary_tokenizer.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/page_boxes.h"
#include "edit/insert_text/contents_wiring.h"
#include "edit/insert_text/insert_fonts.h"
#include "edit/write/contents_entry.h"
#include "edit/write/incremental_writers.h"
#include "edit/write/update_targets.h"

namespace CorExtract {
namespace {

constexpr double kBaselineFactor = 0.8;
constexpr double kLineSpacing = 1.2;
constexpr double kFakeBoldStroke = 0.03;
constexpr double kFakeItalicSkew = 0.2125;
constexpr float kNoWrapWidth = 1e9f;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_blanks(std::string_view text, size_t position) {
    while (position < text.size() && is_blank(text[position])) ++position;
    return position;
}

// Where the value of the first-level entry `key` (without its slash) of the dictionary at
// `open` in `dict` starts, or npos: entries of nested dictionaries and strings that merely
// contain the key are not it. A repeated key gives its last value, the one readers take.
size_t find_entry_value(std::string_view dict, size_t open, std::string_view key) {
    if (open >= dict.size()) return std::string::npos;
    const size_t value = find_key_value_start(dict.substr(open), "/" + std::string(key));
    return value == std::string_view::npos ? std::string::npos : open + value;
}

bool is_digit(std::string_view text, size_t position) {
    return position < text.size() && text[position] >= '0' && text[position] <= '9';
}

// The decimal object number at `position`; false when it does not fit int32 or is 0.
bool read_object_number(std::string_view text, size_t position, int32_t& number) {
    int64_t value = 0;
    size_t i = position;
    while (is_digit(text, i)) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int32_t>::max()) return false;
        ++i;
    }
    if (i == position || value == 0) return false;
    number = static_cast<int32_t>(value);
    return true;
}

std::string object_text(const CorPdfObject& object, const std::string& dict) {
    return std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" + dict + "\nendobj\n";
}

// An object to be rewritten.
CorPdfObject load_locked(CorPdfDocument& document, std::mutex& document_mutex, int32_t number) {
    std::lock_guard<std::mutex> lock(document_mutex);
    return load_object(document, number);
}

// Position of the ">>" that closes the dictionary whose "<<" is at `open`, or npos.
size_t dictionary_close_at(std::string_view text, size_t open) {
    const size_t end = dictionary_end_at(text, open);
    return end == std::string_view::npos ? end : end - 2;
}

// The entries written last in the dictionary `dict` (see append_dictionary_entries).
bool append_entries(std::string& dict, const std::string& text) {
    return append_dictionary_entries(dict, start_dictionary_walk(dict), text);
}

// The entries written last in the dictionary whose "<<" is at `open` in `dict`, as
// append_entries writes them; one that the walk cannot read to its ">>" (a damaged file) takes
// them before the ">>" that dictionary_end_at finds. False when it has none.
bool append_entries_at(std::string& dict, size_t open, const std::string& text) {
    if (append_dictionary_entries(dict, start_dictionary_walk_at_start(std::string_view(dict).substr(open)), text)) {
        return true;
    }
    const size_t close = dictionary_close_at(dict, open);
    if (close == std::string::npos) return false;
    dict.insert(close, text);
    return true;
}

// Whether an object named by /Resources or /Font can take the fonts in place: a plain
// dictionary. A file may name any object there (the object stream that holds its catalog and
// page tree, an image, a page-tree node); written back as a dictionary with fonts added, such an
// object would no longer be what it is, and the file would lose it.
bool editable_in_place(CorPdfDocument& document, std::mutex& document_mutex, int32_t number) {
    std::lock_guard<std::mutex> lock(document_mutex);
    return is_plain_dictionary_object(document, number, document.root_object.load());
}

// The dictionary an object gives where a dictionary is read (a stream's own dictionary
// included), or empty when its value is something else.
std::string dictionary_read_from(const CorPdfObject& object) {
    const size_t open = skip_blanks(object.value_text, 0);
    return object.value_text.compare(open, 2, "<<") == 0 ? object.dict_text : std::string();
}

// The keys of a resources dictionary that readers look resources up in.
bool is_resource_key(std::string_view key) {
    for (const std::string_view wanted :
         {"ExtGState", "ColorSpace", "Pattern", "Shading", "XObject", "Font", "ProcSet", "Properties"}) {
        if (key_names(key, wanted)) return true;
    }
    return false;
}

// The entries of the font dictionary given by `value` (written inline, or the dictionary of the
// object it names) that name fonts: a reference or a dictionary, each as written.
std::string font_entries_of(CorPdfDocument& document, std::mutex& document_mutex, std::string_view value) {
    std::string fonts;
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(value, number, generation)) {
        fonts = dictionary_read_from(load_locked(document, document_mutex, number));
    } else if (value.starts_with("<<")) {
        fonts = std::string(value);
    }
    std::string out;
    CorDictionaryWalk walk = start_dictionary_walk(fonts);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        const std::string_view font = std::string_view(fonts).substr(entry.value_begin, entry.value_end - entry.value_begin);
        if (!font.starts_with("<<") && !parse_ref(font, number, generation)) continue;
        out += fonts.substr(entry.key_begin, entry.value_end - entry.key_begin);
        out += ' ';
    }
    return out;
}

// A resources dictionary of the page's own: the resource entries of `resources` (the dictionary
// the page reads them from) as written, and a font dictionary written inline with the fonts the
// page reads and the call's `entries`. No object of the file is changed for it.
std::string own_resources_with_fonts(CorPdfDocument& document, std::mutex& document_mutex,
                                     std::string_view resources, const std::string& entries) {
    std::string out = "<<";
    std::string fonts;
    CorDictionaryWalk walk = start_dictionary_walk(resources);
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        if (key_names(entry.key, "Font")) {
            // A repeated /Font counts with its last value, as readers take it.
            fonts = font_entries_of(document, document_mutex,
                                    resources.substr(entry.value_begin, entry.value_end - entry.value_begin));
        } else if (is_resource_key(entry.key)) {
            out += ' ';
            out += resources.substr(entry.key_begin, entry.value_end - entry.key_begin);
        }
    }
    return out + " /Font << " + fonts + entries + ">> >>";
}

// The page dictionary with `resources` as the value of its /Resources entry (added when it has
// none), so that what it inherited no longer counts.
void set_page_resources(std::string& page_dict, const std::string& resources) {
    // The entry readers take: the last one when the key is written twice.
    CorDictionaryWalk walk = start_dictionary_walk(page_dict);
    CorDictionaryEntry entry;
    bool found = false;
    size_t begin = 0;
    size_t end = 0;
    while (next_dictionary_entry(walk, entry)) {
        if (!key_names(entry.key, "Resources")) continue;
        found = true;
        begin = entry.value_begin;
        end = entry.value_end;
    }
    if (!found) {
        append_entries(page_dict, " /Resources " + resources + " ");
        return;
    }
    page_dict = splice_delimited(page_dict, begin, end, resources);
}

// Adds the entries to the font dictionary object `number`; true when it could be edited.
bool edit_font_dictionary_object(CorPdfDocument& document, std::mutex& document_mutex, int32_t number,
                                 const std::string& entries, CorInsertObjectTexts& stored) {
    const CorPdfObject fonts = load_locked(document, document_mutex, number);
    if (fonts.number <= 0) return false;
    std::string dict = fonts.dict_text;
    if (!append_entries(dict, entries)) return false;
    stored[fonts.number] = object_text(fonts, dict);
    return true;
}

enum class CorInlineEdit { edited_text, edited_elsewhere, unchanged, needs_own_resources };

// The edit of an inline resources dictionary whose "<<" is at `open` in `dict`.
CorInlineEdit edit_inline_resources(CorPdfDocument& document, std::mutex& document_mutex, std::string& dict,
                                    size_t open, const std::string& entries, CorInsertObjectTexts& stored) {
    const size_t close = dictionary_close_at(dict, open);
    const size_t limit = std::min(close, dict.size());
    const size_t value = find_entry_value(dict, open, "Font");
    if (value != std::string::npos && value < limit) {
        if (dict.compare(value, 2, "<<") == 0) {
            if (append_entries_at(dict, value, entries)) return CorInlineEdit::edited_text;
        } else if (is_digit(dict, value)) {
            int32_t number = 0;
            if (read_object_number(dict, value, number)) {
                if (!editable_in_place(document, document_mutex, number)) return CorInlineEdit::needs_own_resources;
                edit_font_dictionary_object(document, document_mutex, number, entries, stored);
            }
            return CorInlineEdit::edited_elsewhere;
        }
    }
    if (!append_entries_at(dict, open, " /Font << " + entries + ">> ")) return CorInlineEdit::unchanged;
    return CorInlineEdit::edited_text;
}

// The edit of a resources dictionary held in object `number`; false when its font dictionary is
// an object that cannot take the fonts (the page then needs resources of its own).
bool edit_resources_object(CorPdfDocument& document, std::mutex& document_mutex, int32_t number,
                           const std::string& entries, CorInsertObjectTexts& stored) {
    const CorPdfObject resources = load_locked(document, document_mutex, number);
    if (resources.number <= 0) return true;
    std::string dict = resources.dict_text;
    const size_t value = find_entry_value(dict, 0, "Font");
    if (value != std::string::npos) {
        if (dict.compare(value, 2, "<<") == 0) {
            if (append_entries_at(dict, value, entries)) {
                stored[resources.number] = object_text(resources, dict);
                return true;
            }
        } else if (is_digit(dict, value)) {
            int32_t font_number = 0;
            if (read_object_number(dict, value, font_number)) {
                if (!editable_in_place(document, document_mutex, font_number)) return false;
                edit_font_dictionary_object(document, document_mutex, font_number, entries, stored);
            }
            return true;
        }
    }
    if (!append_entries(dict, " /Font << " + entries + ">> ")) return true;
    stored[resources.number] = object_text(resources, dict);
    return true;
}

// Where a page's font resources live: the node whose /Resources the page takes, as the engine's
// lookup finds it (see find_inherited_page_entry), and how that node writes them.
struct CorFontResourceLocation {
    CorInheritedEntry resources;  // the entry the page takes (its value: the dictionary read)
    CorPdfObject holder;          // the page or the ancestor whose text holds the entry
    std::string holder_dict;      // that object's dictionary text (the page's copy for the page)
    size_t resources_open = std::string::npos;  // "<<" of inline resources in holder_dict
    int32_t resources_object = 0;               // or the resources object
};

CorFontResourceLocation locate_font_resources(CorPdfDocument& document, std::mutex& document_mutex,
                                              int32_t page_number, const std::string& page_dict) {
    CorFontResourceLocation location;
    {
        std::lock_guard<std::mutex> lock(document_mutex);
        location.resources = find_inherited_page_entry(document, page_number, CorInheritedKey::resources);
    }
    const int32_t holder = location.resources.holder;
    if (holder == 0) return location;
    if (holder == page_number) {
        location.holder.number = page_number;
        location.holder_dict = page_dict;
    } else {
        location.holder = load_locked(document, document_mutex, holder);
        location.holder.number = holder;
        location.holder_dict = location.holder.dict_text;
    }
    const std::string& dict = location.holder_dict;
    const size_t value = find_entry_value(dict, 0, "Resources");
    if (value == std::string::npos) return location;
    if (dict.compare(value, 2, "<<") == 0) {
        location.resources_open = value;
    } else if (int32_t number = 0; is_digit(dict, value) && read_object_number(dict, value, number)) {
        location.resources_object = number;
    }
    return location;
}

void append_fixed(std::string& out, double value, int precision) {
    char buffer[400];
    if (!std::isfinite(value)) value = 0;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    out.append(buffer, result.ptr);
}

void append_glyph_id(std::string& out, uint32_t glyph) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "<%04X>", glyph);
    out += buffer;
}

// The fill colour operands of an item ("r g b", each 0 to 1).
std::string item_color(const CorInsertTextItem& item) {
    std::string color;
    for (int c = 0; c < 3; ++c) {
        append_fixed(color, item.color[c] / 255.0, 3);
        color += c < 2 ? " " : "";
    }
    return color;
}

// Sets the text matrix of one glyph at view position (vx, vy) and shows it.
void append_glyph(std::string& out, const CorMatrix& inv, int quarter_turns, double skew, double vx, double vy,
                  uint32_t glyph_id) {
    const double x = inv.a * vx + inv.c * vy + inv.e;
    const double y = inv.b * vx + inv.d * vy + inv.f;
    if (quarter_turns == 0) {
        out += "1 0 ";
        append_fixed(out, skew, 4);
        out += " 1 ";
    } else {
        const double values[4] = {inv.a, inv.b, skew * inv.a - inv.c, skew * inv.b - inv.d};
        for (double value : values) {
            append_fixed(out, value, 4);
            out += ' ';
        }
    }
    append_fixed(out, x, 3);
    out += ' ';
    append_fixed(out, y, 3);
    out += " Tm\n";
    append_glyph_id(out, glyph_id);
    out += " Tj\n";
}

// How a glyph of inserted text reads. A glyph that draws several characters of a right-to-left run
// (the Arabic lam-alef) is the exception to reading as the characters it was drawn for: readers
// take a glyph's characters in the order they are drawn, where pdftotext reverses them with the
// run and this module's extraction keeps them, so no order reads back alike in both; a
// presentation form that the font's charmap gives such a glyph (U+FEFB) reads the same everywhere
// and decomposes into the characters given, and is kept. One without gets them in drawing order,
// as pdftotext and mutool read it.
enum class CorGlyphReading { unknown, charmap, other };

// Whether the glyph reads as the character its font's charmap gives it, or is drawn for other
// characters (`text`, its cluster of `points`): a ligature, a contextual form, a character that
// the charmap maps to a glyph it shares with another.
CorGlyphReading glyph_reading(const CorInsertFont* font, const CorPositionedGlyph& glyph,
                              const std::vector<uint32_t>& points, std::vector<uint32_t>& text) {
    if (font == nullptr || glyph.cluster_length == 0 || !font->embedded_parts) return CorGlyphReading::unknown;
    if (glyph.cluster >= points.size() || points.size() - glyph.cluster < glyph.cluster_length) {
        return CorGlyphReading::unknown;
    }
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(glyph.cluster);
    const std::map<uint32_t, uint32_t>& codes = font->embedded_parts->glyph_codes;
    const auto code = codes.find(glyph.glyph_id);
    if (glyph.cluster_length == 1 && code != codes.end() && code->second == *first) return CorGlyphReading::charmap;
    const bool reversed = glyph.right_to_left && glyph.cluster_length > 1;
    if (reversed && code != codes.end()) return CorGlyphReading::charmap;
    text.assign(first, first + static_cast<std::ptrdiff_t>(glyph.cluster_length));
    if (reversed) std::reverse(text.begin(), text.end());
    return CorGlyphReading::other;
}

// Notes how a drawn glyph reads (see CorGlyphDrawings).
void note_glyph_text(CorFontGlyphTexts* glyph_texts, const CorInsertFont* font, const CorPositionedGlyph& glyph,
                     const std::vector<uint32_t>& points) {
    if (glyph_texts == nullptr) return;
    std::vector<uint32_t> text;
    const CorGlyphReading reading = glyph_reading(font, glyph, points, text);
    if (reading == CorGlyphReading::unknown) return;
    CorGlyphDrawings& drawings = (*glyph_texts)[font];
    if (reading == CorGlyphReading::charmap) {
        drawings.charmap_glyphs.insert(glyph.glyph_id);
        return;
    }
    std::pair<uint32_t, std::vector<uint32_t>> pair(glyph.glyph_id, std::move(text));
    if (drawings.seen.insert(pair).second) drawings.texts.push_back(std::move(pair));
}

// The code a glyph is drawn with: its glyph id, or the extra code its font's code book gives it
// for the characters it is drawn for.
uint32_t drawn_code(const CorFontCodeBooks* books, const CorInsertFont* font, const CorPositionedGlyph& glyph,
                    const std::vector<uint32_t>& points) {
    if (books == nullptr) return glyph.glyph_id;
    const auto book = books->find(font);
    if (book == books->end() || book->second.extra_codes.empty()) return glyph.glyph_id;
    std::vector<uint32_t> text;
    if (glyph_reading(font, glyph, points, text) != CorGlyphReading::other) return glyph.glyph_id;
    const auto found = book->second.extra_codes.find({glyph.glyph_id, text});
    return found == book->second.extra_codes.end() ? glyph.glyph_id : found->second;
}

// Fake bold: the glyphs that follow are filled and stroked (Tr 2) in the fill colour, with a line
// width in proportion to the size.
void append_fake_bold(std::string& out, const std::string& color, double size) {
    out += "2 Tr\n" + color + " RG\n";
    append_fixed(out, kFakeBoldStroke * size, 4);
    out += " w\n";
}

// Where each glyph of the laid-out lines stands: the first line on `first_baseline`, each further
// one a line spacing below, starting at the rectangle's left edge x0 (or ending at its right edge
// x1, for right-to-left text narrower than the rectangle). show(glyph, x, y) draws one glyph at its
// view position.
template <typename Show>
void show_lines(const std::vector<CorLayoutLine>& lines, double x0, double x1, double first_baseline, double size,
                bool right_to_left, Show&& show) {
    const double rect_width = x1 - x0;
    double baseline = first_baseline;
    for (const CorLayoutLine& line : lines) {
        double pen = x0;
        if (right_to_left && rect_width > line.width) pen = x1 - line.width;
        for (const CorPositionedGlyph& glyph : line.glyphs) {
            show(glyph, pen + glyph.x_offset, baseline - glyph.y_offset);
            pen += glyph.x_advance;
        }
        baseline += kLineSpacing * size;
    }
}

// An item's text is drawn at `size` or above the smallest size the content writes: smaller, it
// would be written at size 0 and draw nothing (a single line is shrunk to the width of its
// rectangle, so a narrow one can take it there), and the item is refused instead.
void require_drawn_size(float size, size_t index) {
    if (size >= kMinDrawnFontSize) return;
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(size));
    throw std::runtime_error("item " + std::to_string(index) + ": its text fitted to its rect would be drawn at size " +
                             text + ", below 0.001, the smallest that is written");
}

// Lines of an item drawn with several fonts, at `size` or, on one line, shrunk to the width of
// the rectangle as for one font.
std::vector<CorLayoutLine> layout_mixed_item(const std::vector<uint32_t>& points, const std::vector<uint32_t>& font_of,
                                             const std::vector<hb_font_t*>& hb_fonts, bool multiline, double rect_width,
                                             float& size, std::mutex& layout_mutex) {
    std::lock_guard<std::mutex> lock(layout_mutex);
    if (multiline) return layout_mixed_font_lines(points, font_of, hb_fonts, size, static_cast<float>(rect_width));
    std::vector<CorLayoutLine> lines = layout_mixed_font_lines(points, font_of, hb_fonts, size, kNoWrapWidth);
    double total = 0;
    for (const auto& line : lines) total += line.width;
    if (!lines.empty() && rect_width < total && total > 0) {
        size = static_cast<float>(size * (rect_width / total));
        lines = layout_mixed_font_lines(points, font_of, hb_fonts, size, kNoWrapWidth);
    }
    return lines;
}

// Draws an item with the font of each of its code points (see build_insert_page_content): one
// text object whose glyphs switch fonts where their runs do. Fake bold and italic follow each
// font's own style.
void append_mixed_font_item(std::string& out, const CorInsertTextItem& item, size_t index,
                            const std::vector<CorInsertFont*>& code_point_fonts, const CorMatrix& inv,
                            int quarter_turns, std::mutex& layout_mutex, CorFontGlyphTexts* glyph_texts,
                            const CorFontCodeBooks* code_books) {
    const double x0 = item.rect[0], y0 = item.rect[1], x1 = item.rect[2], y1 = item.rect[3];
    const double rect_width = x1 - x0;
    if (!(rect_width > 0) || !(y1 - y0 > 0)) return;
    const std::vector<uint32_t> decoded = decode_insert_text_utf8(item.text);
    if (decoded.size() != code_point_fonts.size()) return;
    std::vector<uint32_t> points;
    std::vector<uint32_t> font_of;
    std::vector<CorInsertFont*> fonts;
    std::vector<hb_font_t*> hb_fonts;
    for (size_t k = 0; k < decoded.size(); ++k) {
        CorInsertFont* font = code_point_fonts[k];
        if (decoded[k] == '\r' || font == nullptr) continue;  // never drawn; no font has it
        const auto known = std::find(fonts.begin(), fonts.end(), font);
        if (known == fonts.end()) {
            fonts.push_back(font);
            hb_fonts.push_back(font->call_hb_font != nullptr ? font->call_hb_font : font->hb_font);
        }
        points.push_back(decoded[k]);
        font_of.push_back(static_cast<uint32_t>(std::find(fonts.begin(), fonts.end(), font) - fonts.begin()));
    }
    if (points.empty()) return;
    float size = item.size;
    const std::vector<CorLayoutLine> lines =
        layout_mixed_item(points, font_of, hb_fonts, item.multiline, rect_width, size, layout_mutex);
    if (lines.empty()) return;
    require_drawn_size(size, index);

    const std::string color = item_color(item);
    out += "BT\n";
    out += color + " rg\n";
    const CorInsertFont* current = nullptr;
    bool stroking = false;
    show_lines(lines, x0, x1, std::min(y1, y0 + kBaselineFactor * size), size, has_right_to_left(points),
               [&](const CorPositionedGlyph& glyph, double x, double y) {
                   const CorInsertFont* font = fonts[glyph.font];
                   if (font != current) {
                       current = font;
                       out += font->resource_name;
                       out += ' ';
                       append_fixed(out, size, 3);
                       out += " Tf\n";
                       const bool fake_bold = item.bold && !font->bold;
                       if (fake_bold && !stroking) {
                           append_fake_bold(out, color, size);
                       } else if (!fake_bold && stroking) {
                           out += "0 Tr\n";
                       }
                       stroking = fake_bold;
                   }
                   const double skew = item.italic && !font->italic ? kFakeItalicSkew : 0.0;
                   append_glyph(out, inv, quarter_turns, skew, x, y, drawn_code(code_books, font, glyph, points));
                   note_glyph_text(glyph_texts, font, glyph, points);
               });
    if (stroking) out += "0 Tr\n";
    out += "ET\n";
}

// How the page's old content ends, as readers join its streams. The loads take the document's
// own locks, as the extraction of pages at once does, so that pages decode their content in
// parallel; the state is kept on the document for later insertions. Throws when the new text
// cannot be drawn after that content.
CorContentEndState read_page_end_state(CorPdfDocument& document, int32_t page_index) {
    std::shared_ptr<const CorContentEndState> known;
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);
        const auto found = document.page_end_state_cache.find(page_index);
        if (found != document.page_end_state_cache.end()) known = found->second;
    }
    if (known == nullptr) {
        std::vector<uint8_t> content;
        load_page_contents(document, content, page_index);
        CorColorSpacesByName color_spaces;
        CorContentResources resources;
        auto state = std::make_shared<const CorContentEndState>(find_content_end_state(
            content,
            [&]() -> const CorColorSpacesByName* {
                load_page_color_spaces(document, color_spaces, page_index);
                return &color_spaces;
            },
            // The resources extraction reads the page in (cached on the document), for the Forms
            // its Do operators draw.
            [&]() -> const CorContentResources* {
                load_page_resources(document, resources, page_index);
                return &resources;
            }));
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);
        known = document.page_end_state_cache.try_emplace(page_index, std::move(state)).first->second;
    }
    const std::string refusal = end_state_refusal(*known);
    if (!refusal.empty()) throw std::runtime_error("Cannot insert text: page " + std::to_string(page_index) + ": " + refusal);
    return *known;
}

bool ends_as_it_starts(const CorContentEndState& state) {
    return state.unmatched_restores == 0 && state.open_saves == 0 && state.open_marked == 0 && !state.open_text &&
           state.closing.empty();
}

// The deflated content drawing a page's items (see build_insert_page_content); an item that
// cannot be drawn fails the call, named with its page.
std::vector<uint8_t> draw_page_items(int32_t page_index, const std::vector<CorInsertTextItem>& items,
                                     const std::vector<CorInsertFont*>& fonts, const CorMatrix& view_to_user,
                                     int quarter_turns,
                                     const std::vector<std::vector<CorInsertFont*>>* code_point_fonts,
                                     CorFontGlyphTexts* glyph_texts, const CorFontCodeBooks* code_books) {
    std::string content;
    try {
        content = build_insert_page_content(items, fonts, view_to_user, quarter_turns,
                                            insert_font_tables().layout_mutex, code_point_fonts, glyph_texts,
                                            code_books);
    } catch (const std::runtime_error& undrawable) {
        throw std::runtime_error("Cannot insert text: page " + std::to_string(page_index) + " " + undrawable.what());
    }
    return deflate_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
}

}  // namespace

std::vector<uint8_t> redraw_insert_page_content(CorPdfDocument& document, std::mutex& document_mutex,
                                                const CorInsertPageJob& job, const std::vector<CorInsertFont*>& fonts,
                                                const std::vector<std::vector<CorInsertFont*>>* code_point_fonts,
                                                const CorFontCodeBooks& code_books) {
    CorPageBoxes boxes;
    {
        std::lock_guard<std::mutex> lock(document_mutex);
        boxes = read_page_boxes(document, job.page_index);
    }
    return draw_page_items(job.page_index, job.items, fonts, invert_matrix(compute_insert_page_matrix(boxes)),
                           insert_page_quarter_turns(boxes.rotate), code_point_fonts, nullptr, &code_books);
}

void add_fonts_to_page_resources(CorPdfDocument& document, std::mutex& document_mutex, int32_t page_number,
                                 std::string& page_dict, const std::string& entries, CorInsertObjectTexts& stored) {
    const CorFontResourceLocation location = locate_font_resources(document, document_mutex, page_number, page_dict);
    const CorInheritedEntry& found = location.resources;
    if (found.holder == 0) {
        // No resources anywhere: the page gets its own (in place of an entry of its own that is
        // no dictionary). When the walk had moved to an ancestor, that one is stored as it is.
        set_page_resources(page_dict, "<< /Font << " + entries + ">> >>");
        if (found.last_node != page_number && found.last_node > 0) {
            CorPdfObject top = load_locked(document, document_mutex, found.last_node);
            top.number = found.last_node;
            if (!top.dict_text.empty() && !top.has_stream) stored[top.number] = object_text(top, top.dict_text);
        }
        return;
    }
    const bool at_page = found.holder == page_number;
    // An entry passed over below the holder (a /Resources that is no dictionary) is what some
    // readers take instead of the holder's: the page gets its own copy of what it reads, which
    // every reader takes alike. So does a page whose resources cannot be edited where they are.
    bool own_copy = found.passed_over ||
                    (location.resources_object == 0 && location.resources_open == std::string::npos);
    if (!own_copy && location.resources_object > 0) {
        // Resources held by an object that cannot take the fonts (or whose font dictionary
        // cannot): the page gets a resources dictionary of its own, a copy of what it reads.
        own_copy = !editable_in_place(document, document_mutex, location.resources_object) ||
                   !edit_resources_object(document, document_mutex, location.resources_object, entries, stored);
        if (!own_copy) return;
    } else if (!own_copy && location.resources_open != std::string::npos) {
        std::string dict = location.holder_dict;
        // Inherited resources written inside an ancestor that is a stream cannot be written back
        // there without its data: the page takes a copy of them instead.
        const CorInlineEdit edit =
            !at_page && location.holder.has_stream
                ? CorInlineEdit::needs_own_resources
                : edit_inline_resources(document, document_mutex, dict, location.resources_open, entries, stored);
        own_copy = edit == CorInlineEdit::needs_own_resources;
        if (edit == CorInlineEdit::edited_text) {
            if (at_page) {
                page_dict = std::move(dict);
            } else {
                stored[location.holder.number] = object_text(location.holder, dict);
            }
        }
    }
    if (own_copy) {
        set_page_resources(page_dict, own_resources_with_fonts(document, document_mutex, found.value, entries));
    }
}

std::string find_page_font_dictionary(CorPdfDocument& document, std::mutex& document_mutex, int32_t page_number) {
    const CorPdfObject page = load_locked(document, document_mutex, page_number);
    if (page.number <= 0 || page.dict_text.empty()) return "";
    CorInheritedEntry found;
    {
        std::lock_guard<std::mutex> lock(document_mutex);
        found = find_inherited_page_entry(document, page_number, CorInheritedKey::resources);
    }
    const std::string& resources = found.value;
    const size_t value = find_entry_value(resources, 0, "Font");
    if (value == std::string::npos) return "";
    if (resources.compare(value, 2, "<<") == 0) {
        const size_t end = std::min(dictionary_end_at(resources, value), resources.size());
        return resources.substr(value, end - value);
    }
    int32_t number = 0;
    if (is_digit(resources, value) && read_object_number(resources, value, number)) {
        return load_locked(document, document_mutex, number).dict_text;
    }
    return "";
}

std::string build_insert_page_content(const std::vector<CorInsertTextItem>& items,
                                      const std::vector<CorInsertFont*>& fonts, const CorMatrix& view_to_user,
                                      int quarter_turns, std::mutex& layout_mutex,
                                      const std::vector<std::vector<CorInsertFont*>>* code_point_fonts,
                                      CorFontGlyphTexts* glyph_texts, const CorFontCodeBooks* code_books) {
    std::string out = "q\n0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts\n";
    const CorMatrix& inv = view_to_user;
    for (size_t k = 0; k < items.size(); ++k) {
        const CorInsertTextItem& item = items[k];
        CorInsertFont* font = k < fonts.size() ? fonts[k] : nullptr;
        if (font == nullptr && code_point_fonts != nullptr && k < code_point_fonts->size() &&
            !(*code_point_fonts)[k].empty()) {
            append_mixed_font_item(out, item, k, (*code_point_fonts)[k], inv, quarter_turns, layout_mutex, glyph_texts,
                                   code_books);
            continue;
        }
        // Geometry in double: float rectangles and sizes near the float limit stay finite.
        const double x0 = item.rect[0], y0 = item.rect[1], x1 = item.rect[2], y1 = item.rect[3];
        const double rect_width = x1 - x0;
        if (!(rect_width > 0) || !(y1 - y0 > 0) || font == nullptr) continue;
        std::string text;
        text.reserve(item.text.size());
        for (char c : item.text) {
            if (c != '\r') text.push_back(c);
        }
        float size = item.size;
        hb_font_t* hb = font->call_hb_font != nullptr ? font->call_hb_font : font->hb_font;
        std::vector<CorLayoutLine> lines;
        {
            std::lock_guard<std::mutex> lock(layout_mutex);
            if (item.multiline) {
                lines = layout_text_lines(text, hb, size, static_cast<float>(rect_width));
            } else {
                lines = layout_text_lines(text, hb, size, kNoWrapWidth);
                double total = 0;
                for (const auto& line : lines) total += line.width;
                if (!lines.empty() && rect_width < total && total > 0) {
                    size = static_cast<float>(size * (rect_width / total));
                    lines = layout_text_lines(text, hb, size, kNoWrapWidth);
                }
            }
        }
        if (lines.empty()) continue;
        require_drawn_size(size, k);

        out += "BT\n";
        out += font->resource_name;
        out += ' ';
        append_fixed(out, size, 3);
        out += " Tf\n";
        const std::string color = item_color(item);
        out += color + " rg\n";
        const bool fake_bold = item.bold && !font->bold;
        if (fake_bold) append_fake_bold(out, color, size);
        const double skew = item.italic && !font->italic ? kFakeItalicSkew : 0.0;
        // The code points the layout's clusters index.
        const std::vector<uint32_t> points = decode_insert_text_utf8(text);
        show_lines(lines, x0, x1, std::min(y1, y0 + kBaselineFactor * size), size, has_right_to_left(points),
                   [&](const CorPositionedGlyph& glyph, double x, double y) {
                       append_glyph(out, inv, quarter_turns, skew, x, y, drawn_code(code_books, font, glyph, points));
                       note_glyph_text(glyph_texts, font, glyph, points);
                   });
        if (fake_bold) out += "0 Tr\n";
        out += "ET\n";
    }
    out += "Q\n";
    return out;
}

void run_insert_text_worker(CorInsertWorkerContext context) {
    const std::vector<CorInsertPageJob>& jobs = *context.jobs;
    static const std::vector<CorInsertFont*> kNoFonts;
    while (true) {
        const int64_t job = context.next_job->fetch_add(1);
        if (job < 0 || job >= static_cast<int64_t>(jobs.size())) break;
        const CorInsertPageJob& page_job = jobs[static_cast<size_t>(job)];
        CorPdfDocument& document = *context.document;
        const int32_t page_index = page_job.page_index;
        CorPdfObject page;
        CorPageBoxes boxes;
        bool page_ok = page_index >= 0 && static_cast<size_t>(page_index) < document.page_objects.size();
        if (page_ok) {
            std::lock_guard<std::mutex> lock(*context.document_mutex);
            page = load_object(document, document.page_objects[static_cast<size_t>(page_index)]);
            boxes = read_page_boxes(document, page_index);
        }
        page_ok = page_ok && page.number > 0 && !page.dict_text.empty();
        // A page whose object cannot be read (a kid naming no object, read as an empty page) has
        // no object to take the new content: the call fails rather than leave the text unshown.
        if (!page_ok) {
            throw std::runtime_error("Cannot insert text: page " + std::to_string(page_index) +
                                     " has no page object that can be written");
        }
        if (page_ok) {
            const CorMatrix view_to_user = invert_matrix(compute_insert_page_matrix(boxes));
            std::string page_dict = page.dict_text;
            CorInsertObjectTexts stored;
            add_fonts_to_page_resources(document, *context.document_mutex, page.number, page_dict,
                                        *context.font_entries, stored);
            const auto fonts_entry = context.page_fonts->find(page_index);
            const std::vector<CorInsertFont*>& fonts =
                fonts_entry == context.page_fonts->end() ? kNoFonts : fonts_entry->second;
            const std::vector<std::vector<CorInsertFont*>>* code_point_fonts = nullptr;
            if (context.page_code_point_fonts != nullptr) {
                const auto entry = context.page_code_point_fonts->find(page_index);
                if (entry != context.page_code_point_fonts->end()) code_point_fonts = &entry->second;
            }
            CorFontGlyphTexts glyph_texts;
            std::vector<uint8_t> packed = draw_page_items(page_index, page_job.items, fonts, view_to_user,
                                                          insert_page_quarter_turns(boxes.rotate), code_point_fonts,
                                                          &glyph_texts, nullptr);
            CorContentEndState end_state = read_page_end_state(document, page_index);
            std::lock_guard<std::mutex> lock(*context.objects_mutex);
            if (!ends_as_it_starts(end_state)) {
                (*context.page_end_states)[page_index] = std::move(end_state);
            }
            for (auto& entry : stored) (*context.modified_objects)[entry.first] = std::move(entry.second);
            (*context.modified_objects)[page.number] = object_text(page, page_dict);
            (*context.page_contents)[page_index] = std::move(packed);
            if (!glyph_texts.empty() && context.page_glyph_texts != nullptr) {
                (*context.page_glyph_texts)[page_index] = std::move(glyph_texts);
            }
        }
        const int32_t finished = context.done->fetch_add(1) + 1;
        if (context.progress != nullptr && *context.progress) (*context.progress)(finished, *context.total);
    }
}

}  // namespace CorExtract
