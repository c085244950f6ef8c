#include "content/plain_text_layout.h"

#include "content/utf8.h"

namespace CorExtract {

// A joined line runs on into the next line of its block without a line feed. Its final
// character is left out only when it is a word-breaking hyphen (is_droppable_hyphen) and the
// line is not its block's last: dashes and minus signs, and anything before a block break, are
// text that must not be lost.
std::string layout_plain_text(const CorPageLayout& layout) {
    std::string text;
    const size_t block_count = layout.blocks.size();
    for (size_t b = 0; b < block_count; ++b) {
        const CorTextBlock& block = layout.blocks[b];
        const size_t line_count = block.lines.size();
        for (size_t l = 0; l < line_count; ++l) {
            const CorTextLine& line = block.lines[l];
            const bool runs_on = line.joined && l + 1 < line_count;
            const size_t char_count = line.chars.size();
            for (size_t c = 0; c < char_count; ++c) {
                const int32_t codepoint = line.chars[c].codepoint;
                if (runs_on && c + 1 == char_count && is_droppable_hyphen(codepoint)) continue;
                append_codepoint_utf8(text, codepoint);
            }
            if (l + 1 < line_count && !runs_on) text.push_back('\n');
        }
        if (b + 1 < block_count) text.append("\n\n");
    }
    return text;
}

}  // namespace CorExtract
