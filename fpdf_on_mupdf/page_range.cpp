/*
 * Turns a page-range text into 0-based page indexes. read_number skips spaces on both sides of a
 * run of digits; parse_page_range reads one item per loop, a number with an optional "-number"
 * end, checks it against the page count and the import cap, appends its pages, and then needs a
 * comma or the end of the text.
 */
#include "fpdf_on_mupdf/page_range.h"

#include <cstdint>

namespace CorPdfium {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

void skip_spaces(std::string_view text, size_t& at) {
    while (at < text.size() && is_space(text[at])) ++at;
}

// A page number: decimal digits, at least one; false on overflow past the page count's type.
bool read_number(std::string_view text, size_t& at, int64_t& value) {
    skip_spaces(text, at);
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        // Checked after every digit, so value never exceeds 10 * INT32_MAX + 9, well inside
        // int64_t.
        if (value > INT32_MAX) return false;
        ++at;
    }
    skip_spaces(text, at);
    // The spaces before start were already skipped, so at moves past start only through digits.
    return at > start && !is_space(text[start]);
}

}  // namespace

bool parse_page_range(std::string_view text, int page_count, std::vector<int>& pages) {
    size_t at = 0;
    for (;;) {
        int64_t first = 0;
        if (!read_number(text, at, first)) return false;
        int64_t last = first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            if (!read_number(text, at, last)) return false;
        }
        // A page_count of 0 or less refuses every item; "5-3" fails because last < first.
        if (first < 1 || last < first || last > page_count) return false;
        if (pages.size() + static_cast<size_t>(last - first + 1) > kMaxImportedPages) return false;
        for (int64_t page = first; page <= last; ++page) pages.push_back(static_cast<int>(page - 1));
        // A trailing comma, as in "1,", makes the next read_number find no digits and fail.
        if (at == text.size()) return true;
        if (text[at] != ',') return false;
        ++at;
    }
}

}  // namespace CorPdfium
