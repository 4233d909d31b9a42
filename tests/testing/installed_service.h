#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include "platform/base/types.h"
#include "tests/testing/await_condition.h"
#include "tests/testing/scm_daemon.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace kdx::testing {

inline constexpr char kInstalledServiceName[] = "KDXHJ_0000_0";

// The installed service's status as the prefix's manager reports it; all 0 while no manager answers.
struct ServiceStatus {
    plat::DWORD state = 0;
    plat::DWORD processId = 0;
    plat::DWORD exitCode = 0;
};
ServiceStatus installedServiceStatus();

// kdx-scmd started as `manager` in the prefix of KDX_PREFIX, which has kdx-install's installation, and its
// boot's start of the service awaited: whether the service came to run.
bool startManagerWithService(std::optional<ScmDaemon>& manager);

// The service as a person installs it: a fresh prefix with kdx-simd serving pre-rendered pages, and
// kdx-install, which puts the driver in place and copies and registers the service KDXHJ_0000_0 of the
// simulated scanner's device key 0000 (automatic start, its class's LocalService). startManager starts
// kdx-scmd, whose boot starts the service; the manager and with it the service end after the test.
class InstalledServiceFixture : public ::testing::Test {
  protected:
    static constexpr const char* kServiceName = kInstalledServiceName;

    void SetUp() override;
    void TearDown() override;

    // kdx-scmd started and the service running, else a fatal failure.
    void startManager();
    // The service's status as the manager reports it.
    using Status = ServiceStatus;
    Status status() const { return installedServiceStatus(); }
    // Waits, at most `bound`, for the service to report `state`.
    bool awaitState(plat::DWORD state, std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
    // The stop control, as kdx-sc stop sends it: true once the service reports STOPPED and its process has
    // ended, so what it wrote (its log lines among them) is all there.
    bool stopService() const;
    // The feeder emptied and `sheets` sheets loaded into the ADF.
    void loadPaper(bool duplex, int sheets);
    // The installed copy's native path, to find its processes.
    std::filesystem::path serviceProgram() const;

    TempPrefix prefix_;
    SimDaemon daemon_;
    std::optional<ScmDaemon> manager_;
};

}  // namespace kdx::testing
