/*
 * Removes replacement text from named property lists in the objects that hold them. Places are
 * grouped by holder, and each holder's listed paths are stripped one after another from a copy of
 * its dictionary. The result goes into modified_objects as full object text. A holder stored
 * compressed in an object stream also gets that stream's copy rewritten with its strings blanked.
 * The object stream mutex is held only while the compressed-object and xref maps are read.
 */
#include "edit/redact/property_lists.h"

#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

#include "core/objects.h"
#include "edit/redact/marked_content.h"
#include "edit/write/superseded_streams.h"

namespace CorExtract {

void strip_property_lists(CorPdfDocument& document, const std::set<CorPropertyListPlace>& places,
                          ObjectTextMap& modified_objects, ReplacedStreamMap& replaced_streams) {
    // Grouping lets each holder be loaded and written once, with all its places applied to one
    // dictionary.
    std::map<int32_t, std::vector<const CorPropertyListPlace*>> by_holder;
    for (const CorPropertyListPlace& place : places) by_holder[place.holder].push_back(&place);
    for (const auto& [number, holder_places] : by_holder) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        // A loaded object whose number differs from the one asked for, or that has no dictionary
        // text, is skipped.
        if (object->number != number || object->dict_text.empty()) continue;
        // A stream's dictionary can only change with its data: that of a Form the update
        // rewrites.
        if (object->has_stream && !replaced_streams.contains(number)) continue;
        std::string dictionary = object->dict_text;
        bool changed = false;
        for (const CorPropertyListPlace* place : holder_places) {
            // A place with an empty path is not applied to a holder that has a stream.
            if (place->path.empty() && object->has_stream) continue;
            std::string stripped = remove_replacement_text_at(dictionary, place->path);
            // An empty result is taken to mean that nothing was removed, so the dictionary stays
            // as the earlier places left it.
            if (stripped.empty()) continue;
            dictionary = std::move(stripped);
            changed = true;
        }
        if (!changed) continue;
        // A negative generation is written as 0.
        modified_objects[number] = std::to_string(number) + " " + std::to_string(std::max(object->generation, 0)) +
                                   " obj\n" + dictionary + "\nendobj\n";
        int32_t stream_number = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto compressed = document.compressed_objects.find(number);
            // Only an object listed among the compressed objects and absent from the xref is
            // treated as living in that object stream.
            if (compressed != document.compressed_objects.end() && !document.xref.contains(number)) {
                stream_number = compressed->second.first;
            }
        }
        if (stream_number <= 0) continue;
        load_object_stream(document, stream_number);
        const auto replaced = replaced_streams.find(stream_number);
        // If the stream is already being replaced, blanking starts from that replaced data, so
        // earlier changes to it carry over; otherwise it starts empty and the flag says so.
        std::vector<uint8_t> data = replaced != replaced_streams.end() ? replaced->second : std::vector<uint8_t>();
        // The stream is replaced only when blanking reports success.
        if (blank_object_stream_member_strings(document, stream_number, number, data, replaced != replaced_streams.end())) {
            replaced_streams[stream_number] = std::move(data);
        }
    }
}

}  // namespace CorExtract
