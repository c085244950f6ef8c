/*
 * Loads TrueType files from a font folder into records grouped by bold and italic, each with the
 * code points its charmap covers, stored as merged ranges. scan_font_folder lists the folder in
 * name order and reads each .ttf within a size cap. It hands the bytes to load_insert_font, which
 * opens a FreeType face over the record's own buffer, guesses the style and builds a HarfBuzz font
 * on that face. Records move but never copy: moving hands over the faces and HarfBuzz fonts and
 * nulls them in the source. Destroying a record frees its per-call objects before its long-lived
 * ones.
 */
#include "edit/insert_text/insert_fonts.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <hb-ft.h>

namespace CorExtract {
namespace {

// Exclusive upper bound of Unicode code points; anything at or above it is dropped from coverage.
constexpr uint32_t kCodepointLimit = 0x110000;
// Font files larger than this are not read: no real TrueType font comes near it, and a folder
// must not be able to make one call allocate without bound.
constexpr uint64_t kMaxFontFileBytes = 256ull << 20;
// A '+' at index 7 or earlier is taken as the end of a subset tag; in "ABCDEF+Arial" it sits at
// index 6.
constexpr size_t kSubsetTagMaxPosition = 7;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Works on a copy and lowers ASCII letters only; other bytes, including UTF-8, pass through
// unchanged.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Compares only the last strlen(suffix) bytes, folding ASCII case on both sides; a suffix longer
// than the text never matches.
bool ends_with_ignoring_case(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        char a = text[text.size() - length + i];
        char b = suffix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Sorts and merges ranges that overlap or touch.
void normalize_ranges(std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    merged.reserve(ranges.size());
    for (const auto& range : ranges) {
        // Touching ranges merge too: (1,3) and (4,6) become (1,6) because 4 <= 3 + 1. Both callers
        // keep values below 0x110000, so second + 1 cannot wrap.
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    ranges = std::move(merged);
}

// The code points that the face's Unicode charmap (else its current one) maps to a glyph.
CorCodepointCoverage read_face_coverage(FT_Face face) {
    CorCodepointCoverage coverage;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);  // on failure the current charmap is used
    // With no charmap at all, the coverage stays empty and font choice will never pick this face.
    if (face->charmap == nullptr) return coverage;
    auto& ranges = coverage.ranges;
    bool ascending = true;
    FT_UInt glyph = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    // FreeType reports glyph 0 when no further code is mapped, which ends the walk.
    while (glyph != 0) {
        // FreeType yields codes in ascending order; codes past the Unicode range are ignored, so
        // the walk can stop there (a hostile charmap could otherwise run to 2^32).
        if (code >= kCodepointLimit) break;
        const auto point = static_cast<uint32_t>(code);
        // Any code at or below the last range's end breaks sorted order, so the ranges are
        // normalized after the walk.
        if (!ranges.empty() && point <= ranges.back().second) ascending = false;
        // Adjacent codes extend the last range: 65, 66 and 67 give the single range (65,67).
        if (!ranges.empty() && ranges.back().second + 1 == point) {
            ranges.back().second = point;
        } else {
            ranges.emplace_back(point, point);
        }
        const FT_ULong next = FT_Get_Next_Char(face, code, &glyph);
        if (next <= code) break;  // never loops on a charmap that does not advance
        code = next;
    }
    if (!ascending) normalize_ranges(ranges);
    ranges.shrink_to_fit();
    return coverage;
}

// The HarfBuzz font is built on the face, so it is destroyed first. Nulling both pointers makes a
// second call harmless.
void destroy_font_objects(CorInsertFont& font) {
    release_call_state(font);
    if (font.hb_font != nullptr) hb_font_destroy(font.hb_font);
    if (font.face != nullptr) FT_Done_Face(font.face);
    font.hb_font = nullptr;
    font.face = nullptr;
}

// Does not release anything `self` already holds; move assignment destroys those first, and the
// move constructor starts from an empty record. Moving a vector keeps its storage, so a face
// reading from file_bytes stays valid.
void take_from(CorInsertFont& self, CorInsertFont& other) {
    self.file_bytes = std::move(other.file_bytes);
    self.face = std::exchange(other.face, nullptr);
    self.hb_font = std::exchange(other.hb_font, nullptr);
    self.resource_name = std::move(other.resource_name);
    self.type0_object = std::exchange(other.type0_object, -1);
    self.used = std::exchange(other.used, false);
    self.family = std::move(other.family);
    self.normalized_family = std::move(other.normalized_family);
    self.bold = other.bold;
    self.italic = other.italic;
    self.coverage = std::move(other.coverage);
    self.embedded_parts = std::move(other.embedded_parts);
    self.call_bytes = std::move(other.call_bytes);
    self.call_face = std::exchange(other.call_face, nullptr);
    self.call_hb_font = std::exchange(other.call_hb_font, nullptr);
    // Leaves the source's buffers empty whatever state the moves left them in.
    other.file_bytes.clear();
    other.call_bytes.clear();
}

bool read_whole_file(const std::filesystem::path& path, uint64_t size, std::vector<uint8_t>& out) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return false;
    out.resize(static_cast<size_t>(size));
    stream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A short read, for example from a file that shrank after its size was taken, makes the whole
    // read fail.
    return static_cast<uint64_t>(stream.gcount()) == size;
}

}  // namespace

// Values at or above 0x110000 are dropped, and duplicates merge into one range.
CorCodepointCoverage make_codepoint_coverage(std::vector<uint32_t> codepoints) {
    CorCodepointCoverage coverage;
    for (uint32_t point : codepoints) {
        if (point < kCodepointLimit) coverage.ranges.emplace_back(point, point);
    }
    normalize_ranges(coverage.ranges);
    return coverage;
}

// Needs the sorted, disjoint ranges that normalize_ranges produces. With (65,90),(97,122), code
// point 95 finds (97,122) first, steps back to (65,90), and fails since 95 > 90.
bool coverage_contains(const CorCodepointCoverage& coverage, uint32_t codepoint) {
    const auto& ranges = coverage.ranges;
    // The first range that starts after the code point; the one before it may hold it.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), codepoint,
                                  [](uint32_t value, const auto& range) { return value < range.first; });
    if (after == ranges.begin()) return false;
    return codepoint <= std::prev(after)->second;
}

CorInsertFont::CorInsertFont(CorInsertFont&& other) noexcept { take_from(*this, other); }

CorInsertFont& CorInsertFont::operator=(CorInsertFont&& other) noexcept {
    // Without this check, a self-move would destroy the objects it is about to take.
    if (this != &other) {
        destroy_font_objects(*this);
        take_from(*this, other);
    }
    return *this;
}

CorInsertFont::~CorInsertFont() { destroy_font_objects(*this); }

// Also frees call_bytes' storage, since a record can outlive many calls.
void release_call_state(CorInsertFont& font) {
    if (font.call_hb_font != nullptr) hb_font_destroy(font.call_hb_font);
    font.call_hb_font = nullptr;
    if (font.call_face != nullptr) FT_Done_Face(font.call_face);
    font.call_face = nullptr;
    font.call_bytes.clear();
    font.call_bytes.shrink_to_fit();
    font.used = false;
}

CorInsertFontTables& insert_font_tables() {
    // Never destroyed: fonts and the FreeType library stay until the process ends, and nothing
    // runs their destructors during exit while another thread might still hold the call mutex.
    static CorInsertFontTables* tables = new CorInsertFontTables();
    return *tables;
}

bool load_insert_font(std::vector<uint8_t> bytes, const std::string& file_name, FT_Library library,
                      CorInsertFont& out) {
    // The "OTTO" signature marks CFF outlines, which are refused before FreeType sees the bytes.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OTTO", 4) == 0) return false;
    CorInsertFont font;
    // FreeType memory faces read from the caller's buffer, so the bytes must live in the record
    // before the face is opened.
    font.file_bytes = std::move(bytes);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, font.file_bytes.data(), static_cast<FT_Long>(font.file_bytes.size()), 0, &face) !=
        0) {
        return false;
    }
    font.face = face;
    font.family = face->family_name != nullptr ? face->family_name : "";
    const std::string family_lower = lower_ascii(font.family);
    const std::string name_lower = lower_ascii(file_name);
    // Style comes from the face's flags or from a word in the file or family name; "oblique" is
    // looked for in the file name only.
    font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 || contains(name_lower, "bold") ||
                contains(family_lower, "bold");
    font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 || contains(name_lower, "italic") ||
                  contains(name_lower, "oblique") || contains(family_lower, "italic");
    font.normalized_family = normalize_font_name(font.family);
    font.coverage = std::make_shared<const CorCodepointCoverage>(read_face_coverage(face));
    // With the pixel size equal to units per em, layout converts HarfBuzz positions to text units
    // by multiplying by size / (upem * 64).
    FT_Set_Pixel_Sizes(face, face->units_per_EM, face->units_per_EM);
    font.hb_font = hb_ft_font_create(face, nullptr);
    hb_ft_font_set_funcs(font.hb_font);
    // `out` changes only on success; a failed load leaves it untouched and frees its partial
    // record here.
    out = std::move(font);
    return true;
}

void scan_font_folder(const std::string& folder, FT_Library library, CorInsertFontGrid& tables) {
    namespace fs = std::filesystem;
    const fs::path root(folder);
    // A missing path, or a path that is a file, adds nothing.
    if (!fs::exists(root) || !fs::is_directory(root)) return;
    // Sorted by file name, so that which font wins a tie does not depend on the file system's
    // listing order.
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(root)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::error_code error;
        if (!entry.is_regular_file(error) || error) continue;
        const std::string file_name = entry.path().filename().string();
        const size_t dot = file_name.rfind('.');
        // "Arial.TTF" passes the extension test; a name such as ".ttf" with the dot at index 0
        // does not.
        if (dot == std::string::npos || dot == 0 || lower_ascii(file_name.substr(dot)) != ".ttf") continue;
        const uint64_t size = entry.file_size(error);
        // Empty files and files over the cap are skipped before any memory is allocated.
        if (error || size == 0 || size > kMaxFontFileBytes) continue;
        std::vector<uint8_t> bytes;
        if (!read_whole_file(entry.path(), size, bytes)) continue;
        CorInsertFont font;
        if (!load_insert_font(std::move(bytes), file_name, library, font)) continue;
        const bool bold = font.bold;
        const bool italic = font.italic;
        // The bools index the grid as 0 or 1, matching [bold][italic].
        tables[bold][italic].push_back(std::move(font));
    }
}

std::string normalize_font_name(const std::string& name) {
    std::string copy = name;
    // Names shorter than 8 characters keep any '+'.
    if (copy.size() >= 8) {
        const size_t plus = copy.find('+');
        if (plus != std::string::npos && plus <= kSubsetTagMaxPosition) copy.erase(0, plus + 1);
    }
    // The first suffix that matches wins, so "-BoldMT" is tried before "MT": "ABCDEF+Arial-BoldMT"
    // becomes "Arial", then "arial".
    static const char* const kSuffixes[] = {"-BoldOblique", "-BoldItalic", "-Bold", "-Oblique", "-Italic", "-BoldMT",
                                            "-ItalicMT",    "-RomanMT",    "MT",    "PS",       "-Roman"};
    for (const char* suffix : kSuffixes) {
        if (ends_with_ignoring_case(copy, suffix)) {
            copy.resize(copy.size() - std::strlen(suffix));
            break;
        }
    }
    std::string key;
    key.reserve(copy.size());
    // Spaces, hyphens and non-ASCII bytes are dropped: "Times New Roman" gives "timesnewroman".
    for (char c : copy) {
        if (c >= 'A' && c <= 'Z') {
            key.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key.push_back(c);
        }
    }
    return key;
}

std::vector<uint32_t> decode_insert_text_utf8(const std::string& text) {
    std::vector<uint32_t> points;
    points.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        const uint8_t lead = bytes[i];
        size_t extra = 0;
        uint32_t value = 0;
        if (lead < 0x80) {
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            value = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            value = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            value = lead & 0x07u;
        } else {
            points.push_back(0);  // a stray continuation byte or an invalid lead byte
            ++i;
            continue;
        }
        // length - i - 1 is the number of bytes left after the lead byte.
        if (length - i - 1 < extra) break;  // truncated sequence: the text ends here
        // Takes the low six bits of each following byte: E2 82 AC gives ((2 << 6 | 2) << 6) | 0x2C
        // = 0x20AC.
        for (size_t k = 1; k <= extra; ++k) value = (value << 6) | (bytes[i + k] & 0x3Fu);
        points.push_back(value);
        i += extra + 1;
    }
    return points;
}

void sanitize_font_name(char* first, char* last, char replacement) {
    for (char* p = first; p != last; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        const bool printable = byte >= 0x21 && byte <= 0x7E;
        // A byte outside 0x21-0x7E or a listed delimiter is overwritten with `replacement`.
        if (!printable || std::strchr("()<>[]{}/%#", *p) != nullptr) *p = replacement;
    }
}

}  // namespace CorExtract
