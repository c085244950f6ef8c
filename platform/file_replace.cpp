#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

namespace CorPlatform {

namespace {

// Names tried for the temporary file before giving up; each is random, so a clash is rare.
constexpr int kTemporaryNameAttempts = 64;
// Largest single write; the kernel may write less, and the loop carries on from there.
constexpr size_t kMaxWriteChunk = size_t{1} << 30;

void set_error(std::string* error, const std::string& step) {
    if (error != nullptr) *error = step + ": " + std::strerror(errno);
}

// The path the bytes finally go to: the file a symbolic link names, else the path itself.
std::string resolve_target(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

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

bool write_all(int file, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(file, bytes, size < kMaxWriteChunk ? size : kMaxWriteChunk);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool replace_file_contents(const std::string& utf8_path, const uint8_t* bytes, size_t size, std::string* error) {
    if (utf8_path.empty() || utf8_path.find('\0') != std::string::npos || (bytes == nullptr && size > 0)) {
        errno = EINVAL;
        set_error(error, "invalid output path");
        return false;
    }
    const std::string target = resolve_target(utf8_path);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (replacing && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        set_error(error, "cannot write " + utf8_path);
        return false;
    }

    std::string temporary;
    const int file = create_temporary(target, temporary);
    if (file < 0) {
        set_error(error, "cannot create a file next to " + utf8_path);
        return false;
    }
    auto abandon = [&](const std::string& step) {
        set_error(error, step);
        const int saved = errno;
        ::close(file);
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    };
    if (replacing && S_ISREG(existing.st_mode) && ::fchmod(file, existing.st_mode & 07777) != 0) {
        return abandon("cannot set the mode of " + utf8_path);
    }
    if (!write_all(file, bytes, size)) return abandon("cannot write " + utf8_path);
    // The data must be on disk before the rename makes it the target, or a crash could leave
    // an empty file under the target's name.
    if (::fsync(file) != 0) return abandon("cannot write " + utf8_path);
    if (::close(file) != 0) {
        set_error(error, "cannot write " + utf8_path);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        set_error(error, "cannot replace " + utf8_path);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace CorPlatform
