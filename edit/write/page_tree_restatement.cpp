#include "edit/write/page_tree_restatement.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "core/document_open.h"
#include "core/inherited_page_entries.h"
#include "core/object_text.h"
#include "core/objects.h"
#include "core/page_boxes.h"
#include "core/reference_lookup.h"
#include "edit/write/contents_entry.h"
#include "edit/write/incremental_writers.h"
#include "edit/write/new_object_numbers.h"

namespace CorExtract {
namespace {

// The entries a page takes from above, each with the key it is written under.
constexpr struct {
    CorInheritedKey key;
    std::string_view name;
} kInheritedEntries[] = {{CorInheritedKey::media_box, "MediaBox"},
                         {CorInheritedKey::crop_box, "CropBox"},
                         {CorInheritedKey::rotate, "Rotate"},
                         {CorInheritedKey::resources, "Resources"}};

std::string object_text(int32_t number, int32_t generation, const std::string& body) {
    return std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
}

// The value text of the first-level entry `key`, or empty when the dictionary has none that
// can be delimited.
std::string entry_value(std::string_view dict, std::string_view key) {
    const CorContentsEntry entry = find_dictionary_entry(dict, key);
    if (entry.kind != CorContentsEntryKind::found) return "";
    return std::string(dict.substr(entry.value_begin, entry.value_end - entry.value_begin));
}

// The dictionary with the value of `key` replaced, or the entry added before its last ">>";
// empty when the entry is there but cannot be replaced unambiguously.
std::string with_entry(const std::string& dict, std::string_view key, const std::string& value) {
    const CorContentsEntry entry = find_dictionary_entry(dict, key);
    if (entry.kind == CorContentsEntryKind::found) {
        return dict.substr(0, entry.value_begin) + value + dict.substr(entry.value_end);
    }
    const size_t close = dict.rfind(">>");
    if (entry.kind != CorContentsEntryKind::absent || close == std::string::npos) return "";
    return dict.substr(0, close) + " /" + std::string(key) + " " + value + " " + dict.substr(close);
}

// The media box the engine reads for the page, as an array text.
std::string page_box_text(CorPdfDocument& document, size_t page_index) {
    const CorPageBoxes boxes = read_page_boxes(document, static_cast<int32_t>(page_index));
    std::string text = "[";
    for (const float value : boxes.media_box) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        text.append(buffer, written.ptr);
        text.push_back(' ');
    }
    text.back() = ']';
    return text;
}

}  // namespace

std::vector<uint8_t> restate_page_tree(CorPdfDocument& document) {
    if (document.page_objects.empty() || document.encrypted) return {};
    const int32_t catalog_number = document.root_object.load(std::memory_order_relaxed);
    if (catalog_number <= 0) return {};
    const CorPdfObject catalog = load_object(document, catalog_number);
    const std::string& catalog_dict = catalog.dict_text;
    if (catalog.number != catalog_number || catalog_dict.empty()) return {};

    ObjectTextMap modified;
    ObjectTextMap added;
    CorNewObjectNumbers numbers = start_new_object_numbers(document);
    int32_t root = 0;
    int32_t root_generation = 0;
    const std::string pages_value = entry_value(catalog_dict, "Pages");
    const bool names_a_node = !pages_value.empty() && parse_ref(pages_value, root, root_generation) && root > 0 &&
                              root != catalog_number &&
                              std::find(document.page_objects.begin(), document.page_objects.end(), root) ==
                                  document.page_objects.end();
    if (!names_a_node) {
        if (!take_new_object_numbers(numbers, 1, root)) return {};
        root_generation = 0;
        const std::string rewritten = with_entry(catalog_dict, "Pages", std::to_string(root) + " 0 R");
        if (rewritten.empty()) return {};
        modified[catalog_number] = object_text(catalog_number, catalog.generation, rewritten);
    }
    const std::string root_reference = std::to_string(root) + " " + std::to_string(root_generation) + " R";

    std::string kids;
    for (size_t index = 0; index < document.page_objects.size(); ++index) {
        const int32_t page_number = document.page_objects[index];
        const CorPdfObject page = load_object(document, page_number);
        const std::string& page_dict = page.dict_text;
        if (page_dict.empty()) {
            // A kid that cannot be read is an empty page to this module; it is written as one (a
            // new object, the kid's number being no page to other readers), so that the pages
            // after it keep their numbers.
            int32_t empty_page = 0;
            if (!take_new_object_numbers(numbers, 1, empty_page)) return {};
            added[empty_page] = object_text(empty_page, 0, "<< /Type /Page /Parent " + root_reference +
                                                               " /MediaBox " + page_box_text(document, index) + " >>");
            kids += std::to_string(empty_page) + " 0 R ";
            continue;
        }
        std::string dict = with_entry(page_dict, "Parent", root_reference);
        if (dict.empty()) return {};
        for (const auto& [key, name] : kInheritedEntries) {
            // The entry the engine reads for the page (its own one passed over when it is not of
            // its type) is written on the page as the node above wrote it.
            const CorContentsEntryKind own = find_dictionary_entry(page_dict, name).kind;
            const CorInheritedEntry inherited = find_inherited_page_entry(document, page_number, key);
            if (inherited.holder == page_number) continue;
            std::string value;
            if (inherited.holder > 0) value = entry_value(load_object(document, inherited.holder).dict_text, name);
            // A page box that no node of the tree gives readably is written as the engine read
            // it (its default included), so that other readers place the page's text as this
            // module placed it.
            if (value.empty() && key == CorInheritedKey::media_box && own == CorContentsEntryKind::absent) {
                value = page_box_text(document, index);
            }
            if (value.empty() || (own != CorContentsEntryKind::absent && own != CorContentsEntryKind::found)) continue;
            dict = with_entry(dict, name, value);
            if (dict.empty()) return {};
        }
        modified[page_number] = object_text(page_number, page.generation, dict);
        kids += std::to_string(page_number) + " " + std::to_string(page.generation) + " R ";
    }
    const std::string root_dict = "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                                  std::to_string(document.page_objects.size()) + " >>";
    (modified.count(catalog_number) != 0 ? added : modified)[root] = object_text(root, root_generation, root_dict);
    return save_objects_incremental_to_bytes(document, modified, added);
}

bool page_tree_counts_otherwise(CorPdfDocument& document) {
    const int32_t catalog_number = document.root_object.load(std::memory_order_relaxed);
    if (catalog_number <= 0 || document.page_objects.empty()) return false;
    int32_t root = 0;
    int32_t generation = 0;
    const std::string pages_value = entry_value(load_object(document, catalog_number).dict_text, "Pages");
    if (pages_value.empty() || !parse_ref(pages_value, root, generation) || root <= 0) return true;
    const int32_t count = get_int_value(document, load_object(document, root).dict_text, "/Count", -1);
    return count < 0 || static_cast<size_t>(count) != document.page_objects.size();
}

std::vector<uint8_t> with_page_tree_restated(std::vector<uint8_t> written, size_t pages) {
    const std::shared_ptr<CorPdfDocument> document = open_document_from_bytes(written);
    if (document->page_objects.size() != pages) return written;
    std::vector<uint8_t> restated = restate_page_tree(*document);
    if (restated.empty() || open_document_from_bytes(restated)->page_objects.size() != pages) return written;
    return restated;
}

}  // namespace CorExtract
