#pragma once
#include <filesystem>
#include "tests/testing/sim_daemon.h"
#include "tests/testing/tool_run.h"

namespace kdx::testing {

// The driver installed for the simulated scanner sim&1 of the test's prefix (kdx-install replaces the
// driver file by a new one, so a driver an earlier job of this process loaded stays intact).
ToolRun installDriver();

// The daemon's feeder emptied and `sheets` sheets loaded into the ADF: "ok", or the daemon's answer to the
// command that failed.
std::string loadPaper(SimDaemon& daemon, bool duplex, int sheets);

// A simplex gray job by kdx-scan into `out`, through the installed driver.
ToolRun scanJob(const std::filesystem::path& out);

// The daemon's feeder emptied and one sheet loaded, then scanJob: a user's check, after a fault, that the
// scanner works again.
ToolRun scanOneSheet(SimDaemon& daemon, const std::filesystem::path& out);

}  // namespace kdx::testing
