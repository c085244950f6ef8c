/*
 * Turns one page's extracted layout into what Python receives: plain text, a block list, the dict
 * trees and JSON. Each bound method extracts the layout first, mostly with the Python lock
 * released, then builds Python objects with the lock held again. Blocks and lines are visited
 * through vectors of pointers sorted by sort_blocks and sort_lines, so the layout keeps its
 * extraction order. The sort flag chooses between that layout order and a positional order, which
 * differs between outputs.
 */
#include "bindings/page_text_methods.h"

#include "bindings/page_dict.h"
#include "bindings/python_strings.h"

#include <string_view>
#include <vector>

#include "content/page_extraction.h"
#include "content/page_geometry.h"
#include "content/page_json.h"
#include "content/plain_text_layout.h"
#include "content/utf8.h"

namespace py = pybind11;

namespace CorExtract {

namespace {

// Initial capacity of a page's plain text; most pages fit without growing.
constexpr size_t kPlainTextReserve = 8192;

py::tuple rect_tuple(const CorRect& rect) { return py::make_tuple(rect.x0, rect.y0, rect.x1, rect.y1); }

CorRect mapped_rect(const CorRect& rect, const CorMatrix& matrix) { return transform_rect_bounds(rect, matrix); }

// Sorting pointers leaves layout.blocks in place, which build_block_list needs in order to derive
// block_no from a block's address.
std::vector<const CorTextBlock*> block_refs(const CorPageLayout& layout, CorSortOrder order, const CorMatrix& matrix) {
    std::vector<const CorTextBlock*> blocks;
    blocks.reserve(layout.blocks.size());
    for (const CorTextBlock& block : layout.blocks) blocks.push_back(&block);
    sort_blocks(blocks, order, matrix);
    return blocks;
}

std::vector<const CorTextLine*> line_refs(const CorTextBlock& block, CorSortOrder order, const CorMatrix& matrix) {
    std::vector<const CorTextLine*> lines;
    lines.reserve(block.lines.size());
    for (const CorTextLine& line : block.lines) lines.push_back(&line);
    sort_lines(lines, order, matrix);
    return lines;
}

// Runs `work` without the Python lock; the lock is back when it returns or throws.
template <typename Work>
auto without_python_lock(Work&& work) {
    // The release lasts to the end of this scope, so work() runs and its result is moved out
    // before the lock is taken back; work must not touch Python objects.
    py::gil_scoped_release release;
    return work();
}

}  // namespace

py::str utf8_to_python(const std::string& text) { return python_text(text); }

// Blocks of a type other than 0 are skipped, and only lines not joined to the next end in a line
// feed. Example: a joined line "exam-" followed by "ple" gives "example\n".
std::string extract_page_plain_text(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index, bool sort) {
    CorPageLayout layout = extract_page_layout(document, page_index);
    std::string text;
    text.reserve(kPlainTextReserve);
    CorMatrix matrix = compute_page_matrix(layout.boxes);
    CorSortOrder order = sort ? CorSortOrder::bottom_then_left : CorSortOrder::layout;
    for (const CorTextBlock* block : block_refs(layout, order, matrix)) {
        if (block->type != 0) continue;
        for (const CorTextLine* line : line_refs(*block, order, matrix)) {
            size_t count = line->chars.size();
            // A joined line's final ASCII hyphen breaks a word that goes on in the next line.
            if (line->joined && count > 0 && line->chars.back().codepoint == '-') --count;
            for (size_t i = 0; i < count; ++i) append_codepoint_utf8(text, line->chars[i].codepoint);
            if (!line->joined) text.push_back('\n');
        }
    }
    return text;
}

py::list build_block_list(const CorPageLayout& layout, bool sort) {
    CorMatrix matrix = compute_page_matrix(layout.boxes);
    // Sorting here uses rows_with_tolerance, not the bottom_then_left order of plain text and the
    // dicts, so get_blocks and get_text_plain may order the same page differently.
    CorSortOrder order = sort ? CorSortOrder::rows_with_tolerance : CorSortOrder::layout;
    std::vector<const CorTextBlock*> blocks = block_refs(layout, order, matrix);
    py::list result(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CorTextBlock& block = *blocks[i];
        std::string text;
        for (const CorTextLine* line : line_refs(block, order, matrix)) {
            for (const CorTextChar& character : line->chars) append_codepoint_utf8(text, character.codepoint);
            // Unlike plain text, every line ends in a line feed, joined or not, a final hyphen is
            // kept, and blocks of every type are included.
            text.push_back('\n');
        }
        py::dict item;
        item["bbox"] = rect_tuple(mapped_rect(block.bbox, matrix));
        item["text"] = utf8_to_python(text);
        // The index in layout order, read from the block's address, so it stays the same whether
        // or not the blocks were sorted.
        item["block_no"] = static_cast<int64_t>(&block - layout.blocks.data());
        item["type"] = block.type != 0 ? 1 : 0;
        result[i] = std::move(item);
    }
    return result;
}

py::str get_text_plain(PyCorDocument& self, int32_t page_index, bool sort) {
    // Only the extraction runs without the lock; the str is made after the lock is back.
    std::string text = without_python_lock([&] { return extract_page_plain_text(self.doc, page_index, sort); });
    return utf8_to_python(text);
}

py::object get_dict(PyCorDocument& self, int32_t page_index, bool sort) {
    CorPageLayout layout = without_python_lock([&] { return extract_page_layout(self.doc, page_index); });
    return build_page_dict(layout, page_index, false, sort);
}

py::object get_rawdict(PyCorDocument& self, int32_t page_index, bool sort) {
    CorPageLayout layout = without_python_lock([&] { return extract_page_layout(self.doc, page_index); });
    return build_page_dict(layout, page_index, true, sort);
}

py::object get_blocks(PyCorDocument& self, int32_t page_index, bool sort) {
    CorPageLayout layout = without_python_lock([&] { return extract_page_layout(self.doc, page_index); });
    return build_block_list(layout, sort);
}

// Unlike the methods around it, the layout is extracted with the Python lock held.
py::str extract_text(PyCorDocument& self, int32_t page_index) {
    CorPageLayout layout = extract_page_layout(self.doc, page_index);
    return utf8_to_python(layout_plain_text(layout));
}

py::str get_json(PyCorDocument& self, int32_t page_index, bool include_chars, bool sort) {
    CorPageLayout layout = without_python_lock([&] { return extract_page_layout(self.doc, page_index); });
    return utf8_to_python(page_json_text(layout, page_index, include_chars, sort));
}

}  // namespace CorExtract
