// The operating system's file interface as the engine uses it: open a file for reading,
// read it whole, tell whether it changed. On POSIX the path is UTF-8 and used as is, and
// only regular files open: a directory, FIFO or device gives an invalid handle (reading one
// could block or never end).
#pragma once

#include <cstdint>
#include <string>

namespace CorPlatform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// Why a file could not be opened or read whole.
enum class FileFailureKind : uint8_t {
    none,
    no_path,           // the path is empty
    missing,           // nothing is at the path (or a part of it is no folder)
    folder,            // the path names a folder
    not_regular_file,  // a FIFO, a device, a socket
    unreadable,        // the system refuses to open or read it (permissions, an I/O error)
    out_of_memory,     // no memory could be had to hold it
};

struct FileFailure {
    FileFailureKind kind = FileFailureKind::none;
    int error_number = 0;  // the system's errno, where it gave one
};

// The failure in words, as a caller puts them after its own text ("the file does not exist");
// empty for none.
std::string describe_file_failure(const FileFailure& failure);

// Opens a regular file for reading with a sequential-access hint; `failure` (when given) says
// why no handle is returned.
FileHandle open_file_for_reading(const char* utf8_path, FileFailure* failure = nullptr);
void close_file(FileHandle& file);

// What tells one state of a file from another: the same values mean the same file, unchanged
// (a file replaced, rewritten or touched gets other ones).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified_seconds = 0;
    int64_t modified_nanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of a regular file at a path; false when there is none.
bool query_file_identity(const char* utf8_path, FileIdentity& out);

// Private memory holding the bytes of a whole file: anonymous pages made present in one call
// (huge pages for files from 1 MiB), far cheaper than faulting a fresh heap block in page by
// page, and with no zero-filling pass. Movable, not copyable; releases its memory.
struct FileBytes {
    uint8_t* bytes = nullptr;
    uint64_t size = 0;      // the bytes read
    uint64_t reserved = 0;  // the bytes mapped

    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    ~FileBytes();
};

// Reads a whole regular file into private memory; false when it cannot be opened or read (an
// empty file gives true and no memory), with `failure` (when given) saying why. A file that shrinks while it is read gives what was
// there. `identity` (when given) is set to the
// file's identity when it stayed the same from before the first read to after the last and was
// last modified long enough ago (two seconds) that any later change gives it another
// modification time; otherwise it is left value-initialised (size 0, inode 0), which matches no
// file.
bool read_whole_file(const char* utf8_path, FileBytes& out, FileIdentity* identity = nullptr,
                     FileFailure* failure = nullptr);

}  // namespace CorPlatform
