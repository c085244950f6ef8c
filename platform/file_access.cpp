#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace CorPlatform {

namespace {

bool is_regular_file(FileHandle file) {
    struct stat info {};
    return fstat(file, &info) == 0 && S_ISREG(info.st_mode);
}

FileIdentity identity_of(const struct stat& info) {
    FileIdentity out;
    out.device = static_cast<uint64_t>(info.st_dev);
    out.inode = static_cast<uint64_t>(info.st_ino);
    out.size = static_cast<uint64_t>(info.st_size);
    out.modified_seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    out.modified_nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return out;
}

bool query_handle_identity(FileHandle file, FileIdentity& out) {
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || info.st_size < 0) return false;
    out = identity_of(info);
    return true;
}

// Whether a change made now could leave the file's modification time as it is: timestamps move
// in coarse steps (a clock tick, or whole seconds on some file systems).
bool modified_recently(const FileIdentity& identity) {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    constexpr int64_t kTimestampSlack = 2;
    return identity.modified_seconds + kTimestampSlack >= static_cast<int64_t>(now.tv_sec);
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
    out = identity_of(info);
    return true;
}

bool query_file_size(FileHandle file, uint64_t& size) {
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

void close_file(FileHandle& file) {
    if (file >= 0) ::close(file);
    file = kInvalidFileHandle;
}

bool read_whole_file(const char* utf8_path, std::vector<uint8_t>& out, FileIdentity* identity) {
    if (identity != nullptr) *identity = FileIdentity{};
    FileHandle file = open_file_for_reading(utf8_path);
    if (file == kInvalidFileHandle) return false;
    FileIdentity before;
    bool ok = query_handle_identity(file, before) && before.size <= static_cast<uint64_t>(SIZE_MAX);
    if (ok) {
        out.resize(static_cast<size_t>(before.size));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t got = ::read(file, out.data() + done, out.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                ok = false;
                break;
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        // A file that shrank while being read keeps what was there.
        out.resize(done);
        FileIdentity after;
        if (ok && identity != nullptr && done == before.size && query_handle_identity(file, after) && after == before &&
            !modified_recently(before))
            *identity = before;
    }
    if (!ok) out.clear();
    close_file(file);
    return ok;
}

}  // namespace CorPlatform
