/*
 * Drives an installed service through the prefix's service manager: setup checks the daemon and
 * installs the driver, startManager launches the manager whose boot starts the service, and status
 * and stop go through the manager's service API by name. kServiceName equals
 * kInstalledServiceName, so the fixture and the free functions address one service. Teardown ends
 * the manager, then waits for the service's processes.
 */
#include "tests/testing/installed_service.h"

#include <thread>
#include "platform/base/utf.h"
#include "platform/service/service_control.h"
#include "platform/service/unique_service_handle.h"
#include "tests/testing/prefix_processes.h"
#include "tests/testing/scan_job.h"

namespace kdx::testing {

void InstalledServiceFixture::SetUp() {
    ASSERT_TRUE(daemon_.ready());
    ASSERT_EQ(daemon_.command("prerendered on"), "ok");
    const ToolRun install = installDriver();
    ASSERT_EQ(install.code, 0) << install.err;
}

void InstalledServiceFixture::TearDown() {
    // The manager's services end with it.
    if (manager_) manager_->terminate();
    // The 20 s wait runs even when no manager was started, and then only checks that no service
    // process is left.
    EXPECT_TRUE(awaitProcessesOfPrefixEnded(serviceProgram(), prefix_.root(), std::chrono::seconds(20)))
        << "the service did not end with its manager";
}

void InstalledServiceFixture::startManager() {
    ASSERT_TRUE(startManagerWithService(manager_)) << "state " << status().state << "\n"
                                                   << manager_->errors();
}

bool InstalledServiceFixture::awaitState(plat::DWORD state, std::chrono::milliseconds bound) const {
    return awaitCondition([&] { return status().state == state; }, bound);
}

// Each step runs only if the one before succeeded: connect to the manager, open the service with
// stop rights, send the stop, wait up to 30 s for STOPPED, then up to 20 s for its processes.
bool InstalledServiceFixture::stopService() const {
    const plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    const std::u16string name = plat::toUtf16(kServiceName);
    const plat::UniqueServiceHandle service(
        manager ? plat::OpenServiceW(manager.get(), name.c_str(), plat::SERVICE_STOP) : nullptr);
    plat::SERVICE_STATUS stopping{};
    return service && plat::ControlService(service.get(), plat::SERVICE_CONTROL_STOP, &stopping) &&
           awaitState(plat::SERVICE_STOPPED) &&
           awaitProcessesOfPrefixEnded(serviceProgram(), prefix_.root(), std::chrono::seconds(20));
}

void InstalledServiceFixture::loadPaper(bool duplex, int sheets) {
    ASSERT_EQ(kdx::testing::loadPaper(daemon_, duplex, sheets), "ok");
}

std::filesystem::path InstalledServiceFixture::serviceProgram() const {
    return prefix_.driveC() / "Program Files" / "Brantomel" / "KDX" / (std::string(kServiceName) + ".exe");
}

// A failure to open the manager, open the service or query it leaves all three fields 0.
ServiceStatus installedServiceStatus() {
    ServiceStatus result;
    const plat::UniqueServiceHandle manager(plat::OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_CONNECT));
    const std::u16string name = plat::toUtf16(kInstalledServiceName);
    const plat::UniqueServiceHandle service(
        manager ? plat::OpenServiceW(manager.get(), name.c_str(), plat::SERVICE_QUERY_STATUS) : nullptr);
    plat::SERVICE_STATUS_PROCESS process{};
    plat::DWORD needed = 0;
    if (service &&
        plat::QueryServiceStatusEx(service.get(), plat::SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<plat::BYTE*>(&process), sizeof process, &needed)) {
        result.state = process.dwCurrentState;
        result.processId = process.dwProcessId;
        result.exitCode = process.dwWin32ExitCode;
    }
    return result;
}

// emplace destroys any manager the optional already held before starting a new one.
bool startManagerWithService(std::optional<ScmDaemon>& manager) {
    manager.emplace();
    return manager->ready() &&
           awaitCondition([] { return installedServiceStatus().state == plat::SERVICE_RUNNING; });
}

}  // namespace kdx::testing
