#include "content/page_json.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "content/page_geometry.h"
#include "content/utf8.h"

namespace CorExtract {
namespace {

using nlohmann::json;

// Numbers are the layout's single-precision values widened to double.
json number(float value) { return json(static_cast<double>(value)); }

json rect_json(const CorRect& rect) {
    return json::array({number(rect.x0), number(rect.y0), number(rect.x1), number(rect.y1)});
}

json point_json(CorPoint point) { return json::array({number(point.x), number(point.y)}); }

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
    out["dir"] = point_json(transform_direction(line.dir, page_matrix));
    json spans = json::array();
    for (const CorTextSpan& span : group_line_spans(line)) spans.push_back(span_json(span, include_chars, page_matrix));
    out["spans"] = std::move(spans);
    return out;
}

}  // namespace

json build_page_json(const CorPageLayout& layout, int page_index, bool include_chars, bool sort) {
    const CorMatrix page_matrix = compute_page_matrix(layout.boxes);
    const CorRect crop{layout.boxes.crop_box[0], layout.boxes.crop_box[1], layout.boxes.crop_box[2],
                       layout.boxes.crop_box[3]};
    const CorRect page = transform_rect_bounds(crop, page_matrix);

    json out = json::object();
    out["page_num"] = page_index;
    out["width"] = number(std::max(0.0f, page.x1 - page.x0));
    out["height"] = number(std::max(0.0f, page.y1 - page.y0));

    std::vector<const CorTextBlock*> blocks;
    blocks.reserve(layout.blocks.size());
    for (const CorTextBlock& block : layout.blocks) blocks.push_back(&block);
    sort_blocks(blocks, sort ? CorSortOrder::bottom_then_left : CorSortOrder::layout, page_matrix);

    json block_array = json::array();
    for (const CorTextBlock* block : blocks) {
        json block_json = json::object();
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

std::string page_json_text(const CorPageLayout& layout, int page_index, bool include_chars, bool sort) {
    return build_page_json(layout, page_index, include_chars, sort).dump();
}

}  // namespace CorExtract
