#include "platform/module_location.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace CorPlatform {
namespace {

// An address inside this binary for the loader to look up.
void module_anchor() {}

std::string find_module_directory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&module_anchor), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    std::string path(resolved);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash);
    return path;
}

}  // namespace

const std::string& module_directory() {
    static const std::string directory = find_module_directory();
    return directory;
}

namespace {
// The loader may have recorded the binary by a relative path (a program started as ./name, a
// module found through a relative sys.path entry), which means something else once the host
// changes its current directory: the folder is worked out while the binary is being loaded.
[[maybe_unused]] const bool kResolvedAtLoad = !module_directory().empty();
}  // namespace

}  // namespace CorPlatform
