// Content streams decoded for redaction. Text extraction decodes leniently (a stream whose
// filter fails is read raw, since such data is often not filtered at all), but a redaction must
// not tokenize undecodable data and write it back as content, nor drop it and call the page
// done: here every stage of the filter chain must succeed, or the stream is reported unreadable.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/document.h"
#include "edit/redact/vertical_fonts.h"

namespace CorExtract {

// Decodes raw stream data through every filter of the dictionary. False, with `reason` saying
// why, when a filter is not supported for content (image codecs, Crypt, unknown names) or the
// data does not decode under it.
bool decode_content_strictly(std::span<const uint8_t> raw, std::string_view dict_text, CorPdfDocument* document,
                             std::vector<uint8_t>& out, std::string& reason);

// The page's content as redaction rewrites it: the streams of the page dictionary's own
// /Contents entry (a stream named twice comes twice), each decoded, joined as readers join them
// (see content/content_stream_joining.h) and ended by a line feed (streams that decode to
// nothing add nothing). False, with `failure` naming what cannot be read, when a stream does not decode,
// the entry is ambiguous or too large to list, or the content passes the page content bound.
bool load_page_content_strictly(CorPdfDocument& document, int32_t page_index, std::vector<uint8_t>& out,
                                std::string& failure);

// The decoded contents of Form XObjects, checked once per call and shared by the pages that
// draw them. Guarded by its mutex; the pages of a call look Forms up from worker threads.
struct CorFormContentCache {
    struct Entry {
        std::shared_ptr<const std::vector<uint8_t>> content;  // null when unreadable
        std::string reason;
    };
    std::mutex mutex;  // guards entries
    std::unordered_map<int32_t, Entry> entries;
    CorVerticalFontCache vertical_fonts;  // the fonts of the call's pages and Forms, read once
};

// The Form's decoded content, or null with `reason` set when its data cannot be decoded.
std::shared_ptr<const std::vector<uint8_t>> load_form_content_strictly(CorPdfDocument& document, int32_t form_number,
                                                                        CorFormContentCache& cache,
                                                                        std::string& reason);

}  // namespace CorExtract
