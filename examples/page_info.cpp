// Prints the page count of a PDF and the boxes and rotation of each page.
#include <cstdio>

#include "core/document_open.h"
#include "core/page_boxes.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.pdf\n", argv[0]);
        // Exit code 2 means wrong usage and 1 means the file could not be opened.
        return 2;
    }
    auto document = CorExtract::open_document_from_path(argv[1]);
    if (!document) {
        std::fprintf(stderr, "Cannot open PDF file: %s\n", argv[1]);
        return 1;
    }
    // Pages are counted once, and each index below is cast to the int32 that read_page_boxes
    // takes.
    int64_t pages = CorExtract::count_pages(*document);
    std::printf("%s: %lld page(s)%s\n", argv[1], static_cast<long long>(pages),
                document->encrypted ? " (encrypted)" : "");
    for (int64_t i = 0; i < pages; ++i) {
        CorExtract::CorPageBoxes boxes = CorExtract::read_page_boxes(*document, static_cast<int32_t>(i));
        // The page index printed is zero-based, the same value passed to read_page_boxes.
        std::printf("page %lld: MediaBox [%g %g %g %g] CropBox [%g %g %g %g] Rotate %d\n", static_cast<long long>(i),
                    boxes.media_box[0], boxes.media_box[1], boxes.media_box[2], boxes.media_box[3], boxes.crop_box[0],
                    boxes.crop_box[1], boxes.crop_box[2], boxes.crop_box[3], boxes.rotate);
    }
    return 0;
}
