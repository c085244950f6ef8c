// An embedded CMap stream read together with the chain of CMaps it builds on: its codespace ranges
// (how a shown string splits into codes) and its codes to CIDs come from one walk of that chain,
// so that the codes a string splits into are the codes the map is keyed by. A CMap that builds on
// another has the base's codespace ranges and mappings, with its own added to them: a CMap that
// declares a one-byte range of its own over a two-byte base still reads the base's two-byte codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/document.h"
#include "core/font_types.h"
#include "fonts/cmap_tables.h"

namespace CorExtract {

// An embedded CMap's stream dictionary may name the CMap it builds on with /UseCMap (besides the
// usecmap operator of its data): a predefined CMap by name, or another CMap stream, which may
// name its own. A chain of such streams is followed as far as a chain of stored bases is, no
// further.
inline constexpr int kMaxEmbeddedCMapBaseDepth = kMaxCMapTableBaseDepth;

struct CorCMapBaseEntry {
    int32_t stream = 0;  // the object number of a base CMap stream, else 0
    std::string name;    // else the base's name ("90ms-RKSJ-H"), empty when the key names none
};
CorCMapBaseEntry read_usecmap_entry(CorPdfDocument& document, std::string_view dict_text);

struct CorEmbeddedCMap {
    // The bases' ranges and the CMap's own, sorted as parse_codespace_ranges sorts them.
    CorCodeSpaceRanges codespaces;
    // The CMap's cidchar and cidrange entries (bfchar and bfrange ones for a ToUnicode CMap) over
    // those of its bases.
    CorToUnicodeMap cids;
};

// The CMap stream `stream_number` with its bases: the one its data names with usecmap where that
// is a CMap this module knows, else the one its dictionary names with /UseCMap (a predefined CMap
// by name, or another CMap stream read the same way). Read once per document and kept; null when
// the object has no stream data.
std::shared_ptr<const CorEmbeddedCMap> read_embedded_cmap(CorPdfDocument& document, int32_t stream_number);

}  // namespace CorExtract
