#include "edit/redact/property_lists.h"

#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

#include "core/objects.h"
#include "edit/redact/marked_content.h"
#include "edit/write/superseded_streams.h"

namespace CorExtract {

namespace {

// The decoded data of object stream `stream_number` with the strings of member `member` blanked;
// false when the member is not found there.
bool blank_member_strings(CorPdfDocument& document, int32_t stream_number, int32_t member, std::vector<uint8_t>& data,
                          bool have_data) {
    std::lock_guard<std::recursive_mutex> object_lock(document.object_mutex);
    std::lock_guard<std::recursive_mutex> stream_lock(document.object_stream_mutex);
    const auto found = document.object_streams.find(stream_number);
    if (found == document.object_streams.end()) return false;
    const CorObjectStream& stream = found->second;
    if (!have_data) data = stream.data;
    const auto entry = std::find_if(stream.entries.begin(), stream.entries.end(),
                                    [member](const auto& pair) { return pair.first == member; });
    if (entry == stream.entries.end() || data.size() != stream.data.size()) return false;
    const uint64_t begin = static_cast<uint64_t>(stream.first) + static_cast<uint64_t>(entry->second);
    const auto next = std::upper_bound(stream.sorted_offsets.begin(), stream.sorted_offsets.end(), entry->second);
    const uint64_t end = next == stream.sorted_offsets.end()
                             ? data.size()
                             : static_cast<uint64_t>(stream.first) + static_cast<uint64_t>(*next);
    if (begin >= end || end > data.size()) return false;
    blank_string_contents(std::span<uint8_t>(data.data() + begin, static_cast<size_t>(end - begin)));
    return true;
}

}  // namespace

void strip_property_lists(CorPdfDocument& document, const std::set<CorPropertyListPlace>& places,
                          ObjectTextMap& modified_objects, ReplacedStreamMap& replaced_streams) {
    std::map<int32_t, std::vector<const CorPropertyListPlace*>> by_holder;
    for (const CorPropertyListPlace& place : places) by_holder[place.holder].push_back(&place);
    for (const auto& [number, holder_places] : by_holder) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (object->number != number || object->dict_text.empty()) continue;
        // A stream's dictionary can only change with its data: that of a Form the update
        // rewrites.
        if (object->has_stream && !replaced_streams.contains(number)) continue;
        std::string dictionary = object->dict_text;
        bool changed = false;
        for (const CorPropertyListPlace* place : holder_places) {
            if (place->path.empty() && object->has_stream) continue;
            std::string stripped = remove_replacement_text_at(dictionary, place->path);
            if (stripped.empty()) continue;
            dictionary = std::move(stripped);
            changed = true;
        }
        if (!changed) continue;
        modified_objects[number] = std::to_string(number) + " " + std::to_string(std::max(object->generation, 0)) +
                                   " obj\n" + dictionary + "\nendobj\n";
        int32_t stream_number = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
            const auto compressed = document.compressed_objects.find(number);
            if (compressed != document.compressed_objects.end() && !document.xref.contains(number)) {
                stream_number = compressed->second.first;
            }
        }
        if (stream_number <= 0) continue;
        load_object_stream(document, stream_number);
        const auto replaced = replaced_streams.find(stream_number);
        std::vector<uint8_t> data = replaced != replaced_streams.end() ? replaced->second : std::vector<uint8_t>();
        if (blank_member_strings(document, stream_number, number, data, replaced != replaced_streams.end())) {
            replaced_streams[stream_number] = std::move(data);
        }
    }
}

}  // namespace CorExtract
