// Property: the liveness walk of the writers (scan_references) finds every reference that the
// object reader follows, so that a writer never takes an object some reader still reaches for
// dead (and blanks a stream a page still draws). The input is read as object text and, when it
// opens as a PDF, every object it holds is read as the document reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/dictionary_tokenizer.h"
#include "core/document_open.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/reference_scan.h"

namespace {

using namespace CorExtract;

// Nesting the collector follows: the key lookups step over no deeper value either.
constexpr int kMaxCollectDepth = kMaxSkipValueDepth;
// Object texts checked per input, so that one input cannot take long.
constexpr size_t kMaxCheckedObjects = 4096;

// The references the reader follows in a value: the value itself when it is one (a key's value
// given to resolve_value), the items of an array (get_ref_array_value), and both in every
// dictionary and array nested in it.
void collect_followed(std::string_view value, int depth, std::vector<int32_t>& out) {
    if (depth > kMaxCollectDepth) return;
    int32_t number = 0;
    int32_t generation = 0;
    if (parse_ref(value, number, generation)) {
        out.push_back(number);
        return;
    }
    const std::string_view trimmed = trim_view(value);
    if (trimmed.starts_with("<<")) {
        CorDictionaryWalk walk = start_dictionary_walk_at_start(trimmed);
        CorDictionaryEntry entry;
        while (next_dictionary_entry(walk, entry)) {
            collect_followed(trimmed.substr(entry.value_begin, entry.value_end - entry.value_begin), depth + 1, out);
        }
    } else if (trimmed.starts_with('[')) {
        append_ref_array(trimmed, out);
        for (const std::string& item : split_array_elements(trimmed)) collect_followed(item, depth + 1, out);
    }
}

void check_text(std::string_view text) {
    std::vector<int32_t> followed;
    collect_followed(text, 0, followed);
    if (followed.empty()) return;
    std::unordered_set<int32_t> found;
    scan_references(text, [&found](int32_t number, std::string_view) { found.insert(number); });
    for (const int32_t number : followed) {
        if (number <= 0 || !found.contains(number)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_text(bytes);
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    std::vector<int32_t> numbers;
    for (const auto& entry : document->xref) numbers.push_back(entry.first);
    for (const auto& entry : document->compressed_objects) numbers.push_back(entry.first);
    if (numbers.size() > kMaxCheckedObjects) numbers.resize(kMaxCheckedObjects);
    for (const int32_t number : numbers) {
        const std::shared_ptr<const CorPdfObject> object = load_object_shared(*document, number);
        check_text(object->value_text);
        check_text(object->dict_text);
    }
    return 0;
}
