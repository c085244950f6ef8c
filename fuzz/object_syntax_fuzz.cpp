// Opens arbitrary bytes as a PDF and checks, for every object the loader reads (stored plainly or
// in an object stream), that the dictionary it returns is the one the dictionary walk reads in
// the object's text: the same entries, closed at the same ">>", and none when the object's value
// is no dictionary (a string or an array holding one). Where the walk cannot read the dictionary
// to its ">>" (a damaged object), the loader's lenient reading is not checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dictionary_tokenizer.h"
#include "core/document_open.h"
#include "core/objects.h"

namespace {

using namespace CorExtract;

// Objects checked per input: enough for every seed, while a mutation that indexes a huge number
// of objects stays quick.
constexpr size_t kMaxCheckedObjects = 4096;

using Entries = std::vector<std::pair<std::string_view, std::string_view>>;

Entries walk_entries(CorDictionaryWalk& walk) {
    Entries entries;
    CorDictionaryEntry entry;
    while (next_dictionary_entry(walk, entry)) {
        entries.emplace_back(entry.key, walk.text.substr(entry.value_begin, entry.value_end - entry.value_begin));
    }
    return entries;
}

// The dictionary the walk reads at the start of `source` (the object's value) must be `dict`,
// whole; a value that is no dictionary has none.
void check_dictionary(std::string_view source, std::string_view dict) {
    const size_t value = skip_space_and_comments(source, 0, source.size());
    if (!source.substr(value).starts_with("<<")) {
        if (!dict.empty()) std::abort();
        return;
    }
    CorDictionaryWalk walk = start_dictionary_walk_at_start(source);
    const Entries expected = walk_entries(walk);
    if (walk.state != CorDictionaryWalkState::closed) return;
    CorDictionaryWalk own = start_dictionary_walk_at_start(dict);
    const Entries read = walk_entries(own);
    if (own.state != CorDictionaryWalkState::closed || own.index != dict.size() || read != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    const std::string_view bytes = document_bytes(*document);
    size_t checked = 0;
    for (const auto& [number, offset] : document->xref) {
        if (++checked > kMaxCheckedObjects) break;
        const CorObjectExtent extent = locate_object_at(*document, number, offset);
        const CorPdfObject object = read_object_at(*document, number, offset);
        check_dictionary(object_dictionary_part(bytes, extent), object.dict_text);
    }
    std::vector<int32_t> packed;
    for (const auto& entry : document->compressed_objects) packed.push_back(entry.first);
    for (const int32_t number : packed) {
        if (++checked > kMaxCheckedObjects) break;
        const CorPdfObject object = load_compressed_object(*document, number);
        check_dictionary(object.value_text, object.dict_text);
    }
    return 0;
}
