#include "platform/module_location.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* kProbe = "CORVANE_MODULE_LOCATION_PROBE";

// Started by a relative path (as ./platform_tests from its own folder), the program moves to
// another directory before it first asks where it lies: the answer is still its own folder.
TEST(ModuleLocation, KnownAfterTheCurrentDirectoryChanges) {
    if (getenv(kProbe) != nullptr) {
        ASSERT_EQ(chdir("/"), 0);
        printf("module_directory=[%s]\n", CorPlatform::module_directory().c_str());
        return;
    }
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    const std::string command = "cd '" + program.parent_path().string() + "' && " + kProbe + "=1 ./" +
                                program.filename().string() +
                                " --gtest_filter=ModuleLocation.KnownAfterTheCurrentDirectoryChanges";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, got);
    EXPECT_EQ(pclose(child), 0) << output;
    EXPECT_NE(output.find("module_directory=[" + program.parent_path().string() + "]"), std::string::npos) << output;
}

}  // namespace
