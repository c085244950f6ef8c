/*
 * Finds the endobj or endstream keyword at or after an offset. A direct search of a bounded window
 * runs first; only when it misses and the file goes on past the window does a lookup fall back to
 * sorted position lists held on the document. Those lists are built lazily, once per document, and
 * shared by every later call for both keywords.
 */
#include "core/keyword_search.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace CorExtract {

namespace {

// How far a direct search goes before the index is consulted.
constexpr size_t kDirectSearchWindow = 256 * 1024;

constexpr std::string_view keyword_text(CorKeyword keyword) {
    return keyword == CorKeyword::endobj ? std::string_view("endobj") : std::string_view("endstream");
}

void build_keyword_index(CorPdfDocument& document) {
    std::string_view bytes = document_bytes(document);
    for (CorKeyword keyword : {CorKeyword::endobj, CorKeyword::endstream}) {
        auto& positions = keyword == CorKeyword::endobj ? document.endobj_positions : document.endstream_positions;
        std::string_view needle = keyword_text(keyword);
        // Searching again from at + 1 records every occurrence in ascending order, which the
        // binary search in find_keyword_from relies on.
        for (size_t at = bytes.find(needle); at != std::string_view::npos; at = bytes.find(needle, at + 1)) {
            positions.push_back(at);
        }
    }
}

}  // namespace

size_t find_within(std::string_view text, std::string_view needle, size_t from, size_t limit) {
    limit = std::min(limit, text.size());
    // Also rejects a needle longer than the range, so the subtraction below never wraps.
    if (from >= limit || needle.size() > limit - from) return std::string_view::npos;
    size_t found = text.substr(from, limit - from).find(needle);
    return found == std::string_view::npos ? found : from + found;
}

size_t find_keyword_from(CorPdfDocument& document, CorKeyword keyword, size_t from) {
    std::string_view bytes = document_bytes(document);
    std::string_view needle = keyword_text(keyword);
    // The window overlaps the indexed region by the keyword's length, so a match that straddles
    // the window's end is still found directly.
    size_t direct = find_within(bytes, needle, from, from + kDirectSearchWindow + needle.size());
    // A miss is final when the window already reached the file's end: a 100 KiB file searched from
    // 0 never builds the index.
    if (direct != std::string_view::npos || from + kDirectSearchWindow >= bytes.size()) return direct;

    // call_once builds the index exactly once even when several threads call here together.
    std::call_once(document.keyword_index_once, build_keyword_index, std::ref(document));
    const auto& positions = keyword == CorKeyword::endobj ? document.endobj_positions : document.endstream_positions;
    auto next = std::lower_bound(positions.begin(), positions.end(), static_cast<uint64_t>(from));
    return next == positions.end() ? std::string_view::npos : static_cast<size_t>(*next);
}

}  // namespace CorExtract
