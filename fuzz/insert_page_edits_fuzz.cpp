// Opens arbitrary bytes as a PDF and, for its first pages, adds fonts to the page resources and
// wires a new stream into /Contents, then restates the page tree: hostile page trees, resources
// and /Contents values must not crash, loop or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/document_open.h"
#include "core/objects.h"
#include "edit/insert_text/contents_wiring.h"
#include "edit/insert_text/insert_page_edits.h"
#include "edit/write/page_tree_restatement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace CorExtract;
    constexpr size_t kMaxPages = 8;
    auto document = open_document_from_bytes(std::vector<uint8_t>(data, data + size));
    std::mutex document_mutex;
    for (size_t i = 0; i < document->page_objects.size() && i < kMaxPages; ++i) {
        const CorPdfObject page = load_object(*document, document->page_objects[i]);
        if (page.number <= 0 || page.dict_text.empty()) continue;
        std::string dict = page.dict_text;
        CorInsertObjectTexts stored;
        add_fonts_to_page_resources(*document, document_mutex, page.number, dict, "/AHOVCJ+X 9 0 R ", stored);
        find_page_font_dictionary(*document, document_mutex, page.number);
        const std::string text = std::to_string(page.number) + " 0 obj\n" + dict + "\nendobj\n";
        wire_page_contents(*document, document_mutex, text, 100, 101, 102);
    }
    restate_page_tree(*document);
    return 0;
}
