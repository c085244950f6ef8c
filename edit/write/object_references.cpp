/*
 * Collects the object numbers of references that scan_references finds in a text: every one, or
 * only those given as the value of /ActualText, /Alt or /E.
 */
#include "edit/write/object_references.h"

#include <string>

#include "core/object_text.h"
#include "core/reference_scan.h"

namespace CorExtract {

void append_references(std::string_view text, std::vector<int32_t>& out) {
    scan_references(text, [&out](int32_t number, std::string_view) { out.push_back(number); });
}

void append_replacement_text_references(std::string_view text, std::vector<int32_t>& out) {
    scan_references(text, [&out](int32_t number, std::string_view key) {
        // A reference scanned with no key is never replacement text, so it is skipped.
        if (key.empty()) return;
        // Compared after decoding, so a key spelled with # escapes still matches.
        const std::string name = decode_name_escapes(key);
        if (name == "ActualText" || name == "Alt" || name == "E") out.push_back(number);
    });
}

}  // namespace CorExtract
