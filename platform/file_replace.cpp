#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace CorPlatform {

namespace {

// Names tried for the temporary file before giving up; each is random, so a clash is rare.
constexpr int kTemporaryNameAttempts = 64;
// Largest single write; the kernel may write less, and the loop carries on from there.
constexpr size_t kMaxWriteChunk = size_t{1} << 30;
// Symbolic links followed before the path counts as a loop, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

struct Outcome {
    std::string* error;
    CorReplaceFailure* failure;

    bool fail(CorReplaceFailure step, int code) const {
        if (failure != nullptr) *failure = step;
        if (error != nullptr) *error = std::strerror(code);
        return false;
    }
    bool fail(CorReplaceFailure step, const char* reason) const {
        if (failure != nullptr) *failure = step;
        if (error != nullptr) *error = reason;
        return false;
    }
};

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path the bytes finally go to: the end of the chain of symbolic links starting at `path`
// (the path itself when it is no link). A link may name a file that does not exist yet, which
// is then created. False (errno set) for a loop or an unreadable link.
bool resolve_links(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) >= link.size()) {
            errno = ENAMETOOLONG;  // the link changed while it was read
            return false;
        }
        const std::string named(link.data(), static_cast<size_t>(length));
        target = !named.empty() && named[0] == '/' ? named : folder_of(target) + "/" + named;
    }
    errno = ELOOP;
    return false;
}

// Creates a new file next to the target; O_EXCL guarantees it is ours. The mode 0666 is
// narrowed by the process umask, as for any file the process creates.
int create_temporary(const std::string& target, std::string& temporary_path) {
    static std::atomic<uint64_t> counter{0};
    std::random_device device;
    const std::string prefix = folder_of(target) + "/." + base_name_of(target) + ".tmp-";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const uint64_t token = (static_cast<uint64_t>(device()) << 32) ^ device() ^ (counter.fetch_add(1) << 48) ^
                               static_cast<uint64_t>(::getpid());
        temporary_path = prefix + std::to_string(token);
        const int file = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST) return file;
    }
    errno = EEXIST;
    return -1;
}

// Writes everything or fails with errno set (a write that takes nothing counts as no space).
bool write_all(int file, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size < kMaxWriteChunk ? size : kMaxWriteChunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A FIFO takes the bytes in place: opened without blocking, so that a FIFO nobody reads fails
// at once (ENXIO) instead of hanging, then written with blocking writes.
bool write_into_fifo(const std::string& target, const uint8_t* bytes, size_t size, const Outcome& outcome) {
    const int file = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return outcome.fail(CorReplaceFailure::cannot_open, errno);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISFIFO(info.st_mode)) {  // replaced since it was looked at
        ::close(file);
        return outcome.fail(CorReplaceFailure::cannot_open, "Not a regular file or FIFO");
    }
    const int flags = ::fcntl(file, F_GETFL);
    if (flags < 0 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 || !write_all(file, bytes, size)) {
        const int code = errno;
        ::close(file);
        return outcome.fail(CorReplaceFailure::cannot_write, code);
    }
    if (::close(file) != 0) return outcome.fail(CorReplaceFailure::cannot_write, errno);
    return true;
}

}  // namespace

bool replace_file_contents(const std::string& utf8_path, const uint8_t* bytes, size_t size, std::string* error,
                           CorReplaceFailure* failure) {
    const Outcome outcome{error, failure};
    if (failure != nullptr) *failure = CorReplaceFailure::none;
    if (error != nullptr) error->clear();
    // An empty path names no file, as open("") says.
    if (utf8_path.empty()) return outcome.fail(CorReplaceFailure::cannot_open, ENOENT);
    if (utf8_path.find('\0') != std::string::npos || (bytes == nullptr && size > 0))
        return outcome.fail(CorReplaceFailure::cannot_open, EINVAL);
    std::string target;
    if (!resolve_links(utf8_path, target)) return outcome.fail(CorReplaceFailure::cannot_open, errno);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (!replacing && errno != ENOENT) return outcome.fail(CorReplaceFailure::cannot_open, errno);
    if (replacing) {
        // A folder is there: a file could be created beside it, but never put in its place.
        if (S_ISDIR(existing.st_mode)) return outcome.fail(CorReplaceFailure::cannot_write, EISDIR);
        if (S_ISFIFO(existing.st_mode)) return write_into_fifo(target, bytes, size, outcome);
        // A device or a socket is never replaced by a file, nor written to.
        if (!S_ISREG(existing.st_mode)) return outcome.fail(CorReplaceFailure::cannot_open, "Not a regular file or FIFO");
    }

    std::string temporary;
    const int file = create_temporary(target, temporary);
    if (file < 0) return outcome.fail(CorReplaceFailure::cannot_open, errno);
    auto abandon = [&](bool open) {
        const int code = errno;
        if (open) ::close(file);
        ::unlink(temporary.c_str());
        return outcome.fail(CorReplaceFailure::cannot_write, code);
    };
    if (replacing && ::fchmod(file, existing.st_mode & 07777) != 0) return abandon(true);
    if (!write_all(file, bytes, size)) return abandon(true);
    // The data must be on disk before the rename makes it the target, or a crash could leave
    // an empty file under the target's name.
    if (::fsync(file) != 0) return abandon(true);
    if (::close(file) != 0) return abandon(false);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(false);
    return true;
}

}  // namespace CorPlatform
