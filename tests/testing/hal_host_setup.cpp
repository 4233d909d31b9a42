/*
 * Builds gtest assertion results for preparing the simulated scanner and its host, each step
 * running only after the one before succeeded, and a failure returning at once with that step's
 * name and what it answered.
 */
#include "tests/testing/hal_host_setup.h"

#include <string>
#include <vector>
#include "platform/kernel/process.h"
#include "tests/testing/scan_job.h"

namespace kdx::testing {

::testing::AssertionResult prepareHalHost(SimDaemon& daemon, const std::filesystem::path& host) {
    if (!daemon.ready()) return ::testing::AssertionFailure() << "kdx-simd is not ready";
    if (const std::string answer = daemon.command("prerendered on"); answer != "ok")
        return ::testing::AssertionFailure() << "prerendered on: " << answer;
    if (const ToolRun install = installDriver(); install.code != 0)
        return ::testing::AssertionFailure() << "kdx-install: " << install.err;
    plat::Process registration;
    const std::vector<std::string> args{"--device-key", "0000", "--instance", "0", "--register"};
    // Registration runs the host as a separate process and waits up to 30 s for it; a nonzero
    // start result means it never ran, so no exit code is asked for.
    if (plat::Process::start(host, args, registration) != 0)
        return ::testing::AssertionFailure() << "cannot start " << host;
    if (!registration.wait(30000))
        return ::testing::AssertionFailure() << "kdx-hal-host --register did not end";
    if (registration.exitCode() != 0)
        return ::testing::AssertionFailure()
               << "kdx-hal-host --register ended with " << registration.exitCode();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult loadPaper(SimDaemon& daemon, bool duplex, int sheets) {
    // Two commands are sent in order, e.g. duplex with 3 sheets sends "paper clear" then "paper
    // adf duplex 3"; the first answer other than "ok" ends the loop.
    for (const std::string& line :
         {std::string("paper clear"),
          std::string("paper adf ") + (duplex ? "duplex " : "simplex ") + std::to_string(sheets)})
        if (const std::string answer = daemon.command(line); answer != "ok")
            return ::testing::AssertionFailure() << line << ": " << answer;
    return ::testing::AssertionSuccess();
}

}  // namespace kdx::testing
