#include "platform/file_access.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>

namespace CorPlatform {

namespace {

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

constexpr size_t kHugePage = size_t{2} << 20;
// From this size on, a file's memory is made of huge pages: its size is rounded up to a whole
// number of them, so that the padding stays below the file's own size.
constexpr size_t kHugePagesFrom = size_t{1} << 20;

// Maps `size` bytes of private memory into `out`, every page present: faulting fresh pages in
// one by one costs far more than reading the file into them (tens of microseconds a page on a
// virtual machine). Large files get huge pages, aligned and populated in one call; where the
// system has none, the pages are populated at mapping time.
bool reserve_populated(FileBytes& out, size_t size) {
    if (size >= kHugePagesFrom && size <= SIZE_MAX - 2 * kHugePage) {
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* raw = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            auto* start = static_cast<uint8_t*>(raw);
            auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) &
                                                       ~static_cast<uintptr_t>(kHugePage - 1));
            // Only the aligned part stays mapped.
            if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
            uint8_t* end = start + rounded + kHugePage;
            if (end > aligned + rounded) ::munmap(aligned + rounded, static_cast<size_t>(end - (aligned + rounded)));
            out.bytes = aligned;
            out.reserved = rounded;
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
            if (::madvise(aligned, rounded, MADV_HUGEPAGE) == 0 && ::madvise(aligned, rounded, MADV_POPULATE_WRITE) == 0)
                return true;
#endif
            // No huge pages here: the pages are faulted in as the file is read.
            return true;
        }
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return false;
    out.bytes = static_cast<uint8_t*>(memory);
    out.reserved = size;
    return true;
}

}  // namespace

std::string describe_file_failure(const FileFailure& failure) {
    switch (failure.kind) {
        case FileFailureKind::none:
            return {};
        case FileFailureKind::no_path:
            return "no path was given";
        case FileFailureKind::missing:
            return "the file does not exist";
        case FileFailureKind::folder:
            return "the path is a folder";
        case FileFailureKind::not_regular_file:
            return "the path names no regular file";
        case FileFailureKind::unreadable:
            if (failure.error_number == 0) return "the file cannot be read";
            return std::string("the file cannot be read: ") + std::strerror(failure.error_number);
        case FileFailureKind::out_of_memory:
            return "there is not enough memory to hold the file";
    }
    return {};
}

FileHandle open_file_for_reading(const char* utf8_path, FileFailure* failure) {
    const auto fail = [failure](FileFailureKind kind, int error_number) {
        if (failure != nullptr) *failure = FileFailure{kind, error_number};
        return kInvalidFileHandle;
    };
    if (utf8_path == nullptr || *utf8_path == '\0') return fail(FileFailureKind::no_path, 0);
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; the file type is checked next.
    FileHandle file = ::open(utf8_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        const int error_number = errno;
        if (error_number == ENOENT || error_number == ENOTDIR) return fail(FileFailureKind::missing, error_number);
        if (error_number == EISDIR) return fail(FileFailureKind::folder, error_number);
        return fail(FileFailureKind::unreadable, error_number);
    }
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        const bool folder = S_ISDIR(info.st_mode);
        ::close(file);
        return fail(folder ? FileFailureKind::folder : FileFailureKind::not_regular_file, 0);
    }
    ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (failure != nullptr) *failure = FileFailure{};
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

void close_file(FileHandle& file) {
    if (file >= 0) ::close(file);
    file = kInvalidFileHandle;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)),
      size(std::exchange(other.size, 0)),
      reserved(std::exchange(other.reserved, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (bytes != nullptr) ::munmap(bytes, static_cast<size_t>(reserved));
        bytes = std::exchange(other.bytes, nullptr);
        size = std::exchange(other.size, 0);
        reserved = std::exchange(other.reserved, 0);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (bytes != nullptr) ::munmap(bytes, static_cast<size_t>(reserved));
}

bool read_whole_file(const char* utf8_path, FileBytes& out, FileIdentity* identity, FileFailure* failure) {
    if (identity != nullptr) *identity = FileIdentity{};
    out = FileBytes{};
    FileFailure why;
    FileHandle file = open_file_for_reading(utf8_path, &why);
    if (file == kInvalidFileHandle) {
        if (failure != nullptr) *failure = why;
        return false;
    }
    FileIdentity before;
    bool ok = query_handle_identity(file, before);
    if (!ok) why = FileFailure{FileFailureKind::unreadable, errno};
    if (ok && before.size > static_cast<uint64_t>(SIZE_MAX / 2)) {
        ok = false;
        why = FileFailure{FileFailureKind::out_of_memory, 0};
    }
    if (ok && before.size > 0) {
        ok = reserve_populated(out, static_cast<size_t>(before.size));
        if (!ok) why = FileFailure{FileFailureKind::out_of_memory, 0};
    }
    size_t done = 0;
    const size_t wanted = ok ? static_cast<size_t>(before.size) : 0;
    while (ok && done < wanted) {
        ssize_t got = ::read(file, out.bytes + done, wanted - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            why = FileFailure{FileFailureKind::unreadable, errno};
        }
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    if (failure != nullptr) *failure = ok ? FileFailure{} : why;
    // A file that shrank while being read keeps what was there.
    out.size = done;
    FileIdentity after;
    if (ok && identity != nullptr && done == before.size && query_handle_identity(file, after) && after == before &&
        !modified_recently(before))
        *identity = before;
    if (!ok) out = FileBytes{};
    close_file(file);
    return ok;
}

}  // namespace CorPlatform
