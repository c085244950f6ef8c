// Where the binary that holds this code lies: the Python extension module when the engine runs
// inside it, the executable otherwise. Data files installed with the module (the substitute
// fonts) are found relative to it, whatever the process's current directory.
#pragma once

#include <string>

namespace CorPlatform {

// The absolute folder of that binary, without a trailing separator; "" when it cannot be told.
// Worked out once per process, when the binary is loaded.
const std::string& module_directory();

}  // namespace CorPlatform
