// Writing a whole file so that readers only ever see the old file or the complete new one: the
// bytes go to a temporary file in the target's folder, which is then renamed over the target.
// A mapping of the old file (a document opened from that path) stays valid, since the rename
// leaves the old file's data alive for as long as it is mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace CorPlatform {

// Replaces (or creates) the file at utf8_path with `size` bytes. The new file keeps the mode of
// the file it replaces; a new one gets the process's default mode. A symbolic link is followed,
// so the file it names is replaced and the link stays. False, with the target untouched and no
// temporary file left behind, when any step fails; `error` (when given) then says which.
bool replace_file_contents(const std::string& utf8_path, const uint8_t* bytes, size_t size,
                           std::string* error = nullptr);

}  // namespace CorPlatform
