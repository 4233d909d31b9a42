// The lookup over the prefix's simulated USB tree: kdx-simd daemons on their ports, device keys from
// kdx-install, the process's own topology.

#include <gtest/gtest.h>

#include "hal/service/usb_serial_number.h"
#include "platform/base/utf.h"
#include "platform/devices/device_interface_path.h"
#include "sim/scanner_usb.h"
#include "tests/platform/usb/usb_topology_probe.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using kdx::testing::SimDaemon;

const std::filesystem::path kDriver = KDXJ_PATH;

void install(const std::string& key, const std::string& instance) {
    const kdx::testing::ToolRun run = kdx::testing::runTool(
        runKdxInstall, {"--key", key, "--instance", instance, "--from", kDriver.parent_path().string()});
    ASSERT_EQ(run.code, 0) << run.err;
}

std::string serialOf(const std::u16string& driverKey) {
    return plat::toUtf8(GetUsbSerialNumber(sim::kVendorId, sim::kProductId, driverKey));
}

TEST(GetUsbSerialNumberSimulated, AnswersEachScannerItsOwnSerial) {
    kdx::testing::TempPrefix prefix;
    install("0001", "root&1");
    install("0002", "hubbed&1");
    install("0003", "plain&1");
    // A device key for the device of another product too, so that only its ids can pass it over.
    kdx::testing::storeDeviceKey(u"0004",
                                 plat::makeDeviceInterfacePath({sim::kVendorId, 0x04E2, u"other&1"}));
    SimDaemon onRoot({}, {"--instance", "root&1", "--serial", "ROOTSER1", "--port", "1-1"});
    SimDaemon behindHub({}, {"--instance", "hubbed&1", "--serial", "HUBSER22", "--port", "1-3.2"});
    SimDaemon noSerial({}, {"--instance", "plain&1", "--serial", "none", "--port", "1-3.4"});
    SimDaemon otherProduct(
        {}, {"--instance", "other&1", "--product", "04e2", "--serial", "OTHER", "--port", "1-3.1"});
    for (const SimDaemon* daemon : {&onRoot, &behindHub, &noSerial, &otherProduct})
        ASSERT_TRUE(daemon->ready()) << daemon->errors();

    EXPECT_EQ(serialOf(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001"), "ROOTSER1");
    // Behind the simulated hub on 1-3, after the device of another product on its first port.
    EXPECT_EQ(serialOf(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0002"), "HUBSER22");
    EXPECT_EQ(serialOf(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0003"), "");
    EXPECT_EQ(serialOf(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0004"), "");  // not "OTHER": not the model
}

}  // namespace
