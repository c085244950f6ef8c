#include "core/document_open.h"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/dictionary_entry.h"
#include "core/objects.h"
#include "core/reference_lookup.h"
#include "core/stream_filters.h"
#include "core/xref.h"

namespace CorExtract {

namespace {

// Only the start of a stream is examined for text operators.
constexpr size_t kTextContentProbeBytes = 4096;
// "N G R" after a key found by the repair scan is read within this many bytes.
constexpr size_t kReferenceProbeBytes = 64;

bool is_page_leaf(CorPdfDocument& document, std::string_view dict) {
    return get_name_value(document, dict, "/Type") == "Page";
}

// Whether a node's /Kids holds kids: an array (written inline or held by another object, empty or
// not), or a reference to another object, taken as its one kid. A /Kids of null, a number or any
// other value holds none.
bool holds_kids(CorPdfDocument& document, std::string_view dict) {
    std::string array;
    return get_array_value(document, dict, "/Kids", array) || !get_ref_array_value(document, dict, "/Kids").empty();
}

// An object of the catalog or page tree that the cross-reference data does not give (a free
// entry, or none at all) is taken from its last header in the file, as repairing readers take
// it, and indexed there; the data is then known to be incomplete. Done while the document is
// opened, before it is shared.
std::shared_ptr<const CorPdfObject> load_tree_object(CorPdfDocument& document, int32_t number) {
    std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
    if (object_has_content(*object) || number <= 0) return object;
    // The scan is made once per document (and shared with the object reader's own rescue).
    std::call_once(document.header_scan_once,
                   [&document] { document.scanned_headers = scan_object_headers(document); });
    const CorXrefMap& headers = document.scanned_headers;
    const auto found = headers.find(number);
    if (found == headers.end() || read_object_at(document, number, found->second).number != number) return object;
    document.xref.insert_or_assign(number, found->second);
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        document.compressed_objects.erase(number);
    }
    document.xref_repaired = true;
    return load_object_shared(document, number);
}

// Depth-first walk of the page tree from `root`, in /Kids order. Iterative, so the tree's
// depth cannot exhaust the stack. A node that holds kids is entered once, so cycles end and a
// node listed under two parents adds its pages once; a page listed again (twice in one /Kids,
// or under two nodes) is a page each time, as pdfinfo, pdftotext, mutool and qpdf count and
// number it: its occurrences share one page object.
void collect_page_objects(CorPdfDocument& document, int32_t root) {
    std::unordered_set<int32_t> entered;
    std::unordered_set<int32_t> pages;
    std::vector<int32_t> pending{root};
    while (!pending.empty()) {
        int32_t node = pending.back();
        pending.pop_back();
        if (node <= 0) continue;
        if (pages.contains(node)) {
            document.page_objects.push_back(node);
            continue;
        }
        if (!entered.insert(node).second) continue;
        std::shared_ptr<const CorPdfObject> object = load_tree_object(document, node);
        const std::string& dict = object->dict_text;
        // Below the root, a kid is a page unless it holds kids, whatever its /Type says (a damaged
        // or lowercase /Type, a page mislabelled /Pages, a stream), and so is a kid that cannot
        // be read (an object the file lacks, a value that is no dictionary): other readers number
        // the pages after it as the tree places them, and show such a kid as an empty page.
        if (dict.empty()) {
            if (node != root) {
                pages.insert(node);
                document.page_objects.push_back(node);
            }
            continue;
        }
        const bool page = is_page_leaf(document, dict) || (node != root && !holds_kids(document, dict));
        if (page) {
            pages.insert(node);
            document.page_objects.push_back(node);
            continue;
        }
        std::vector<int32_t> kids = get_ref_array_value(document, dict, "/Kids");
        pending.insert(pending.end(), kids.rbegin(), kids.rend());
    }
}

// Whether the document reads object `number` as a catalog (a later definition of the number
// replaces an earlier one that was a catalog).
bool reads_as_catalog(CorPdfDocument& document, int32_t number) {
    return get_name_value(load_object_shared(document, number)->dict_text, "/Type") == "Catalog";
}

// The catalog of a file that no trailer names one in (no cross-reference data or trailer at all,
// a file cut off before its trailer): of the objects whose dictionary says /Type /Catalog, the
// one with the highest object number, as mutool repairs such a file. The candidates are the
// objects whose header stands outside every other object (one in a stream's data, such as an
// attached PDF's, is that stream's) and the members of the object streams the repair read, each
// only where the document reads that object under its number.
int32_t find_catalog_object(CorPdfDocument& document, const CorObjectSpans& spans) {
    const std::string_view bytes = document_bytes(document);
    int32_t catalog = -1;
    for (const CorObjectHeader& header : find_object_headers(bytes)) {
        if (header.number <= catalog || lies_in_an_object(spans, header.offset)) continue;
        const CorObjectExtent extent = locate_object_at(document, header.number, header.offset);
        if (!extent.found || extent.number != header.number || extent.dict_end <= extent.dict_begin) continue;
        const std::string_view dictionary = bytes.substr(extent.dict_begin, extent.dict_end - extent.dict_begin);
        if (get_name_value(dictionary, "/Type") != "Catalog") continue;
        if (reads_as_catalog(document, header.number)) catalog = header.number;
    }
    std::vector<int32_t> members;
    {
        std::lock_guard<std::recursive_mutex> lock(document.object_stream_mutex);
        for (const auto& [member, place] : document.compressed_objects) {
            if (member > catalog) members.push_back(member);
        }
    }
    std::sort(members.begin(), members.end());
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        if (get_name_value(load_compressed_object(document, *member).dict_text, "/Type") != "Catalog") continue;
        if (reads_as_catalog(document, *member)) return *member;
    }
    return catalog;
}

std::shared_ptr<CorPdfDocument> finish_opening(std::shared_ptr<CorPdfDocument> document) {
    load_xref(*document);
    // Loose content streams are read as pages only where no catalog is found (none named, or
    // one named that the file lacks): a catalog whose page tree is empty or cannot be followed
    // (/Kids [], a root without /Kids, no /Pages or /Pages null) gives a document of no page,
    // as other readers read it.
    const int32_t catalog = document_catalog(*document);
    if (catalog > 0 && !load_tree_object(*document, catalog)->dict_text.empty()) {
        build_page_list(*document);
    } else {
        collect_fallback_pages(*document);
    }
    return document;
}

}  // namespace

std::shared_ptr<CorPdfDocument> open_document_from_path(const std::string& utf8_path, std::string* failure) {
    auto document = std::make_shared<CorPdfDocument>();
    if (!obtain_bytes_from_path(*document, utf8_path, failure)) return nullptr;
    return finish_opening(std::move(document));
}

std::shared_ptr<CorPdfDocument> open_document_from_bytes(std::vector<uint8_t> bytes) {
    auto document = std::make_shared<CorPdfDocument>();
    obtain_bytes_from_memory(*document, std::move(bytes));
    return finish_opening(std::move(document));
}

void build_page_list(CorPdfDocument& document) {
    document.page_objects.clear();
    int32_t root = document.root_object.load(std::memory_order_relaxed);
    if (root <= 0) return;
    std::shared_ptr<const CorPdfObject> catalog = load_tree_object(document, root);
    const int32_t pages = get_ref_value(catalog->dict_text, "/Pages");
    if (pages > 0) collect_page_objects(document, pages);
}

int32_t document_catalog(CorPdfDocument& document) {
    const int32_t known = document.root_object.load(std::memory_order_relaxed);
    if (known != 0) return known;
    const int32_t found = find_root_in_file(document);
    document.root_object.store(found, std::memory_order_relaxed);
    return found;
}

int32_t find_root_in_file(CorPdfDocument& document) {
    const std::string_view bytes = document_bytes(document);
    const CorObjectSpans spans = find_object_spans(document);
    const int32_t root = get_ref_value(find_last_trailer(bytes, spans).dictionary, "/Root");
    if (root > 0) return root;
    // A repair scan of the raw bytes, as the scan for object headers is: the key is taken where
    // it is a whole name followed by a reference, in whatever trailer holds it (one whose keyword
    // is damaged, a cross-reference stream's dictionary). The last one in the file wins: an update
    // appends its catalog after the one it replaces.
    constexpr std::string_view key = "/Root";
    for (size_t at = bytes.rfind(key); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : bytes.rfind(key, at - 1)) {
        const size_t after = at + key.size();
        if (after < bytes.size() && !is_name_end_byte(static_cast<uint8_t>(bytes[after]))) continue;
        if (lies_in_an_object(spans, at)) continue;
        const size_t value = skip_text_whitespace(bytes, after);
        int32_t number = 0;
        int32_t generation = 0;
        if (parse_ref(bytes.substr(value, kReferenceProbeBytes), number, generation)) return number;
    }
    return find_catalog_object(document, spans);
}

int64_t count_pages(const CorPdfDocument& document) {
    return static_cast<int64_t>(document.page_objects.empty() ? document.fallback_pages.size()
                                                              : document.page_objects.size());
}

std::vector<int32_t> first_page_occurrences(const CorPdfDocument& document) {
    const std::vector<int32_t>& pages = document.page_objects;
    std::unordered_map<int32_t, int32_t> first_index;
    std::vector<int32_t> first(pages.size());
    for (size_t index = 0; index < pages.size(); ++index) {
        first[index] = first_index.try_emplace(pages[index], static_cast<int32_t>(index)).first->second;
    }
    return first;
}

void collect_fallback_pages(CorPdfDocument& document) {
    document.fallback_pages.clear();
    document.fallback_page_objects.clear();
    // The page dictionaries of the file (no page tree leads to them) and the streams their
    // /Contents name: the first page naming a stream gives it its resources.
    std::unordered_map<int32_t, int32_t> page_naming;
    for (const auto& [number, offset] : document.xref) {
        std::shared_ptr<const CorPdfObject> object = load_object_shared(document, number);
        if (object->has_stream) {
            std::vector<uint8_t> decoded = decode_stream(object->stream, object->dict_text, &document);
            bool text_like = decoded.empty() ? looks_like_text_content(object->stream) : looks_like_text_content(decoded);
            if (text_like) document.fallback_pages.push_back(number);
        } else if (get_name_value(document, object->dict_text, "/Type") == "Page") {
            for (const int32_t stream : get_ref_array_value(document, object->dict_text, "/Contents")) {
                page_naming.try_emplace(stream, number);
            }
        }
    }
    for (const int32_t stream : document.fallback_pages) {
        const auto page = page_naming.find(stream);
        document.fallback_page_objects.push_back(page == page_naming.end() ? 0 : page->second);
    }
}

bool looks_like_text_content(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return false;
    std::string_view probe(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), kTextContentProbeBytes));
    auto has = [probe](std::string_view needle) { return probe.find(needle) != std::string_view::npos; };
    return has("BT") && has("ET") && (has("Tj") || has("TJ") || has("Tf") || has("Td") || has("Tm"));
}

}  // namespace CorExtract
