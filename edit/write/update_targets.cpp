/*
 * Decides which objects an update may overwrite or blank, and how. It collects the streams that
 * compressed objects are read from, refuses content streams that are the catalog, object streams,
 * cross-reference streams or images, tests whether an object can be rewritten as a plain
 * dictionary, and checks that new object-stream data leaves the member index as it was. Objects
 * come from load_object_shared, and the object-stream tables are read only under the document's
 * recursive mutex.
 */
#include "edit/write/update_targets.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/dictionary_entry.h"
#include "core/keyword_search.h"
#include "core/object_headers.h"
#include "core/object_text.h"
#include "core/objects.h"

namespace CorExtract {

std::unordered_set<int32_t> object_stream_numbers(CorPdfDocument& document) {
    std::unordered_set<int32_t> numbers;
    std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
    // The first item of each compressed entry names the stream that holds the object, so the set
    // lists streams in use even when their dictionaries claim another /Type.
    for (const auto& entry : document.compressed_objects) numbers.insert(entry.second.first);
    return numbers;
}

std::string_view stream_kind_refusal(std::string_view stream_dict_text) {
    const std::string type = get_name_value(stream_dict_text, "/Type");
    if (type == "ObjStm") return "an object stream";
    if (type == "XRef") return "a cross-reference stream";
    if (get_name_value(stream_dict_text, "/Subtype") == "Image") return "an image";
    return {};
}

std::string content_stream_refusal(CorPdfDocument& document, int32_t number, int32_t root,
                                   const std::unordered_set<int32_t>& object_streams) {
    if (number == root) return "the catalog";
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    const std::string_view kind = stream_kind_refusal(object->dict_text);
    if (!kind.empty()) return std::string(kind);
    // This comes after the dictionary test because a stream that holds members may not be marked
    // /ObjStm.
    if (object_streams.contains(number)) return "an object stream";
    return {};
}

bool is_plain_dictionary_object(CorPdfDocument& document, int32_t number, int32_t root) {
    if (number < 1 || number == root) return false;
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (object->has_stream || object->dict_text.empty()) return false;
    // The object's value itself must be the dictionary (not an array or number holding one).
    const std::string_view value = object->value_text;
    // The std::min keeps substr in range when the skip reaches the end of an all-whitespace value.
    if (!value.substr(std::min(value.size(), skip_text_whitespace(value, 0))).starts_with("<<")) return false;
    const std::string type = get_name_value(object->dict_text, "/Type");
    if (type == "Catalog" || type == "Pages" || type == "Page" || type == "ObjStm" || type == "XRef") return false;
    // A node with /Kids is a page-tree node even without a /Type entry.
    return !dictionary_has_key(object->dict_text, "/Kids");
}

bool keeps_object_stream_index(CorPdfDocument& document, int32_t number, const std::vector<uint8_t>& data) {
    // The stream must be loaded before the lookup; if it cannot be loaded, the answer is false.
    load_object_stream(document, number);
    std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
    const auto found = document.object_streams.find(number);
    if (found == document.object_streams.end()) return false;
    const CorObjectStream& stream = found->second;
    // A negative /First counts as 0. With /First 40, the first 40 bytes (the member index) must
    // match byte for byte, and the lengths must be equal.
    const size_t first = static_cast<size_t>(std::max(stream.first, 0));
    return data.size() == stream.data.size() && first <= data.size() &&
           std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(first), stream.data.begin());
}

bool object_text_has_stream(std::string_view text) {
    size_t body = 0;
    const size_t keyword = find_header_keyword(text, 0);
    int32_t number = 0;
    int32_t generation = 0;
    // The +3 is the length of "obj". Without a valid header, body stays 0 and the text is searched
    // as a bare body.
    if (keyword != std::string_view::npos && parse_obj_header(text.substr(0, keyword + 3), number, generation)) {
        body = skip_text_whitespace(text, keyword + 3);
    }
    return find_stream_keyword(text, body, text.size()) != std::string_view::npos;
}

}  // namespace CorExtract
