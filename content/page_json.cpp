/*
 * Serialises a page layout as JSON in two ways. build_page_json builds a library tree, and
 * append_page_json and page_json_text write the text directly. Both compute the page matrix once,
 * order the blocks as the assembler made them or by bottom then left, and nest blocks, lines,
 * spans from group_line_spans and, on request, characters, mapping every coordinate into page view
 * space. The direct writer puts the keys in ascending byte order, the order of the library's
 * default sorted objects, and formats numbers and strings with the helpers that mirror the
 * library's dump. Its doubles go through a per-thread number cache.
 */
#include "content/page_json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "content/json_text.h"
#include "content/page_geometry.h"
#include "content/utf8.h"

namespace CorExtract {
namespace {

using nlohmann::json;

// Numbers are the layout's single-precision values widened to double.
json number(float value) { return json(static_cast<double>(value)); }

// Members are x0, y0, x1, y1 in that order.
json rect_json(const CorRect& rect) {
    return json::array({number(rect.x0), number(rect.y0), number(rect.x1), number(rect.y1)});
}

json point_json(CorPoint point) { return json::array({number(point.x), number(point.y)}); }

// "c" is the character as UTF-8 text and "u" its code point as a number. wmode and flags come from
// the span, so every character repeats its span's values.
json char_json(const CorTextChar& ch, const CorTextSpan& span, int32_t flags, const CorMatrix& page_matrix) {
    json out = json::object();
    out["c"] = codepoint_to_utf8(ch.codepoint);
    out["u"] = ch.codepoint;
    out["origin"] = point_json(transform_point(ch.origin, page_matrix));
    out["bbox"] = rect_json(transform_rect_bounds(quad_bounds(ch.quad), page_matrix));
    out["bidi"] = ch.bidi;
    out["wmode"] = span.wmode;
    out["flags"] = flags;
    return out;
}

json span_json(const CorTextSpan& span, bool include_chars, const CorMatrix& page_matrix) {
    const int32_t flags = span_flags(span);
    json out = json::object();
    out["text"] = span_text(span);
    out["bbox"] = rect_json(transform_rect_bounds(span.bbox, page_matrix));
    // Spans from group_line_spans always hold at least one character. The bbox corner, still in
    // user space and then mapped, is only a fallback.
    const CorPoint origin = span.chars.empty() ? CorPoint{span.bbox.x0, span.bbox.y0} : span.chars.front().origin;
    out["origin"] = point_json(transform_point(origin, page_matrix));
    // Font resource names are bytes from the file; they are made valid UTF-8 here so that the
    // document always serialises (ill-formed sequences become U+FFFD).
    out["font"] = sanitize_utf8(span.font);
    out["size"] = number(span.size);
    out["ascender"] = number(span.ascender);
    out["descender"] = number(span.descender);
    out["color"] = span.color;
    out["flags"] = flags;
    if (include_chars) {
        json chars = json::array();
        // One reserve for the whole span, before pushing one object per character.
        chars.get_ref<json::array_t&>().reserve(span.chars.size());
        for (const CorTextChar& ch : span.chars) chars.push_back(char_json(ch, span, flags, page_matrix));
        out["chars"] = std::move(chars);
    }
    return out;
}

json line_json(const CorTextLine& line, bool include_chars, const CorMatrix& page_matrix) {
    json out = json::object();
    out["bbox"] = rect_json(transform_rect_bounds(line.bbox, page_matrix));
    out["wmode"] = line.wmode;
    // A direction, so the page matrix's translation is not added.
    out["dir"] = point_json(transform_direction(line.dir, page_matrix));
    json spans = json::array();
    for (const CorTextSpan& span : group_line_spans(line)) spans.push_back(span_json(span, include_chars, page_matrix));
    out["spans"] = std::move(spans);
    return out;
}

}  // namespace

json build_page_json(const CorPageLayout& layout, int page_index, bool include_chars, bool sort) {
    const CorMatrix page_matrix = compute_page_matrix(layout.boxes);
    // width and height below come from this mapped visible box, clamped so they are never
    // negative.
    const CorRect page = transform_rect_bounds(visible_page_box(layout.boxes), page_matrix);

    json out = json::object();
    out["page_num"] = page_index;
    out["width"] = number(std::max(0.0f, page.x1 - page.x0));
    out["height"] = number(std::max(0.0f, page.y1 - page.y0));

    std::vector<const CorTextBlock*> blocks;
    blocks.reserve(layout.blocks.size());
    for (const CorTextBlock& block : layout.blocks) blocks.push_back(&block);
    // With sort false, CorSortOrder::layout keeps the assembler's block order.
    sort_blocks(blocks, sort ? CorSortOrder::bottom_then_left : CorSortOrder::layout, page_matrix);

    json block_array = json::array();
    for (const CorTextBlock* block : blocks) {
        json block_json = json::object();
        // Any nonzero block type is written as 1.
        block_json["type"] = block->type != 0 ? 1 : 0;
        block_json["bbox"] = rect_json(transform_rect_bounds(block->bbox, page_matrix));
        json lines = json::array();
        for (const CorTextLine& line : block->lines) lines.push_back(line_json(line, include_chars, page_matrix));
        block_json["lines"] = std::move(lines);
        block_array.push_back(std::move(block_json));
    }
    out["blocks"] = std::move(block_array);
    return out;
}

namespace {

// Bytes reserved per character before a page is written: with "chars", a character object
// takes about 200 bytes and its share of the span around it a few more.
constexpr size_t kJsonBytesPerChar = 128;
// Reserve per character when every character also gets its own object. For 1000 characters with
// chars, append_page_json reserves 64 + 320000 bytes.
constexpr size_t kJsonBytesPerCharWithChars = 320;

// The members below are written in ascending byte order of their keys, the order of the
// library's default (sorted) objects.

// The number cache of the page being written (one per thread: pages are written on several).
CorJsonNumberCache& page_number_cache() {
    // One cache per thread, so it needs no lock. It lasts as long as the thread, so values written
    // on earlier pages also hit. Its 1024 slots of 48 bytes each (8 + 1 + 32, padded) take 48 KiB.
    thread_local CorJsonNumberCache cache;
    return cache;
}

// The float is widened before formatting, so the text is the double's shortest form. For example,
// 0.1f is written as 0.10000000149011612.
void append_number(std::string& out, float value) {
    append_json_number(out, static_cast<double>(value), page_number_cache());
}

void append_rect(std::string& out, const CorRect& rect) {
    out.push_back('[');
    append_number(out, rect.x0);
    out.push_back(',');
    append_number(out, rect.y0);
    out.push_back(',');
    append_number(out, rect.x1);
    out.push_back(',');
    append_number(out, rect.y1);
    out.push_back(']');
}

void append_point(std::string& out, CorPoint point) {
    out.push_back('[');
    append_number(out, point.x);
    out.push_back(',');
    append_number(out, point.y);
    out.push_back(']');
}

// One character's UTF-8 bytes as escaped string content. `text_form` applies the line-feed rule
// of texts (U+2028 and U+2029 as "\n"); otherwise the bytes are those of codepoint_to_utf8.
void append_escaped_codepoint(std::string& out, int32_t codepoint, bool text_form) {
    // ASCII goes through the shared escape table, so '"' becomes \" and a line feed becomes \n.
    // Code point 0 is left to the UTF-8 helper.
    if (codepoint > 0 && codepoint < 0x80) {
        const char byte = static_cast<char>(codepoint);
        append_json_escaped(out, std::string_view(&byte, 1));
        return;
    }
    if (text_form && (codepoint == 0x2028 || codepoint == 0x2029)) {
        out.append("\\n");
        return;
    }
    // Non-ASCII bytes never need an escape; code point 0 and invalid values are handled by the
    // shared UTF-8 helper (nothing, and U+FFFD).
    append_character_utf8(out, codepoint);
}

void append_font_name(std::string& out, std::string_view font) {
    // Font resource names are bytes from the file; ill-formed UTF-8 becomes U+FFFD, as in the
    // library tree, so the text is always valid.
    if (is_valid_utf8(font)) {
        append_json_string(out, font);
    } else {
        append_json_string(out, sanitize_utf8(font));
    }
}

void append_char(std::string& out, const CorTextChar& ch, const CorTextSpan& span, int32_t flags,
                 const CorMatrix& page_matrix) {
    // Keys in ascending byte order: bbox, bidi, c, flags, origin, u, wmode.
    out.append("{\"bbox\":");
    append_rect(out, transform_rect_bounds(quad_bounds(ch.quad), page_matrix));
    out.append(",\"bidi\":");
    append_json_integer(out, ch.bidi);
    out.append(",\"c\":\"");
    append_escaped_codepoint(out, ch.codepoint, false);
    out.append("\",\"flags\":");
    append_json_integer(out, flags);
    out.append(",\"origin\":");
    append_point(out, transform_point(ch.origin, page_matrix));
    out.append(",\"u\":");
    append_json_integer(out, ch.codepoint);
    out.append(",\"wmode\":");
    append_json_integer(out, span.wmode);
    out.push_back('}');
}

void append_span(std::string& out, const CorTextSpan& span, bool include_chars, const CorMatrix& page_matrix) {
    const int32_t flags = span_flags(span);
    // Keys in ascending byte order: ascender, bbox, chars, color, descender, flags, font, origin,
    // size, text.
    out.append("{\"ascender\":");
    append_number(out, span.ascender);
    out.append(",\"bbox\":");
    append_rect(out, transform_rect_bounds(span.bbox, page_matrix));
    if (include_chars) {
        out.append(",\"chars\":[");
        bool first = true;
        for (const CorTextChar& ch : span.chars) {
            if (!first) out.push_back(',');
            first = false;
            append_char(out, ch, span, flags, page_matrix);
        }
        out.push_back(']');
    }
    out.append(",\"color\":");
    append_json_unsigned(out, span.color);
    out.append(",\"descender\":");
    append_number(out, span.descender);
    out.append(",\"flags\":");
    append_json_integer(out, flags);
    out.append(",\"font\":");
    append_font_name(out, span.font);
    out.append(",\"origin\":");
    const CorPoint origin = span.chars.empty() ? CorPoint{span.bbox.x0, span.bbox.y0} : span.chars.front().origin;
    append_point(out, transform_point(origin, page_matrix));
    out.append(",\"size\":");
    append_number(out, span.size);
    out.append(",\"text\":\"");
    // "text" uses the line-feed rule, unlike each character's "c".
    for (const CorTextChar& ch : span.chars) append_escaped_codepoint(out, ch.codepoint, true);
    out.append("\"}");
}

void append_line(std::string& out, const CorTextLine& line, bool include_chars, const CorMatrix& page_matrix) {
    // Keys in ascending byte order: bbox, dir, spans, wmode.
    out.append("{\"bbox\":");
    append_rect(out, transform_rect_bounds(line.bbox, page_matrix));
    out.append(",\"dir\":");
    append_point(out, transform_direction(line.dir, page_matrix));
    out.append(",\"spans\":[");
    bool first = true;
    for (const CorTextSpan& span : group_line_spans(line)) {
        if (!first) out.push_back(',');
        first = false;
        append_span(out, span, include_chars, page_matrix);
    }
    out.append("],\"wmode\":");
    append_json_integer(out, line.wmode);
    out.push_back('}');
}

}  // namespace

// Appends to `out` without clearing it, so several pages can share one buffer.
void append_page_json(std::string& out, const CorPageLayout& layout, int page_index, bool include_chars, bool sort) {
    const CorMatrix page_matrix = compute_page_matrix(layout.boxes);
    const CorRect page = transform_rect_bounds(visible_page_box(layout.boxes), page_matrix);

    size_t chars = 0;
    for (const CorTextBlock& block : layout.blocks) {
        for (const CorTextLine& line : block.lines) chars += line.chars.size();
    }
    // 64 bytes cover the page's own members, and each character gets the per-character estimate.
    out.reserve(out.size() + 64 + chars * (include_chars ? kJsonBytesPerCharWithChars : kJsonBytesPerChar));

    std::vector<const CorTextBlock*> blocks;
    blocks.reserve(layout.blocks.size());
    for (const CorTextBlock& block : layout.blocks) blocks.push_back(&block);
    sort_blocks(blocks, sort ? CorSortOrder::bottom_then_left : CorSortOrder::layout, page_matrix);

    // Top-level keys in ascending byte order: blocks, height, page_num, width.
    out.append("{\"blocks\":[");
    bool first_block = true;
    for (const CorTextBlock* block : blocks) {
        if (!first_block) out.push_back(',');
        first_block = false;
        out.append("{\"bbox\":");
        append_rect(out, transform_rect_bounds(block->bbox, page_matrix));
        out.append(",\"lines\":[");
        bool first_line = true;
        for (const CorTextLine& line : block->lines) {
            if (!first_line) out.push_back(',');
            first_line = false;
            append_line(out, line, include_chars, page_matrix);
        }
        out.append("],\"type\":");
        append_json_integer(out, block->type != 0 ? 1 : 0);
        out.push_back('}');
    }
    out.append("],\"height\":");
    append_number(out, std::max(0.0f, page.y1 - page.y0));
    out.append(",\"page_num\":");
    append_json_integer(out, page_index);
    out.append(",\"width\":");
    append_number(out, std::max(0.0f, page.x1 - page.x0));
    out.push_back('}');
}

// The same text as append_page_json, in a string of its own.
std::string page_json_text(const CorPageLayout& layout, int page_index, bool include_chars, bool sort) {
    std::string out;
    append_page_json(out, layout, page_index, include_chars, sort);
    return out;
}

}  // namespace CorExtract
