// The operating system's file interface as the engine uses it: open a file for reading,
// query its size, map it read-only, release. On POSIX the path is UTF-8 and used as is, and
// only regular files open: a directory, FIFO or device gives an invalid handle (reading one
// could block or never end).
#pragma once

#include <cstdint>
#include <vector>

namespace CorPlatform {

using FileHandle = int;
inline constexpr FileHandle kInvalidFileHandle = -1;

// A read-only view; null when nothing is mapped.
struct MappedView {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// Opens a regular file for reading with a sequential-access hint.
FileHandle open_file_for_reading(const char* utf8_path);
// The file's size; false when it cannot be queried.
bool query_file_size(FileHandle file, uint64_t& size);
// Maps the first `size` bytes of the file read-only; a null view on failure or for size 0.
MappedView map_file_view(FileHandle file, uint64_t size);
void unmap_file_view(MappedView& view);
void close_file(FileHandle& file);
// Reads a whole regular file; false when it cannot be opened or read.
bool read_whole_file(const char* utf8_path, std::vector<uint8_t>& out);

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

}  // namespace CorPlatform
