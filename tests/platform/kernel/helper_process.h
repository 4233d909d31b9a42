#pragma once
#include <gtest/gtest.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>
#include "platform/kernel/process.h"
#include "platform/kernel/process_info.h"

namespace kdx::testing {

// Starts the kernel test helper (built next to the test binaries) with a command and its arguments.
inline plat::Process startHelper(std::initializer_list<std::string> arguments) {
    const std::filesystem::path helper = plat::executablePath().parent_path() / "kdx_kernel_helper";
    const std::vector<std::string> list(arguments);
    plat::Process process;
    EXPECT_EQ(plat::Process::start(helper, list, process), 0) << helper;
    return process;
}

// Waits for the helper's end (the bound only keeps a broken test from hanging) and gives its exit code.
inline int helperResult(plat::Process& process) {
    EXPECT_TRUE(process.wait(30000));
    return process.exitCode();
}

}  // namespace kdx::testing
