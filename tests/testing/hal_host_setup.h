#pragma once
#include <gtest/gtest.h>
#include <filesystem>
#include "tests/testing/sim_daemon.h"

namespace kdx::testing {

// The simulated scanner ready for the HAL service of the test's prefix: the daemon answering with its
// prerendered images, the driver installed, and kdx-hal-host (at `host`) registered as the local server
// of instance 0 of device key 0000, so the first client's activation starts it. A failure names the step.
::testing::AssertionResult prepareHalHost(SimDaemon& daemon, const std::filesystem::path& host);

// The daemon's feeder emptied and `sheets` simplex or duplex sheets loaded.
::testing::AssertionResult loadPaper(SimDaemon& daemon, bool duplex, int sheets);

}  // namespace kdx::testing
