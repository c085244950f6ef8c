// Embedded CMap streams and the chain of CMaps they build on, walked once for codespaces and CIDs.
#include "fonts/embedded_cmap.h"

#include <mutex>
#include <span>
#include <vector>

#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "fonts/cmap_parser.h"
#include "fonts/codespace_ranges.h"
#include "fonts/predefined_cmaps.h"
#include "fonts/predefined_codespaces.h"

namespace CorExtract {
namespace {

// A CMap known by name: its codespaces and its map (either may be empty).
CorEmbeddedCMap named_cmap(std::string_view name) {
    return {predefined_cmap_codespaces(name), get_usecmap_base(name)};
}

bool is_known_cmap_name(std::string_view name) {
    return !name.empty() && (!get_usecmap_base(name).empty() || !predefined_cmap_codespaces(name).empty());
}

// The CMap `cmap` over its bases, `depth` streams deep in the chain already.
CorEmbeddedCMap read_cmap_chain(CorPdfDocument& document, const CorPdfObject& cmap, int depth) {
    std::vector<uint8_t> decoded = decode_stream(cmap.stream, cmap.dict_text, &document);
    const std::span<const uint8_t> data =
        decoded.empty() ? std::span<const uint8_t>(cmap.stream) : std::span<const uint8_t>(decoded);
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());

    // The base is decided here, once, and both halves of the result are read over it.
    CorEmbeddedCMap base;
    const std::string_view data_base = find_usecmap_name(bytes);
    if (is_known_cmap_name(data_base)) {
        base = named_cmap(data_base);
    } else {
        const CorCMapBaseEntry named = read_usecmap_entry(document, cmap.dict_text);
        if (named.stream > 0) {
            if (depth < kMaxEmbeddedCMapBaseDepth) {
                const std::shared_ptr<const CorPdfObject> next = load_object_shared(document, named.stream);
                base = read_cmap_chain(document, *next, depth + 1);
            }
        } else if (!named.name.empty()) {
            base = named_cmap(named.name);
        }
    }
    CorEmbeddedCMap result;
    result.codespaces = merge_codespace_ranges(base.codespaces, parse_codespace_ranges(bytes));
    result.cids = parse_cmap_over_base(bytes, base.cids);
    return result;
}

}  // namespace

CorCMapBaseEntry read_usecmap_entry(CorPdfDocument& document, std::string_view dict_text) {
    CorCMapBaseEntry entry;
    const int32_t referenced = get_ref_value(dict_text, "/UseCMap");
    if (referenced > 0 && load_object_shared(document, referenced)->has_stream) {
        entry.stream = referenced;
        return entry;
    }
    // A name, written in place or held by another object.
    entry.name = get_name_value(document, dict_text, "/UseCMap");
    return entry;
}

std::shared_ptr<const CorEmbeddedCMap> read_embedded_cmap(CorPdfDocument& document, int32_t stream_number) {
    if (stream_number <= 0) return nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // embedded_cmap_cache
        const auto found = document.embedded_cmap_cache.find(stream_number);
        if (found != document.embedded_cmap_cache.end()) return found->second;
    }
    const std::shared_ptr<const CorPdfObject> cmap = load_object_shared(document, stream_number);
    if (!cmap->has_stream || cmap->stream.empty()) return nullptr;
    // Read outside the lock: two threads that read the same CMap get equal values, and the first
    // store wins.
    auto value = std::make_shared<const CorEmbeddedCMap>(read_cmap_chain(document, *cmap, 0));
    std::lock_guard<std::recursive_mutex> lock(document.object_mutex);  // embedded_cmap_cache
    return document.embedded_cmap_cache.emplace(stream_number, std::move(value)).first->second;
}

}  // namespace CorExtract
