#include "content/content_stream_joining.h"

#include "content/content_interpreter.h"
#include "core/object_text.h"

namespace CorExtract {

namespace {

bool is_delimiter(uint8_t byte) {
    return byte == '(' || byte == ')' || byte == '<' || byte == '>' || byte == '[' || byte == ']' || byte == '{' ||
           byte == '}' || byte == '/' || byte == '%';
}

// Scans `content` from scan.position to its end. An inline image whose EI is not in the content
// yet is scanned again from its BI once more content follows.
void scan_joined_content(std::span<const uint8_t> content, CorContentJoinScan& scan) {
    size_t position = scan.position;
    const size_t end = content.size();
    if (scan.image_rescans > kMaxInlineImageRescans) {
        scan.position = end;
        return;
    }
    while (position < end) {
        const uint8_t byte = content[position];
        if (scan.comment) {
            if (byte == '\r' || byte == '\n') scan.comment = false;
            ++position;
            continue;
        }
        if (scan.literal_depth > 0) {
            if (scan.escape) {
                scan.escape = false;
            } else if (byte == '\\') {
                scan.escape = true;
            } else if (byte == '(') {
                ++scan.literal_depth;
            } else if (byte == ')') {
                --scan.literal_depth;
            }
            ++position;
            continue;
        }
        if (scan.hex_string) {
            if (byte == '>') scan.hex_string = false;
            ++position;
            continue;
        }
        const bool regular = !is_pdf_whitespace(byte) && byte != 0 && !is_delimiter(byte);
        if (regular) {
            if (!scan.in_token) {
                scan.in_token = true;
                scan.token_start = position;
            }
            ++position;
            continue;
        }
        if (scan.in_token) {
            scan.in_token = false;
            if (position - scan.token_start == 2 && content[scan.token_start] == 'B' &&
                content[scan.token_start + 1] == 'I') {
                size_t after = position;
                skip_inline_image(content, after);
                if (after >= end) {
                    // Its data may go on in the next stream: scanned again from BI then.
                    ++scan.image_rescans;
                    scan.in_token = true;
                    scan.position = scan.token_start;
                    return;
                }
                position = after;
                continue;
            }
        }
        if (byte == '%') {
            scan.comment = true;
        } else if (byte == '(') {
            scan.literal_depth = 1;
        } else if (byte == '<') {
            if (position + 1 < end && content[position + 1] == '<') {
                ++position;  // a dictionary
            } else {
                scan.hex_string = true;
            }
        }
        ++position;
    }
    scan.position = position;
}

}  // namespace

void append_content_stream(std::vector<uint8_t>& out, std::span<const uint8_t> data, CorContentJoinScan& scan) {
    if (data.empty()) return;
    if (!out.empty()) {
        scan_joined_content(out, scan);
        // The line feed ends a comment or a token, as the end of a stream does for readers.
        if (scan.literal_depth == 0) out.push_back('\n');
    }
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace CorExtract
