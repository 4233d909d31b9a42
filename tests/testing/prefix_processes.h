#pragma once
#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <vector>

namespace kdx::testing {

// The running processes of `program` whose environment names `prefix` as KDX_PREFIX: the servers that
// activation started for one test's prefix, which the test did not start itself.
std::vector<pid_t> processesOfPrefix(const std::filesystem::path& program,
                                     const std::filesystem::path& prefix);

// Waits up to `bound` for each of those processes to end; kills the ones that do not and answers false.
bool awaitProcessesOfPrefixEnded(const std::filesystem::path& program, const std::filesystem::path& prefix,
                                 std::chrono::milliseconds bound);

}  // namespace kdx::testing
