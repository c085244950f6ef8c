#include "edit/write/reachable_objects.h"

#include "core/objects.h"
#include "core/reference_scan.h"

namespace CorExtract {

CorReachableObjects find_reachable_objects(CorPdfDocument& document, const CorStoredObjects& stored,
                                           const CorNewRevision& revision) {
    CorReachableObjects reachable;
    std::vector<int32_t> pending;
    auto reach = [&](int32_t number) {
        if (number > 0 && reachable.numbers.insert(number).second) pending.push_back(number);
    };
    for (const int32_t root : revision.roots) reach(root);
    const std::string_view bytes = document_bytes(document);
    size_t text_bytes = 0;
    std::string compressed_text;
    while (!pending.empty()) {
        if (reachable.numbers.size() > kMaxReachableObjects) {
            reachable.complete = false;
            break;
        }
        const int32_t number = pending.back();
        pending.pop_back();
        std::string_view text;
        const auto written = revision.objects.find(number);
        const auto stored_at = stored.at_offsets.find(number);
        if (written != revision.objects.end()) {
            text = written->second;
        } else if (stored_at != stored.at_offsets.end()) {
            // Read in place: a stream's text ends at its "stream" keyword, so its data (an
            // image, a font program, content) is never read for references.
            text = object_dictionary_part(bytes, locate_object_at(document, number, stored_at->second.offset));
        } else {
            // A member of an object stream, or no object at all (which refers to nothing).
            compressed_text = load_compressed_object(document, number).value_text;
            text = compressed_text;
        }
        text_bytes += text.size();
        if (text_bytes > kMaxReachableTextBytes) {
            reachable.complete = false;
            break;
        }
        scan_references(text, [&](int32_t referenced, std::string_view) { reach(referenced); });
    }
    return reachable;
}

}  // namespace CorExtract
