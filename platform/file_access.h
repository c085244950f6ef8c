// The operating system's file interface as the engine uses it: open a file for reading,
// read it whole, tell whether it changed. On POSIX the path is UTF-8 and used as is, and
// only regular files open: a directory, FIFO or device gives an invalid handle (reading one
// could block or never end).
#pragma once

#include <cstdint>

namespace CorPlatform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// Opens a regular file for reading with a sequential-access hint.
FileHandle open_file_for_reading(const char* utf8_path);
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
// empty file gives true and no memory). A file that shrinks while it is read gives what was
// there. `identity` (when given) is set to the
// file's identity when it stayed the same from before the first read to after the last and was
// last modified long enough ago (two seconds) that any later change gives it another
// modification time; otherwise it is left value-initialised (size 0, inode 0), which matches no
// file.
bool read_whole_file(const char* utf8_path, FileBytes& out, FileIdentity* identity = nullptr);

}  // namespace CorPlatform
