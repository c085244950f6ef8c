// Reads arbitrary text as a text-insertion request and runs the text helpers over every item:
// malformed JSON, wrong member types and odd numbers must end in an exception, never a crash.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "edit/insert_text/insert_fonts.h"
#include "edit/insert_text/insert_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const CorInsertTextRequest request = parse_insert_text_request(text);
        for (const auto& [page, items] : request) {
            for (const auto& item : items) {
                decode_insert_text_utf8(item);
                normalize_font_name(item.font_family);
                std::string name = item.font_family;
                sanitize_font_name(name.data(), name.data() + name.size(), '-');
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
