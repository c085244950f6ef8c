/*
 * Points a document's data and data_size at one of its own two copies: the whole file read from a
 * path into file_bytes, or a vector moved into owned_bytes.
 */
#include "core/document.h"

#include <utility>

#include "platform/file_access.h"

namespace CorExtract {

bool obtain_bytes_from_path(CorPdfDocument& document, const std::string& utf8_path, std::string* failure) {
    CorPlatform::FileFailure why;
    if (!CorPlatform::read_whole_file(utf8_path.c_str(), document.file_bytes, &document.file_identity, &why)) {
        if (failure != nullptr) *failure = CorPlatform::describe_file_failure(why);
        return false;
    }
    // Reached only after a successful read, so a failed read leaves data and data_size as they
    // were.
    document.data = document.file_bytes.bytes;
    document.data_size = document.file_bytes.size;
    return true;
}

void obtain_bytes_from_memory(CorPdfDocument& document, std::vector<uint8_t> bytes) {
    document.owned_bytes = std::move(bytes);
    // Taken after the move, so the pointer is to the document's own vector.
    document.data = document.owned_bytes.data();
    document.data_size = document.owned_bytes.size();
}

}  // namespace CorExtract
