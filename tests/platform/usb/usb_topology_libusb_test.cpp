// The sysfs tree with libusb's descriptor requests, against the simulated scanner on an emulated usbfs
// behind a hub: the device as sysfs describes it, and its serial string as the device answers it.
#include <gtest/gtest.h>

#include <fstream>
#include "platform/base/utf.h"
#include "platform/usb/usb_topology.h"
#include "sim/scanner_usb.h"
#include "sim/sim_scanner.h"
#include "tests/platform/usb/usb_topology_probe.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/usbfs_bridge.h"

namespace {

using kdx::testing::UsbfsBridge;

TEST(SysfsUsbTopologyOverUsbfs, AnswersTheScannerBehindAHubWithItsOwnDescriptors) {
    const std::string missing = UsbfsBridge::prepare();
    if (!missing.empty()) GTEST_SKIP() << "usbfs emulation skipped: " << missing;
    kdx::testing::TempPrefix prefix;
    sim::Identity identity;
    identity.serial = u"USBFS123";
    UsbfsBridge bridge(std::make_shared<sim::SimScanner>(identity), {1, {3, 2}});
    // The test bed's hub record has no hub attributes of its own: add what the kernel shows for a hub.
    const std::filesystem::path hubFolder = bridge.root() / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    std::ofstream(hubFolder / "maxchild") << "4\n";
    std::ofstream(hubFolder / "bDeviceClass") << "09\n";
    kdx::testing::storeDeviceKey(u"0002", bridge.path());

    const std::shared_ptr<plat::UsbTopology> tree = plat::makeSysfsUsbTopology();
    const auto hub = tree->openHub(u"\\\\.\\1-3");
    ASSERT_TRUE(hub);
    const auto scanner = kdx::testing::connectionOf(*hub, 2);
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->idVendor(), sim::kVendorId);
    EXPECT_EQ(scanner->idProduct(), sim::kProductId);
    EXPECT_EQ(scanner->iSerialNumber(), sim::kSerialStringIndex);
    EXPECT_EQ(scanner->speed(), plat::UsbSpeed::High);
    EXPECT_EQ(hub->getNodeConnectionDriverKeyName(2), u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0002");
    plat::UsbDescriptorRequest request;
    request.setConnectionIndex(2);
    request.setGetDescriptor(0x0303, sim::kLanguageEnglishUs, 255);
    ASSERT_EQ(hub->getDescriptorFromNodeConnection(request), 12u + 18u);
    EXPECT_EQ(plat::toUtf8(std::u16string(reinterpret_cast<const char16_t*>(request.data().data() + 2), 8)),
              "USBFS123");
}

}  // namespace
