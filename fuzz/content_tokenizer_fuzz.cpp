// Tokenizes arbitrary bytes as a content stream the way the redaction rewriter does, writes every
// operand back, and rewrites the stream without rectangles twice: nothing may crash or read out
// of bounds, and the rewrite must be stable (a rewritten stream rewrites to the same tokens),
// since the writer's output has to read back as the tokens it came from. Streams with inline
// images are exempt: their bytes are copied as they are, with the white space before them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "content/content_interpreter.h"
#include "edit/redact/content_rewriter.h"
#include "edit/redact/content_tokenizer.h"
#include "edit/redact/operand_writer.h"

namespace {

// Every token of the content written back (operators by their keyword), one per line.
std::string written_tokens(std::span<const uint8_t> content, bool* inline_image = nullptr) {
    using namespace CorExtract;
    CorContentToken token;
    std::string written;
    for (size_t position = 0; position < content.size();) {
        const size_t next = next_content_token(content, position, content.size(), token);
        if (next <= position) break;
        if (token.kind == kContentTokenOperator && token.keyword == "BI") {
            size_t image_end = next;
            skip_inline_image(content, image_end);
            if (image_end > content.size() || image_end < next) std::abort();
            if (inline_image != nullptr) *inline_image = true;
        }
        if (token.kind == kContentTokenOperator) written += token.keyword;
        write_operand(written, token);
        written.push_back('\n');
        position = next;
    }
    return written;
}

std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    const std::span<const uint8_t> content(data, size);
    written_tokens(content);

    const CorWidthsByFont widths;
    const CorCodeBytesByFont code_bytes;
    const CorCodeSpaceByFont codespaces;
    const CorFontMetricsByFont metrics;
    const auto forms = std::make_shared<const CorFormXObjectsByName>();
    const std::string once =
        rewrite_content_stream(content, CorMatrix{}, {}, widths, code_bytes, codespaces, metrics, forms, nullptr);
    const std::string twice =
        rewrite_content_stream(bytes_of(once), CorMatrix{}, {}, widths, code_bytes, codespaces, metrics, forms, nullptr);
    bool inline_image = false;
    const std::string first = written_tokens(bytes_of(once), &inline_image);
    if (!inline_image && first != written_tokens(bytes_of(twice))) std::abort();
    return 0;
}
