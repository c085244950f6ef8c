#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace CorPlatform {

namespace {

bool is_regular_file(FileHandle file) {
    struct stat info {};
    return fstat(file, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FileHandle open_file_for_reading(const char* utf8_path) {
    if (utf8_path == nullptr || *utf8_path == '\0') return kInvalidFileHandle;
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; the file type is checked next.
    FileHandle file = ::open(utf8_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return kInvalidFileHandle;
    if (!is_regular_file(file)) {
        ::close(file);
        return kInvalidFileHandle;
    }
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool query_file_identity(const char* utf8_path, FileIdentity& out) {
    struct stat info {};
    if (utf8_path == nullptr || *utf8_path == '\0' || ::stat(utf8_path, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < 0) {
        return false;
    }
    out.device = static_cast<uint64_t>(info.st_dev);
    out.inode = static_cast<uint64_t>(info.st_ino);
    out.size = static_cast<uint64_t>(info.st_size);
    out.modified_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    out.modified_nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return true;
}

bool query_file_size(FileHandle file, uint64_t& size) {
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

MappedView map_file_view(FileHandle file, uint64_t size) {
    MappedView view;
    if (file < 0 || size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) return view;
    void* bytes = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, file, 0);
    if (bytes == MAP_FAILED) return view;
    view.bytes = static_cast<const uint8_t*>(bytes);
    view.size = size;
    return view;
}

void unmap_file_view(MappedView& view) {
    if (view.bytes != nullptr) ::munmap(const_cast<uint8_t*>(view.bytes), static_cast<size_t>(view.size));
    view = MappedView{};
}

void close_file(FileHandle& file) {
    if (file >= 0) ::close(file);
    file = kInvalidFileHandle;
}

bool read_whole_file(const char* utf8_path, std::vector<uint8_t>& out) {
    FileHandle file = open_file_for_reading(utf8_path);
    if (file == kInvalidFileHandle) return false;
    uint64_t size = 0;
    bool ok = query_file_size(file, size) && size <= static_cast<uint64_t>(SIZE_MAX);
    if (ok) {
        out.resize(static_cast<size_t>(size));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t got = ::read(file, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        // A file that shrank while being read keeps what was there.
        out.resize(done);
    }
    close_file(file);
    return ok;
}

}  // namespace CorPlatform
