#include "core/inherited_page_entries.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/dictionary_entry.h"
#include "core/document.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_lookup.h"

namespace CorExtract {
namespace {

// A /Rotate of this value is "not set" to the writers that use it.
constexpr int32_t kUnsetRotate = -999;

// Whether a value (references followed) is of the type the key needs.
bool is_of_type(CorInheritedKey key, std::string_view value) {
    switch (key) {
        case CorInheritedKey::media_box:
        case CorInheritedKey::crop_box: {
            // A box of no width or no height (`[0 0 0 0]`) is no box: readers draw such a page
            // at another size.
            float box[4];
            return value.starts_with('[') && value.ends_with(']') && parse_page_box_array(value, box) &&
                   box[0] != box[2] && box[1] != box[3];
        }
        case CorInheritedKey::rotate:
            return read_int_value(value, kUnsetRotate) != kUnsetRotate;
        case CorInheritedKey::resources:
            return value.starts_with("<<") && value.ends_with(">>");
    }
    return false;
}

}  // namespace

const char* inherited_key_name(CorInheritedKey key) {
    switch (key) {
        case CorInheritedKey::media_box: return "/MediaBox";
        case CorInheritedKey::crop_box: return "/CropBox";
        case CorInheritedKey::rotate: return "/Rotate";
        case CorInheritedKey::resources: return "/Resources";
    }
    return "";
}

CorInheritedEntry find_inherited_page_entry(CorPdfDocument& document, int32_t page_number, CorInheritedKey key) {
    CorInheritedEntry entry;
    const std::string_view name = inherited_key_name(key);
    // The nodes read so far: a chain that comes back to one of them loops.
    std::vector<int32_t> read;
    int32_t node = page_number;
    while (node >= 1 && read.size() < static_cast<size_t>(kMaxPageTreeDepth) &&
           std::find(read.begin(), read.end(), node) == read.end()) {
        read.push_back(node);
        entry.last_node = node;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, node);
        const std::string& dict = object->dict_text;
        if (const std::optional<std::string_view> written = dictionary_value(dict, name)) {
            std::shared_ptr<const CorPdfObject> value_holder;
            const std::string_view value = resolve_value(document, *written, value_holder);
            if (is_of_type(key, value)) {
                entry.holder = node;
                entry.value.assign(value);
                return entry;
            }
            entry.passed_over = true;
        }
        node = get_ref_value(dict, "/Parent");
    }
    return entry;
}

}  // namespace CorExtract
