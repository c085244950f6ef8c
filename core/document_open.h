// Opening a document and building its page list.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document.h"

namespace CorExtract {

// Null only when the file can be neither mapped nor read; `failure` (when given) then says why,
// in words ("the file does not exist"). Any file that can be read gives a document.
std::shared_ptr<CorPdfDocument> open_document_from_path(const std::string& utf8_path,
                                                        std::string* failure = nullptr);
// Never null; the document keeps its own copy of the bytes.
std::shared_ptr<CorPdfDocument> open_document_from_bytes(std::vector<uint8_t> bytes);

void build_page_list(CorPdfDocument& document);
// The catalog's object number, found once per document and kept on it: the one the
// cross-reference data named, else find_root_in_file's; -1 when there is none. Every reader and
// writer takes the catalog from here.
int32_t document_catalog(CorPdfDocument& document);
// The catalog's object number when the cross-reference data named none: the /Root of the last
// trailer, else the last /Root of the file followed by a reference, else the last object whose
// dictionary says /Type /Catalog; -1 when there is none. Each is taken only where it stands
// outside every object's spans (see find_object_spans): a key in a trailer, a cross-reference
// stream's dictionary or the bytes between objects, an object whose header lies between other
// objects; never in a stream's data, a string or another object's dictionary.
int32_t find_root_in_file(CorPdfDocument& document);
int64_t count_pages(const CorPdfDocument& document);
// For each index of the page list, the index of the first occurrence of its page object (a page
// tree may list one page object more than once: each occurrence is a page, and all of them show
// that one object, so an edit of one is an edit of all).
std::vector<int32_t> first_page_occurrences(const CorPdfDocument& document);
// The loose content streams read as pages of a file without a catalog (fallback_pages), each
// with the page object that names it when the file holds one (fallback_page_objects).
void collect_fallback_pages(CorPdfDocument& document);
bool looks_like_text_content(std::span<const uint8_t> bytes);

}  // namespace CorExtract
