#include "edit/insert_text/insert.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <hb-ft.h>

#include "core/document_open.h"
#include "edit/insert_text/contents_wiring.h"
#include "edit/insert_text/embedded_font_objects.h"
#include "edit/insert_text/insert_font_choice.h"
#include "edit/insert_text/insert_fonts.h"
#include "edit/insert_text/insert_page_edits.h"
#include "edit/write/contents_entry.h"
#include "edit/write/deflate.h"
#include "edit/write/incremental_writers.h"
#include "edit/write/new_object_numbers.h"
#include "platform/worker_pool.h"

#ifndef CORVANE_SOURCE_ROOT
#define CORVANE_SOURCE_ROOT "."
#endif

namespace CorExtract {
namespace {

constexpr int kTagLetters = 6;
constexpr int kTagStride = 7;
// Tags tried per font before the last one is kept: far more than any page has fonts.
constexpr int64_t kMaxTagAttempts = 4096;
constexpr int32_t kObjectsPerFont = 5;

using Clock = std::chrono::steady_clock;

const char* const kFallbackNames[2][2] = {{"F_CRVRN", "F_CRVRI"}, {"F_CRVBN", "F_CRVBI"}};

bool tables_empty(const CorInsertFontTables& tables) {
    for (const auto& row : tables.fonts) {
        for (const auto& table : row) {
            if (!table.empty()) return false;
        }
    }
    return true;
}

void release_all_call_state(CorInsertFontTables& tables) {
    for (auto& row : tables.fonts) {
        for (auto& table : row) {
            for (auto& font : table) release_call_state(font);
        }
    }
}

void clear_tables(CorInsertFontTables& tables) {
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 2; ++i) {
            tables.fonts[b][i].clear();
            tables.coverage[b][i].clear();
        }
    }
    tables.loaded_fonts_dir.reset();
}

bool is_existing_directory(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Loads the fonts of fonts_dir, else of the first built-in folder that has any. False when no
// font could be found (the message is printed) or FreeType cannot start.
bool set_up_fonts(CorInsertFontTables& tables, const std::string& fonts_dir) {
    if (tables.loaded_fonts_dir && *tables.loaded_fonts_dir == fonts_dir) {
        release_all_call_state(tables);
        return !tables_empty(tables);
    }
    if (tables.ft_library == nullptr && FT_Init_FreeType(&tables.ft_library) != 0) {
        tables.ft_library = nullptr;
        return false;
    }
    clear_tables(tables);
    if (!fonts_dir.empty()) scan_font_folder(fonts_dir, tables.ft_library, tables.fonts);
    if (tables_empty(tables)) {
        const std::filesystem::path root(CORVANE_SOURCE_ROOT);
        const std::filesystem::path fallbacks[] = {root / "fonts", root / "corvane" / "fonts",
                                                   std::filesystem::path("fonts"),
                                                   std::filesystem::path("corvane") / "fonts"};
        for (const auto& folder : fallbacks) {
            if (!is_existing_directory(folder)) continue;
            scan_font_folder(folder.string(), tables.ft_library, tables.fonts);
            if (!tables_empty(tables)) break;
        }
    }
    if (tables_empty(tables)) {
        std::cerr << "No fonts found in user dir '" << fonts_dir << "' and no built-in fonts available." << std::endl;
        return false;
    }
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < 2; ++i) {
            for (const auto& font : tables.fonts[b][i]) tables.coverage[b][i].push_back(font.coverage);
        }
    }
    tables.loaded_fonts_dir = fonts_dir;
    return true;
}

// Opens the per-call face and HarfBuzz font of a used font on a fresh copy of its bytes.
void open_call_face(CorInsertFontTables& tables, CorInsertFont& font) {
    font.call_bytes = font.file_bytes;
    if (font.call_face != nullptr) return;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(tables.ft_library, font.call_bytes.data(), static_cast<FT_Long>(font.call_bytes.size()), 0,
                           &face) != 0) {
        return;
    }
    font.call_face = face;
    FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM);
    font.call_hb_font = hb_ft_font_create(face, nullptr);
    hb_ft_font_set_funcs(font.call_hb_font);
}

// The request by page object: the occurrences of a page that the page tree lists more than once
// show one object, whose content one update must write with every item (two would each drop
// the other's text), so the items of every occurrence go to its first, in page order.
CorInsertTextRequest items_by_page_object(const CorPdfDocument& document, const CorInsertTextRequest& request) {
    const std::vector<int32_t> first = first_page_occurrences(document);
    CorInsertTextRequest merged;
    for (const auto& [page_index, items] : request) {
        const bool listed = page_index >= 0 && static_cast<size_t>(page_index) < first.size();
        std::vector<CorInsertTextItem>& target = merged[listed ? first[static_cast<size_t>(page_index)] : page_index];
        target.insert(target.end(), items.begin(), items.end());
    }
    return merged;
}

// The resource names already in the font dictionaries of the request's pages: an embedded
// font must not take one of them, or a page would list one name for two fonts.
std::set<std::string> names_in_page_fonts(CorPdfDocument& document, const CorInsertTextRequest& request) {
    std::set<std::string> names;
    std::mutex unused_mutex;
    std::set<std::string> seen_dicts;
    for (const auto& entry : request) {
        const int32_t number = document.page_objects[static_cast<size_t>(entry.first)];
        std::string dict = find_page_font_dictionary(document, unused_mutex, number);
        if (dict.empty() || !seen_dicts.insert(dict).second) continue;
        collect_dictionary_names(dict, names);
    }
    return names;
}

// Whether the glyph id + extra code space of the font has room for another code.
bool has_room_for_extra_code(const CorInsertFont& font, const CorGlyphCodeBook& book) {
    const CorEmbeddedFontParts& parts = *font.embedded_parts;
    return !parts.opentype && parts.widths.size() + book.extra.glyphs.size() <= kMaxIdentityCode;
}

// The code books of the call's fonts (see CorGlyphCodeBook) from what each page drew, pages in
// page order.
CorFontCodeBooks build_glyph_code_books(const std::map<int32_t, CorFontGlyphTexts>& pages) {
    // Glyphs drawn anywhere for the characters the charmap gives them keep their code for those.
    std::map<const CorInsertFont*, std::set<uint32_t>> charmap_glyphs;
    for (const auto& [page_index, fonts] : pages) {
        for (const auto& [font, drawings] : fonts) {
            charmap_glyphs[font].insert(drawings.charmap_glyphs.begin(), drawings.charmap_glyphs.end());
        }
    }
    CorFontCodeBooks books;
    for (const auto& [page_index, fonts] : pages) {
        for (const auto& [font, drawings] : fonts) {
            if (drawings.texts.empty() || font == nullptr || !font->embedded_parts) continue;
            CorGlyphCodeBook& book = books[font];
            const std::set<uint32_t>& kept = charmap_glyphs[font];
            for (const auto& pair : drawings.texts) {
                const auto& [glyph, text] = pair;
                if (book.extra_codes.contains(pair)) continue;
                const auto claimed = book.code_texts.find(glyph);
                if (claimed != book.code_texts.end() && claimed->second == text) continue;
                const bool free = claimed == book.code_texts.end() && !kept.contains(glyph);
                if (free || !has_room_for_extra_code(*font, book)) {
                    // The glyph's own code, where nothing else claims it (or no other code is left:
                    // the first text drawn decides).
                    if (claimed == book.code_texts.end()) book.code_texts.emplace(glyph, text);
                    continue;
                }
                book.extra.first = static_cast<uint32_t>(font->embedded_parts->widths.size());
                const uint32_t code = book.extra.first + static_cast<uint32_t>(book.extra.glyphs.size());
                book.extra.glyphs.push_back(glyph);
                book.extra_codes.emplace(pair, code);
                book.code_texts.emplace(code, text);
            }
        }
    }
    return books;
}

// Whether a page drew a glyph that its font's code book gives an extra code.
bool draws_extra_codes(const CorFontGlyphTexts& fonts, const CorFontCodeBooks& books) {
    for (const auto& [font, drawings] : fonts) {
        const auto book = books.find(font);
        if (book == books.end() || book->second.extra_codes.empty()) continue;
        for (const auto& pair : drawings.texts) {
            if (book->second.extra_codes.contains(pair)) return true;
        }
    }
    return false;
}

// The ToUnicode map of each font whose glyphs were drawn for other characters than the map gives
// them (a ligature, a contextual form, a character of a glyph that the charmap shares): written
// for this call with those characters and the extra codes' (see CorGlyphCodeBook). A font with
// extra codes gets its CIDFont written again with them and a /CIDToGIDMap stream, numbered from
// `numbers`. Fonts without such glyphs keep the map made at their first embedding. Empty, or why
// no number is left.
std::string write_glyph_code_books(const CorInsertFontTables& tables, const CorFontCodeBooks& books,
                                   CorNewObjectNumbers& numbers, CorInsertObjectTexts& new_objects) {
    for (const auto& index : kTableOrder) {
        for (const CorInsertFont& font : tables.fonts[index.bold][index.italic]) {
            if (!font.used || !font.embedded_parts || font.type0_object < 5) continue;
            const auto book = books.find(&font);
            if (book == books.end() || book->second.code_texts.empty()) continue;
            const std::string cmap =
                build_identity_to_unicode_cmap(font.embedded_parts->glyph_codes, &book->second.code_texts);
            // The ToUnicode stream is the object before the Type0 font (see assemble_font_objects).
            const int32_t number = font.type0_object - 1;
            new_objects[number] = make_deflated_stream_object(
                number, deflate_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(cmap.data()),
                                                              cmap.size())),
                "");
            if (book->second.extra.glyphs.empty()) continue;
            int32_t map_number = 0;
            if (!take_new_object_numbers(numbers, 1, map_number)) return new_object_numbers_refusal(numbers);
            const std::vector<uint8_t> map = cid_to_gid_map_data(book->second.extra);
            new_objects[map_number] = make_deflated_stream_object(map_number, deflate_bytes(map), "");
            const int32_t first_object = font.type0_object - 4;
            new_objects[first_object + 2] = build_cid_font_object(*font.embedded_parts, first_object,
                                                                  font.resource_name.substr(1), book->second.extra,
                                                                  map_number);
        }
    }
    return {};
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1e9;
}

// The request as the call serves it, by page object (see items_by_page_object). Throws for a
// page index out of range, for pages read from loose content streams (counted, but with no page
// object to draw on) and for an encrypted document.
CorInsertTextRequest checked_request(CorPdfDocument& document, const CorInsertTextRequest& requested) {
    const int64_t page_count = count_pages(document);
    for (const auto& entry : requested) {
        if (entry.first < 0 || entry.first >= page_count) throw std::runtime_error("page_index out of range");
    }
    if (document.page_objects.empty()) throw std::runtime_error("Cannot insert text: " + std::string(kNoPageObjects));
    CorInsertTextRequest request = items_by_page_object(document, requested);
    // The update's streams would be written in the clear into a file whose readers decrypt
    // every stream: the inserted text would come out as garbage.
    if (document.encrypted) throw std::runtime_error("Cannot insert text into an encrypted document");
    return request;
}

// The fonts chosen for the request's items, by page index and item: the font of each item, and
// where no single font has every character of an item (its font null), the font of each code
// point (empty for the other items). Every font chosen is marked used.
struct PageFontChoice {
    std::map<int32_t, std::vector<CorInsertFont*>> item_fonts;
    std::map<int32_t, std::vector<std::vector<CorInsertFont*>>> code_point_fonts;
};

PageFontChoice choose_page_fonts(CorInsertFontTables& tables, const CorInsertTextRequest& request) {
    PageFontChoice choice;
    for (const auto& [page_index, items] : request) {
        auto& fonts = choice.item_fonts[page_index];
        std::vector<std::vector<CorInsertFont*>> code_point_fonts;
        for (const auto& item : items) {
            const std::vector<uint32_t> codepoints = decode_insert_text_utf8(item);
            CorInsertFont* font = choose_insert_font(tables.coverage, tables.fonts, item, codepoints);
            std::vector<CorInsertFont*> per_code_point;
            if (font != nullptr) {
                font->used = true;
            } else if (!codepoints.empty()) {
                // No single font has every character: a font per run of characters.
                per_code_point = choose_insert_fonts_per_code_point(tables.coverage, tables.fonts, item, codepoints);
                for (CorInsertFont* run_font : per_code_point) {
                    if (run_font != nullptr) run_font->used = true;
                }
            }
            fonts.push_back(font);
            code_point_fonts.push_back(std::move(per_code_point));
        }
        choice.code_point_fonts[page_index] = std::move(code_point_fonts);
    }
    return choice;
}

// The object numbers of the call: those of the used fonts' objects, the wrapper pair and the page
// streams are taken before any is used, from `first` on. Throws when too few are left.
struct CallNumbers {
    CorNewObjectNumbers numbers;
    int32_t first = 0;
};

// How many fonts the items use (marked used when chosen).
int64_t count_used_fonts(const CorInsertFontTables& tables) {
    int64_t used_fonts = 0;
    for (const auto& row : tables.fonts) {
        for (const auto& table : row) {
            for (const auto& font : table) used_fonts += font.used ? 1 : 0;
        }
    }
    return used_fonts;
}

CallNumbers take_call_numbers(CorPdfDocument& document, const CorInsertFontTables& tables,
                              const CorInsertTextRequest& request) {
    const int64_t used_fonts = count_used_fonts(tables);
    CallNumbers call{start_new_object_numbers(document), 0};
    if (!take_new_object_numbers(call.numbers, kObjectsPerFont * used_fonts + 2 + static_cast<int64_t>(request.size()),
                                 call.first)) {
        throw std::runtime_error("Cannot insert text: " + new_object_numbers_refusal(call.numbers));
    }
    return call;
}

// The used fonts, embedded: their objects numbered from `first`, kObjectsPerFont each, in table
// order, and the font dictionary entries that name them.
struct EmbeddedFonts {
    std::string font_entries;
    CorInsertObjectTexts new_objects;
    int32_t next_number = 0;  // the first of the call's numbers the fonts left
};

EmbeddedFonts embed_used_fonts(CorPdfDocument& document, CorInsertFontTables& tables,
                               const CorInsertTextRequest& request, int32_t first) {
    EmbeddedFonts embedded;
    int32_t a = first;
    const std::set<std::string> taken_on_pages = count_used_fonts(tables) > 0 ? names_in_page_fonts(document, request)
                                                                              : std::set<std::string>();
    std::set<std::string> taken_in_call;
    for (const auto& index : kTableOrder) {
        auto& table = tables.fonts[index.bold][index.italic];
        for (size_t j = 0; j < table.size(); ++j) {
            CorInsertFont& font = table[j];
            if (!font.used) continue;
            open_call_face(tables, font);
            FT_Face face = font.call_face != nullptr ? font.call_face : font.face;
            const std::vector<uint8_t>& bytes = font.call_face != nullptr ? font.call_bytes : font.file_bytes;
            const char* postscript = FT_Get_Postscript_Name(face);
            std::string name = postscript != nullptr && *postscript != '\0'
                                   ? std::string(postscript)
                                   : std::string(kFallbackNames[index.bold][index.italic]) + "_" + std::to_string(j);
            sanitize_font_name(name.data(), name.data() + name.size(), '-');
            std::string base;
            for (int64_t attempt = 0; attempt < kMaxTagAttempts; ++attempt) {
                base = make_font_tag(static_cast<int64_t>(j), index.bold, index.italic, attempt) + "+" + name;
                if (!taken_on_pages.count(base) && !taken_in_call.count(base)) break;
            }
            taken_in_call.insert(base);
            if (!font.embedded_parts) {
                font.embedded_parts = std::make_shared<const CorEmbeddedFontParts>(build_embedded_font_parts(bytes, face));
            }
            CorEmbeddedFontObjects objects = assemble_font_objects(*font.embedded_parts, a, face, base);
            font.resource_name = objects.resource_name;
            font.type0_object = a + 4;
            for (auto& object : objects.objects) embedded.new_objects[object.first] = std::move(object.second);
            embedded.font_entries += font.resource_name + " " + std::to_string(a + 4) + " 0 R ";
            a += kObjectsPerFont;
        }
    }
    embedded.next_number = a;
    return embedded;
}

// What the page workers made: each page's new content, the objects they modified, how each
// page's old content ends and the glyph texts each page's items call for.
struct DrawnPages {
    std::vector<CorInsertPageJob> jobs;  // in page order
    CorInsertObjectTexts modified_objects;
    std::map<int32_t, std::vector<uint8_t>> page_contents;
    CorPageEndStates end_states;
    std::map<int32_t, CorFontGlyphTexts> page_glyph_texts;
};

// What every step of a call reads: the document with its locks, the request by page object, and
// how the pages are drawn (the caller's progress callback, and `threads` workers; 0: as many as
// worker_count gives).
struct InsertCall {
    CorInsertDocument edited;
    const CorInsertTextRequest& request;
    const std::function<void(int32_t, int32_t)>& progress;
    int32_t threads = 0;
};

// Draws the items of every page with the fonts chosen for them, embedded as `embedded` names them.
// A failing page fails the call: no further pages are handed out, and its error is thrown.
DrawnPages draw_pages(const InsertCall& call, const PageFontChoice& fonts, const EmbeddedFonts& embedded) {
    DrawnPages drawn;
    drawn.jobs.reserve(call.request.size());
    for (const auto& [page_index, items] : call.request) drawn.jobs.push_back({page_index, items});
    std::atomic<int64_t> next_job{0};
    std::atomic<int32_t> done{0};
    const auto total = static_cast<int32_t>(drawn.jobs.size());
    CorInsertWorkerContext context{&next_job,
                                   &drawn.jobs,
                                   &call.edited.document_mutex,
                                   &call.edited.document,
                                   &embedded.font_entries,
                                   &call.edited.objects_mutex,
                                   &drawn.modified_objects,
                                   &fonts.item_fonts,
                                   &fonts.code_point_fonts,
                                   &drawn.page_contents,
                                   &done,
                                   &call.progress,
                                   &total,
                                   &drawn.end_states,
                                   &drawn.page_glyph_texts};
    const int32_t thread_count = call.threads > 0 ? std::min(call.threads, total) : CorPlatform::worker_count(total);
    CorPlatform::run_workers(
        thread_count, [&context]() { run_insert_text_worker(context); },
        [&next_job]() { next_job.store(std::numeric_limits<int64_t>::max() / 2); });
    return drawn;
}

// Pages that draw a glyph with an extra code are drawn again with their fonts' code books, in
// page order (the books are complete only once every page is drawn).
void redraw_pages_with_extra_codes(const CorInsertDocument& edited, PageFontChoice& fonts,
                                   const CorFontCodeBooks& books, DrawnPages& drawn) {
    for (const CorInsertPageJob& job : drawn.jobs) {
        const auto glyph_texts = drawn.page_glyph_texts.find(job.page_index);
        if (glyph_texts == drawn.page_glyph_texts.end() || !drawn.page_contents.contains(job.page_index) ||
            !draws_extra_codes(glyph_texts->second, books)) {
            continue;
        }
        const auto code_point_fonts = fonts.code_point_fonts.find(job.page_index);
        drawn.page_contents[job.page_index] = redraw_insert_page_content(
            edited.document, edited.document_mutex, job, fonts.item_fonts[job.page_index],
            code_point_fonts == fonts.code_point_fonts.end() ? nullptr : &code_point_fonts->second, books);
    }
}

}  // namespace

std::string make_font_tag(int64_t index, int bold, int italic, int64_t attempt) {
    std::string tag(kTagLetters, 'A');
    for (int t = 0; t < kTagLetters; ++t) {
        const int64_t value = index + bold + italic + static_cast<int64_t>(kTagStride) * t + attempt * (t + 1);
        tag[static_cast<size_t>(t)] = static_cast<char>('A' + ((value % 26) + 26) % 26);
    }
    return tag;
}

void collect_dictionary_names(const std::string& dict_text, std::set<std::string>& names) {
    size_t i = 0;
    while ((i = dict_text.find('/', i)) != std::string::npos) {
        ++i;
        std::string name;
        while (i < dict_text.size()) {
            const char c = dict_text[i];
            const auto byte = static_cast<uint8_t>(c);
            if (byte <= 0x20 || std::strchr("()<>[]{}/%", c) != nullptr) break;
            name.push_back(c);
            ++i;
        }
        if (!name.empty()) names.insert(decode_name_escapes(name));
    }
}

std::vector<uint8_t> insert_text_into_pages(CorPdfDocument* document, const CorInsertTextRequest& requested,
                                            const std::string& fonts_dir,
                                            std::function<void(int32_t, int32_t)> progress, int32_t threads) {
    if (document == nullptr || requested.empty()) return {};
    const CorInsertTextRequest request = checked_request(*document, requested);
    const Clock::time_point t0 = Clock::now();
    CorInsertFontTables& tables = insert_font_tables();
    std::lock_guard<std::mutex> call_lock(tables.call_mutex);
    // Per-call font state is released on every way out of the call.
    struct CorCallStateRelease {
        CorInsertFontTables& tables;
        ~CorCallStateRelease() { release_all_call_state(tables); }
    } release_on_exit{tables};

    if (!set_up_fonts(tables, fonts_dir)) return {};
    PageFontChoice fonts = choose_page_fonts(tables, request);
    const Clock::time_point t1 = Clock::now();

    CallNumbers reserved = take_call_numbers(*document, tables, request);
    EmbeddedFonts embedded = embed_used_fonts(*document, tables, request, reserved.first);
    const Clock::time_point t2 = Clock::now();

    std::mutex document_mutex;
    std::mutex objects_mutex;
    const InsertCall call{.edited = {*document, document_mutex, objects_mutex},
                          .request = request,
                          .progress = progress,
                          .threads = threads};
    DrawnPages drawn = draw_pages(call, fonts, embedded);
    const Clock::time_point t3 = Clock::now();

    const CorFontCodeBooks books = build_glyph_code_books(drawn.page_glyph_texts);
    redraw_pages_with_extra_codes(call.edited, fonts, books, drawn);
    const std::string unwritten = write_glyph_code_books(tables, books, reserved.numbers, embedded.new_objects);
    if (!unwritten.empty()) throw std::runtime_error("Cannot insert text: " + unwritten);
    release_all_call_state(tables);
    const std::string unnumbered = wire_inserted_contents(
        call.edited, {.page_contents = drawn.page_contents, .end_states = drawn.end_states},
        {.modified_objects = drawn.modified_objects,
         .new_objects = embedded.new_objects,
         .first = embedded.next_number,
         .numbers = reserved.numbers});
    if (!unnumbered.empty()) throw std::runtime_error("Cannot insert text: " + unnumbered);
    const Clock::time_point t4 = Clock::now();

    std::string failure;
    std::vector<uint8_t> result =
        save_objects_incremental_to_bytes(*document, drawn.modified_objects, embedded.new_objects, &failure);
    // An object the update would destroy: nothing is written, and the caller learns why.
    if (!failure.empty()) throw std::runtime_error("Cannot insert text: " + failure);
    const Clock::time_point t5 = Clock::now();

    // On standard error: a program may be writing the produced file to its standard output.
    std::cerr << "C++ Profiling:\n"
              << "  Font Resolve: " << seconds_between(t0, t1) << "s\n"
              << "  Font Subset : " << seconds_between(t1, t2) << "s\n"
              << "  Pages Loop  : " << seconds_between(t2, t3) << "s\n"
              << "  Dict Update : " << seconds_between(t3, t4) << "s\n"
              << "  Save Increm : " << seconds_between(t4, t5) << "s\n"
              << std::flush;
    return result;
}

}  // namespace CorExtract
