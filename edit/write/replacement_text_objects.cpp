#include "edit/write/replacement_text_objects.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/object_text.h"
#include "core/objects.h"
#include "core/stream_filters.h"
#include "edit/write/contents_entry.h"
#include "edit/write/object_references.h"

namespace CorExtract {

namespace {

// Decoded bytes of live streams read while looking for other uses of replacement-text objects.
// Past it the search gives up and reports none, so that no such object is emptied on a guess.
constexpr size_t kMaxDecodedBytesSearched = size_t{256} << 20;

// Streams that cannot hold content (and so no marked-content property list): images, fonts,
// cross-reference and object streams, metadata, embedded files.
bool may_hold_content(std::string_view dict_text) {
    const std::string type = get_name_value(dict_text, "/Type");
    const std::string subtype = get_name_value(dict_text, "/Subtype");
    if (type == "XRef" || type == "ObjStm" || type == "Metadata" || type == "EmbeddedFile") return false;
    if (subtype == "Image" || subtype == "Type1C" || subtype == "CIDFontType0C" || subtype == "OpenType") return false;
    return find_dictionary_entry(dict_text, "Length1").kind != CorContentsEntryKind::found &&
           find_dictionary_entry(dict_text, "Length2").kind != CorContentsEntryKind::found;
}

void add_decoded_references(CorPdfDocument& document, int32_t number, std::vector<int32_t>& out) {
    const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (!object->has_stream) return;
    const std::vector<uint8_t> data = decode_stream(object->stream, object->dict_text, &document);
    append_replacement_text_references(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), out);
}

}  // namespace

std::vector<int32_t> find_orphaned_replacement_texts(CorPdfDocument& document, const CorStoredObjects& stored,
                                                     const CorSupersededTexts& superseded,
                                                     const CorReachableObjects& reachable) {
    if (!reachable.complete) return {};
    std::vector<int32_t> named;
    std::unordered_set<int32_t> content_streams;
    for (const int32_t page : superseded.rewritten_pages) {
        std::vector<int32_t> streams;
        list_content_streams(document, load_object_shared(document, page)->dict_text, streams);
        for (const int32_t stream : streams) {
            if (content_streams.insert(stream).second) add_decoded_references(document, stream, named);
        }
    }
    for (const int32_t stream : superseded.replaced_streams) add_decoded_references(document, stream, named);
    for (const int32_t number : superseded.modified_objects) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        append_replacement_text_references(object->dict_text, named);
        append_replacement_text_references(object->value_text, named);
    }
    std::unordered_set<int32_t> texts;
    for (const int32_t number : named) {
        if (reachable.numbers.contains(number)) continue;
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (!object->has_stream && object_has_content(*object)) texts.insert(number);
    }
    if (texts.empty()) return {};

    // Named in the data the update writes (a kept marked-content sequence of a new content).
    std::vector<int32_t> found;
    for (const std::string_view data : superseded.update_data) append_references(data, found);
    for (const int32_t reference : found) texts.erase(reference);
    if (texts.empty()) return {};

    // Named in the data of a stream that the new revision reaches and keeps: any content stream
    // (a page's, a Form's, an appearance's) but those whose data the update replaces.
    const std::unordered_set<int32_t> replaced(superseded.replaced_streams.begin(), superseded.replaced_streams.end());
    size_t decoded = 0;
    for (const auto& [number, object_place] : stored.at_offsets) {
        if (replaced.contains(number) || !reachable.numbers.contains(number)) continue;
        const CorPdfObject record = read_object_at(document, number, object_place.offset);
        if (!record.has_stream || !may_hold_content(record.dict_text)) continue;
        const std::vector<uint8_t> data = decode_stream(record.stream, record.dict_text, &document);
        decoded += data.size();
        if (decoded > kMaxDecodedBytesSearched) return {};
        found.clear();
        append_references(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), found);
        for (const int32_t reference : found) texts.erase(reference);
        if (texts.empty()) return {};
    }
    std::vector<int32_t> orphaned(texts.begin(), texts.end());
    std::sort(orphaned.begin(), orphaned.end());
    return orphaned;
}

}  // namespace CorExtract
