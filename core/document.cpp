#include "core/document.h"

#include <utility>

namespace CorExtract {

CorMappedFile::CorMappedFile(CorMappedFile&& other) noexcept
    : view(std::exchange(other.view, nullptr)),
      size(std::exchange(other.size, 0)),
      file(std::exchange(other.file, CorPlatform::kInvalidFileHandle)) {}

CorMappedFile& CorMappedFile::operator=(CorMappedFile&& other) noexcept {
    if (this != &other) {
        close_mapped_file(*this);
        view = std::exchange(other.view, nullptr);
        size = std::exchange(other.size, 0);
        file = std::exchange(other.file, CorPlatform::kInvalidFileHandle);
    }
    return *this;
}

CorMappedFile::~CorMappedFile() { close_mapped_file(*this); }

void map_file_readonly(CorMappedFile& record, const char* utf8_path) {
    record.file = CorPlatform::open_file_for_reading(utf8_path);
    if (record.file == CorPlatform::kInvalidFileHandle) return;
    uint64_t file_size = 0;
    if (!CorPlatform::query_file_size(record.file, file_size) || file_size == 0) {
        // An empty file maps nothing; the handle stays with the record until it is closed.
        record.size = 0;
        return;
    }
    CorPlatform::MappedView mapped = CorPlatform::map_file_view(record.file, file_size);
    record.view = mapped.bytes;
    record.size = mapped.bytes != nullptr ? mapped.size : 0;
}

void close_mapped_file(CorMappedFile& record) {
    CorPlatform::MappedView mapped{record.view, record.size};
    CorPlatform::unmap_file_view(mapped);
    record.view = nullptr;
    record.size = 0;
    CorPlatform::close_file(record.file);
}

bool obtain_bytes_from_path(CorPdfDocument& document, const std::string& utf8_path) {
    CorMappedFile fresh;
    map_file_readonly(fresh, utf8_path.c_str());
    close_mapped_file(document.mapped);
    document.mapped = std::move(fresh);
    if (document.mapped.view != nullptr && document.mapped.size != 0) {
        document.data = document.mapped.view;
        document.data_size = document.mapped.size;
        return true;
    }
    if (!CorPlatform::read_whole_file(utf8_path.c_str(), document.owned_bytes)) return false;
    document.data = document.owned_bytes.data();
    document.data_size = document.owned_bytes.size();
    return true;
}

void obtain_bytes_from_memory(CorPdfDocument& document, std::vector<uint8_t> bytes) {
    document.owned_bytes = std::move(bytes);
    document.data = document.owned_bytes.data();
    document.data_size = document.owned_bytes.size();
}

}  // namespace CorExtract
