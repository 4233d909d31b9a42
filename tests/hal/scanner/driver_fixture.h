#pragma once
// The driver library installed in a fresh prefix against an in-process simulated scanner, found along
// the search path by its file name as the service finds it.
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "platform/files/environment.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/handle.h"
#include "sim/in_process_scanner.h"
#include "sim/kdx_command_set.h"
#include "support/device_path_names.h"
#include "tests/testing/temp_prefix.h"
#include "tools/kdx-install/install_command.h"

namespace kdx::testing {

class DriverFixture : public ::testing::Test {
  protected:
    DriverFixture() {
        const std::filesystem::path driver = KDXJ_PATH;
        const auto id = plat::parseDeviceInterfacePath(sim_.path());
        std::ostringstream out, err;
        const std::vector<std::string> args{"--instance", plat::toUtf8(id->instance), "--from",
                                            driver.parent_path().string()};
        EXPECT_EQ(runKdxInstall(args, out, err), 0) << err.str();
        // The service says the device is there; the driver refuses an open without it.
        present_.reset(plat::CreateEventW(nullptr, TRUE, TRUE, devicePresentEventName(sim_.path())->c_str()));
        char16_t path[4096] = {};
        plat::GetEnvironmentVariableW(u"Path", path, 4096);
        savedPath_ = path;
        plat::SetEnvironmentVariableW(u"Path", u"C:\\Program Files\\Brantomel\\KDX");
    }
    ~DriverFixture() override { plat::SetEnvironmentVariableW(u"Path", savedPath_.c_str()); }

    TempPrefix prefix_;
    std::shared_ptr<sim::KdxCommandSet> answers_ = std::make_shared<sim::KdxCommandSet>();
    sim::InProcessScanner sim_{sim::Identity{}, answers_};
    plat::UniqueHandle present_;
    std::u16string savedPath_;
};

}  // namespace kdx::testing
