// Writing a whole file so that readers only ever see the old file or the complete new one: the
// bytes go to a temporary file in the target's folder, which is then renamed over the target.
// Whoever still has the old file open keeps reading its data, since the rename leaves it alive
// until the last handle closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorPlatform {

// The step a failed replacement stopped at: the new file could not be created at all (a bad
// path, a folder, no right to create a file there), or it could not be written and renamed.
enum class CorReplaceFailure { none, cannot_open, cannot_write };

// Replaces (or creates) the file at utf8_path with `size` bytes. The new file keeps the mode of
// the file it replaces; a new one gets the process's default mode. A symbolic link is followed,
// so the file it names is replaced and the link stays. False, with the target untouched and no
// temporary file left behind, when any step fails; `error` (when given) then says which, and
// `failure` (when given) at which step.
bool replace_file_contents(const std::string& utf8_path, const uint8_t* bytes, size_t size,
                           std::string* error = nullptr, CorReplaceFailure* failure = nullptr);

}  // namespace CorPlatform
