// The engine's search over devices as kdx-install installs them and the simulator serves them: the
// device key's values and the machine's listing agree with what the search expects.

#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include "platform/devices/device_interface_path.h"
#include "tests/qz4hal/engine_fixture.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

TEST(EngineInstalled, FindsTheSimulatedScannerThatKdxInstallInstalled) {
    kdx::testing::TempPrefix prefix;
    const std::string from = std::filesystem::path(KDXJ_PATH).parent_path().string();
    ASSERT_EQ(kdx::testing::runTool(runKdxInstall, {"--from", from, "--key", "0000", "--instance", "sim&1",
                                                    "--name", "Telqa Orvandel"})
                  .code,
              0);
    ASSERT_EQ(kdx::testing::runTool(runKdxInstall, {"--from", from, "--key", "0001", "--instance", "sim&2",
                                                    "--name", "Telqa Orvandel #2"})
                  .code,
              0);
    kdx::testing::TestEngine engine;
    LONG found = -1;
    {
        kdx::testing::SimDaemon running;  // serves sim&1
        ASSERT_TRUE(running.ready()) << running.errors();
        EXPECT_EQ(engine.FindDevice(&found), plat::S_OK);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(engine.DeviceInterfacePath(), plat::makeDeviceInterfacePath({0xE9D2, 0x04E1, u"sim&1"}));
        EXPECT_EQ(engine.DataSourcePath(), u"C:\\Windows\\twain_32\\KDX\\KDX.ds");
        engine.PutListInFriendlyName();
        EXPECT_EQ(plat::bstrView(engine.FriendlyNameString()), u"Telqa Orvandel:Telqa Orvandel #2");
    }
    // Unplugged: installed still, but not found.
    engine.m_bstrFriendlyName = plat::Bstr(u"Telqa Orvandel");
    EXPECT_EQ(engine.FindDevice(&found), plat::S_OK);
    EXPECT_EQ(found, 0);
}

}  // namespace
