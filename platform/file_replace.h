// Writing a whole file so that readers only ever see the old file or the complete new one: the
// bytes go to a temporary file in the target's folder, which is then renamed over the target.
// Whoever still has the old file open keeps reading its data, since the rename leaves it alive
// until the last handle closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorPlatform {

// The step a failed replacement stopped at: the target could not be opened or the new file
// not created at all (a bad path, a missing folder, no right to create a file there, a target
// that is neither a regular file nor a FIFO), or it could not be written and put in place.
enum class CorReplaceFailure { none, cannot_open, cannot_write };

// Replaces (or creates) the file at utf8_path with `size` bytes. A regular file is replaced
// through a temporary file renamed over it; the new file keeps the old one's mode, a new one
// gets the process's default mode. Symbolic links are followed (also dangling ones), so the
// file a link names is replaced and the link stays. A FIFO is written directly, and only when
// a reader has it open (the open never blocks; the writes wait for the reader as a pipe's do).
// Devices, sockets and folders are refused. Every write, the fsync, the close and the rename
// are checked. False, with a regular target untouched and no temporary file left behind, when
// any step fails; `error` (when given) then holds the operating system's reason ("No space
// left on device", "Is a directory", ...), and `failure` (when given) the step.
bool replace_file_contents(const std::string& utf8_path, const uint8_t* bytes, size_t size,
                           std::string* error = nullptr, CorReplaceFailure* failure = nullptr);

}  // namespace CorPlatform
