// Joins arbitrary bytes, cut into a few streams, as a page's /Contents streams are joined: nothing
// may crash or read out of bounds, and each append must add the stream's bytes unchanged, after
// at most one line feed (the boundary's delimiter) and none at all after an empty content.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "content/content_stream_joining.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    if (size < 1) return 0;
    // The first byte gives the number of cuts (up to 7), the next ones where they fall.
    const size_t cuts = std::min<size_t>(data[0] % 8, size - 1);
    std::vector<size_t> positions;
    const std::span<const uint8_t> content(data + 1 + cuts, size - 1 - cuts);
    for (size_t i = 0; i < cuts; ++i) positions.push_back(content.empty() ? 0 : data[1 + i] * 257u % (content.size() + 1));
    positions.push_back(0);
    positions.push_back(content.size());
    std::sort(positions.begin(), positions.end());

    std::vector<uint8_t> out;
    CorContentJoinScan scan;
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        const std::span<const uint8_t> part = content.subspan(positions[i], positions[i + 1] - positions[i]);
        const size_t before = out.size();
        append_content_stream(out, part, scan);
        const size_t added = out.size() - before;
        if (part.empty() ? added != 0 : added != part.size() && added != part.size() + 1) std::abort();
        if (before == 0 && added != part.size()) std::abort();
        if (added == part.size() + 1 && out[before] != '\n') std::abort();
        if (!std::equal(part.begin(), part.end(), out.end() - static_cast<std::ptrdiff_t>(part.size()))) std::abort();
    }
    return 0;
}
