// The end state of arbitrary content, as text insertion reads it: nothing may crash or read out
// of bounds, stepping over every token ends where reading it ends, and where the content's end
// can be closed, the content with its closing is read to its end and the operators after it are
// read as operators (so that text drawn after it is drawn), and the EMCs written after the
// closing end the text object and every marked-content sequence the content leaves open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "content/content_end_state.h"
#include "content/content_lexing.h"
#include "content/inline_images.h"

namespace {

using namespace CorExtract;

// Every token read with its operand read and stepped over must stand at the same place.
void check_skipping_agrees(std::span<const uint8_t> content) {
    CorPdfValue scratch;
    size_t read_at = 0;
    size_t skip_at = 0;
    while (true) {
        const CorContentToken read = next_content_token(content, read_at, [&](size_t) -> CorPdfValue& { return scratch; });
        const CorContentToken skipped = skip_content_token(content, skip_at);
        if (read.kind != skipped.kind || read.start != skipped.start || read.end != skipped.end) std::abort();
        if (read.kind == CorContentTokenKind::end) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> content(data, size);
    check_skipping_agrees(content);
    const CorContentEndState state = find_content_end_state(content);
    if (!state.unclosable.empty()) return 0;
    if (state.open_marked > 0 || state.open_text) {
        std::vector<uint8_t> ended(content.begin(), content.end());
        ended.insert(ended.end(), state.closing.begin(), state.closing.end());
        if (state.open_text) {
            static constexpr std::string_view kEndText = "\nET";
            ended.insert(ended.end(), kEndText.begin(), kEndText.end());
        }
        for (size_t k = 0; k < state.open_marked; ++k) {
            static constexpr std::string_view kEnd = "\nEMC";
            ended.insert(ended.end(), kEnd.begin(), kEnd.end());
        }
        const CorContentEndState closed = find_content_end_state(ended);
        if (closed.open_marked != 0 || closed.open_text) std::abort();
    }
    if (state.closing.empty()) return 0;
    static constexpr std::string_view kAfter = "\nQ\nq BT ET Q\n";
    std::vector<uint8_t> joined(content.begin(), content.end());
    joined.insert(joined.end(), state.closing.begin(), state.closing.end());
    const size_t closed_at = joined.size();
    joined.insert(joined.end(), kAfter.begin(), kAfter.end());
    const std::span<const uint8_t> bytes(joined);
    size_t cursor = 0;
    std::vector<std::string_view> after;
    for (CorContentToken token = skip_content_token(bytes, cursor); token.kind != CorContentTokenKind::end;
         token = skip_content_token(bytes, cursor)) {
        if (token.start < closed_at && token.end > closed_at) std::abort();  // a value runs over the closing
        if (token.start >= closed_at) after.push_back(content_token_text(bytes, token));
        if (token.kind == CorContentTokenKind::keyword && content_token_text(bytes, token) == "BI") {
            skip_inline_image(bytes, cursor);
            if (token.start < closed_at && cursor > closed_at) std::abort();  // an image runs over it
        }
    }
    if (after != std::vector<std::string_view>{"Q", "q", "BT", "ET", "Q"}) std::abort();
    return 0;
}
