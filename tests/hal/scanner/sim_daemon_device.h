#pragma once
// The simulated scanner served by kdx-simd as another process of the test's prefix (made before this),
// installed by the installer as instance "sim&1" with the locale en_US, present for the driver, and the
// model folder as the search path, so that a scanner object finds KDXJ.dll as the service does.
#include <filesystem>
#include <string>
#include "platform/devices/device_interface_path.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "support/device_path_names.h"
#include "support/model_usb_ids.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace kdx::testing {

inline constexpr char16_t kModelFolder[] = u"C:\\Program Files\\Brantomel\\KDX";

class SimDaemonDevice final {
  public:
    SimDaemonDevice() {
        if (!daemon_.ready()) {
            failure_ = "kdx-simd: " + daemon_.errors();
            return;
        }
        const std::filesystem::path driver = KDXJ_PATH;
        const ToolRun install = runTool(runKdxInstall, {"--instance", "sim&1", "--from",
                                                        driver.parent_path().string(), "--locale", "en_US"});
        if (install.code != 0) {
            failure_ = "kdx-install: " + install.err;
            return;
        }
        path_ = plat::makeDeviceInterfacePath({kKdxVendorId, kKdxProductId, u"sim&1"});
        present_.reset(plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(path_)->c_str()));
        char16_t search[4096] = {};
        plat::GetEnvironmentVariableW(u"Path", search, 4096);
        savedPath_ = search;
        plat::SetEnvironmentVariableW(u"Path", kModelFolder);
    }
    SimDaemonDevice(const SimDaemonDevice&) = delete;
    SimDaemonDevice& operator=(const SimDaemonDevice&) = delete;
    ~SimDaemonDevice() {
        if (!path_.empty()) plat::SetEnvironmentVariableW(u"Path", savedPath_.c_str());
    }

    // Empty once the device is ready, else what failed.
    const std::string& failure() const { return failure_; }
    SimDaemon& daemon() { return daemon_; }
    // The device's interface path.
    const std::u16string& path() const { return path_; }

  private:
    SimDaemon daemon_;
    std::string failure_;
    std::u16string path_;
    plat::UniqueHandle present_;
    std::u16string savedPath_;
};

}  // namespace kdx::testing
