#include "content/page_extraction.h"

#include <stdexcept>
#include <vector>

#include "content/content_interpreter.h"
#include "content/page_resources.h"
#include "core/document_open.h"
#include "core/page_boxes.h"

namespace CorExtract {

CorPageLayout extract_page_layout(const std::shared_ptr<CorPdfDocument>& document, int32_t page_index,
                                  int64_t work_allowance) {
    const int64_t page_count = document ? count_pages(*document) : 0;
    if (page_index < 0 || page_index >= page_count) throw std::runtime_error("page_index out of range");
    CorPdfDocument& doc = *document;

    std::vector<uint8_t> content;
    load_page_contents(doc, content, page_index);
    // The resource loaders run under one hold of the document's object_mutex; what they share
    // between pages (the per-font and per-Form caches) does not depend on which page fills it
    // first, so pages extracted at once give what they give one by one.
    CorContentResources resources;
    load_page_resources(doc, resources, page_index);

    CorPageLayout layout;
    layout.boxes = read_page_boxes(doc, page_index);

    CorTextAssembler assembler;
    begin_page_assembly(assembler);
    CorPageWork work;
    work.work_left = work_allowance;
    interpret_content(content, assembler, resources, &layout.boxes, &work);
    layout.blocks = finish_page_layout(assembler);
    return layout;
}

}  // namespace CorExtract
