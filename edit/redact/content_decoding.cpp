/*
 * Decodes stream data through every stage of its filter chain and fails with a reason instead of
 * falling back to raw bytes. decode_content_strictly builds the chain from the stream dictionary
 * and passes each stage's output to the next through decode_stage, which picks a decoder by filter
 * name, checks its result and applies any predictor. One byte budget is shared across the chain
 * and shrinks as stages produce output. load_page_content_strictly joins a page's decoded
 * /Contents streams, and load_form_content_strictly decodes each Form once and caches its content
 * or its failure reason under the cache's mutex.
 */
#include "edit/redact/content_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "content/content_stream_joining.h"
#include "content/page_resources.h"
#include "core/dictionary_entry.h"
#include "core/flate.h"
#include "core/hex_digits.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/stream_decoders.h"
#include "core/stream_filters.h"
#include "edit/write/contents_entry.h"

namespace CorExtract {

namespace {

// zlib's output is read in pieces of this size.
constexpr size_t kInflatePieceBytes = size_t{1} << 16;

// An empty decoder result counts as success only when the input held nothing but white space, NUL
// and the bytes listed in `allowed`, so it had no data to decode.
bool only_whitespace_and(std::span<const uint8_t> bytes, std::string_view allowed) {
    return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t byte) {
        return is_pdf_whitespace(byte) || byte == 0 || allowed.find(static_cast<char>(byte)) != std::string_view::npos;
    });
}

// zlib as a second reader of Flate data that the engine's inflater gives back unchanged: that
// happens for data that is corrupt, but also for a valid stream of nothing (an empty page).
// window_bits 15 reads a zlib stream, -15 bare deflate data.
bool inflate_with_zlib(std::span<const uint8_t> input, int window_bits, size_t budget, std::vector<uint8_t>& out) {
    z_stream stream{};
    if (inflateInit2(&stream, window_bits) != Z_OK) return false;
    out.clear();
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), UINT32_MAX));
    int status = Z_OK;
    while (status == Z_OK) {
        // When output reaches the smaller of the budget and kMaxDecodedStreamBytes, the loop stops
        // with status still Z_OK, so an over-long stream reports failure.
        if (out.size() >= std::min<size_t>(budget, kMaxDecodedStreamBytes)) break;
        const size_t before = out.size();
        // The vector grows by one piece and then shrinks to what inflate wrote: with 1000 bytes of
        // avail_out left, 64536 of the 65536 are kept.
        out.resize(before + kInflatePieceBytes);
        stream.next_out = out.data() + before;
        stream.avail_out = static_cast<uInt>(kInflatePieceBytes);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + kInflatePieceBytes - stream.avail_out);
    }
    inflateEnd(&stream);
    // Only a stream that reached its end succeeds; truncated or corrupt data fails even when it
    // produced some output.
    return status == Z_STREAM_END;
}

bool decode_flate(std::span<const uint8_t> input, size_t budget, std::vector<uint8_t>& out) {
    if (input.empty()) {
        out.clear();
        return true;
    }
    out = flate_decode(input, budget);
    // An inflater result equal to its input, or an empty one, is not trusted, so zlib is tried
    // next: zlib-wrapped data first, then bare deflate.
    const bool unchanged = out.size() == input.size() && std::equal(out.begin(), out.end(), input.begin());
    if (!out.empty() && !unchanged) return true;
    return inflate_with_zlib(input, 15, budget, out) || inflate_with_zlib(input, -15, budget, out);
}

// ASCIIHexDecode: digit pairs up to ">"; white space is skipped; any other byte is damage.
bool decode_ascii_hex_strictly(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    out.clear();
    int high = -1;
    for (const uint8_t byte : input) {
        if (byte == '>') break;
        if (is_pdf_whitespace(byte) || byte == 0) continue;
        const int value = hex_digit_value(byte);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // An odd final digit is read as if followed by 0, so a trailing "A" gives 0xA0.
    if (high >= 0) out.push_back(static_cast<uint8_t>(high * 16));
    return true;
}

// `budget`: what the stages before it have left of the chain's bound (see decode_stream).
bool decode_stage(const CorFilterSpec& stage, std::span<const uint8_t> input, size_t budget, std::vector<uint8_t>& out,
                  std::string& reason) {
    bool decoded = false;
    if (stage.name == "FlateDecode") {
        decoded = decode_flate(input, budget, out);
    } else if (stage.name == "ASCIIHexDecode") {
        decoded = decode_ascii_hex_strictly(input, out);
    } else if (stage.name == "ASCII85Decode") {
        out = decode_ascii85(input);
        // ASCII85 output may be empty only when the input was white space and its own delimiters.
        decoded = !out.empty() || only_whitespace_and(input, "<~>");
    } else if (stage.name == "RunLengthDecode") {
        out = decode_run_length(input, budget);
        decoded = !out.empty() || only_whitespace_and(input, "\x80");
    } else if (stage.name == "LZWDecode") {
        out = decode_lzw(input, stage.params.early_change, budget);
        // LZW output may be empty only when there was no input.
        decoded = !out.empty() || input.empty();
    } else {
        reason = "its filter " + stage.name + " cannot be decoded";
        return false;
    }
    // The budget check comes after decoding, so a decoder that ignores `budget` still cannot pass
    // the chain's bound.
    if (!decoded || out.size() > budget) {
        reason = "its " + stage.name + " data is damaged or too large";
        return false;
    }
    // Predictors apply only to Flate and LZW output, after decoding; an empty predictor result is
    // treated as damage.
    if ((stage.name == "FlateDecode" || stage.name == "LZWDecode") && stage.params.predictor > 1 && !out.empty()) {
        std::vector<uint8_t> predicted = apply_predictor(out, stage.params);
        if (predicted.empty()) {
            reason = "its predictor data is damaged";
            return false;
        }
        out = std::move(predicted);
    }
    return true;
}

}  // namespace

bool decode_content_strictly(std::span<const uint8_t> raw, std::string_view dict_text, CorPdfDocument* document,
                             std::vector<uint8_t>& out, std::string& reason) {
    const std::vector<CorFilterSpec> chain = build_filter_chain(dict_text, document);
    // A stream with no filters is returned as it is.
    if (chain.empty()) {
        out.assign(raw.begin(), raw.end());
        return true;
    }
    // The stages together produce no more than decode_stream lets them.
    size_t budget = flate_output_limit(raw.size());
    // Each stage takes its output size from the budget, and min keeps the subtraction from going
    // below zero: a budget of 1000 with a first stage giving 600 leaves 400 for the next stage.
    std::vector<uint8_t> buffer;
    std::span<const uint8_t> current = raw;
    for (const CorFilterSpec& stage : chain) {
        std::vector<uint8_t> next;
        if (!decode_stage(stage, current, budget, next, reason)) return false;
        budget -= std::min(budget, next.size());
        buffer = std::move(next);
        // `current` views `buffer`, which is replaced only after the next stage has finished
        // reading it.
        current = buffer;
    }
    out = std::move(buffer);
    return true;
}

bool load_page_content_strictly(CorPdfDocument& document, int32_t page_index, std::vector<uint8_t>& out,
                                std::string& failure) {
    out.clear();
    // An out-of-range page index gives empty content and success.
    if (page_index < 0 || static_cast<size_t>(page_index) >= document.page_objects.size()) return true;
    const std::shared_ptr<const CorPdfObject> page = load_object_shared(document, document.page_objects[page_index]);
    std::vector<int32_t> streams;
    if (!list_content_streams(document, page->dict_text, streams)) {
        failure = "its /Contents entry cannot be read unambiguously";
        return false;
    }
    std::vector<uint8_t> decoded;
    std::string reason;
    CorContentJoinScan join_scan;
    for (const int32_t number : streams) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        // Streams with no data add nothing and are not decoded.
        if (object->stream.empty()) continue;
        if (!decode_content_strictly(object->stream, object->dict_text, &document, decoded, reason)) {
            failure = "content stream " + std::to_string(number) + " cannot be read: " + reason;
            return false;
        }
        if (decoded.empty()) continue;
        // The check leaves room for two bytes beyond the decoded data, one of them the final line
        // feed.
        if (out.size() + decoded.size() + 2 > kMaxPageContentBytes) {
            failure = "its content is too large";
            return false;
        }
        append_content_stream(out, decoded, join_scan);
    }
    if (!out.empty()) out.push_back('\n');
    return true;
}

std::shared_ptr<const std::vector<uint8_t>> load_form_content_strictly(CorPdfDocument& document, int32_t form_number,
                                                                        CorFormContentCache& cache,
                                                                        std::string& reason) {
    {
        // The lock is held only for the lookup, so decoding runs outside it and several threads
        // can decode different Forms at once.
        std::lock_guard<std::mutex> lock(cache.mutex);
        const auto found = cache.entries.find(form_number);
        if (found != cache.entries.end()) {
            reason = found->second.reason;
            return found->second.content;
        }
    }
    CorFormContentCache::Entry entry;
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, form_number);
    std::vector<uint8_t> decoded;
    // The filters are read from the dictionary the object reader walked, as the Form loader
    // reads the Form's.
    if (decode_content_strictly(object->stream, object->dict_text, &document, decoded, entry.reason)) {
        entry.content = std::make_shared<const std::vector<uint8_t>>(std::move(decoded));
    }
    reason = entry.reason;
    std::lock_guard<std::mutex> lock(cache.mutex);
    // When two threads decoded the same Form, try_emplace keeps the first entry stored, and both
    // callers get that entry's content.
    return cache.entries.try_emplace(form_number, std::move(entry)).first->second.content;
}

}  // namespace CorExtract
