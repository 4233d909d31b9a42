// The machine's USB tree read from sysfs: a folder laid out as sysfs lays it out, and the machine's own
// buses where it has any.

#include <gtest/gtest.h>

#include <fstream>
#include "platform/base/utf.h"
#include "platform/usb/usb_port_chain.h"
#include "platform/usb/usb_topology.h"
#include "tests/platform/usb/usb_topology_probe.h"
#include "tests/testing/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using kdx::testing::connectionOf;
using plat::BYTE;

// Creates the parent folders first, so one call can write an attribute at any depth; binary mode
// writes the text byte for byte.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A device folder with the attributes the tree reads; the descriptors file starts with the device
// descriptor, as the kernel's does.
void device(const fs::path& devices, const std::string& name, BYTE deviceClass, int maxchild,
            plat::WORD vendor, plat::WORD product, const char* speed, BYTE serialIndex) {
    const fs::path dir = devices / name;
    // Eight characters hold the longest text written here: four hex digits, a newline and the
    // terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x\n", vendor);
    write(dir / "idVendor", hex);
    std::snprintf(hex, sizeof hex, "%04x\n", product);
    write(dir / "idProduct", hex);
    std::snprintf(hex, sizeof hex, "%02x\n", deviceClass);
    write(dir / "bDeviceClass", hex);
    // The tree takes maxchild as the port count, and a device with 0 is not opened as a hub.
    write(dir / "maxchild", std::to_string(maxchild) + "\n");
    write(dir / "speed", std::string(speed) + "\n");
    // Every device gets the same devnum.
    write(dir / "devnum", "7\n");
    // Class, vendor, product and serial index come from the arguments, the two-byte ids low byte
    // first; every other byte is the same for all devices.
    const BYTE descriptor[18] = {18,
                                 1,
                                 0x00,
                                 0x02,
                                 deviceClass,
                                 0,
                                 0,
                                 64,
                                 static_cast<BYTE>(vendor),
                                 static_cast<BYTE>(vendor >> 8),
                                 static_cast<BYTE>(product),
                                 static_cast<BYTE>(product >> 8),
                                 0,
                                 1,
                                 1,
                                 2,
                                 serialIndex,
                                 1};
    // The four trailing bytes are given with an explicit length because they contain a zero byte,
    // which would end a plain C string early.
    write(dir / "descriptors", std::string(reinterpret_cast<const char*>(descriptor), sizeof descriptor) +
                                   std::string("\x09\x02\x20\x00", 4));
}

TEST(SysfsUsbTopology, ReadsTheTreeFromTheDeviceFolders) {
    kdx::testing::TempPrefix prefix;
    // Buses no machine numbers this high, so libusb finds none of these devices.
    const fs::path devices = prefix.root() / "sys-usb";
    // The folders are written out of bus order, usb203 first, so the checks below show controllers
    // numbered by bus: HCD0 is usb201 and HCD1 is usb203.
    device(devices, "usb203", 9, 2, 0x1d6b, 0x0003, "5000", 0);
    device(devices, "usb201", 9, 3, 0x1d6b, 0x0002, "480", 0);
    device(devices, "201-1", 9, 4, 0x05e3, 0x0610, "480", 0);
    device(devices, "201-1.2", 0, 0, 0xE9D2, 0x04E1, "12", 3);
    device(devices, "201-3", 0, 0, 0x046d, 0xc077, "1.5", 0);
    // A name with a colon does not parse as a port chain, so the tree has to skip this folder.
    fs::create_directories(devices / "201-1.2:1.0");  // an interface, not a device
    // The symbolic name carries the bus and chain as 201&1.2, which is how port 2 of hub 201-1
    // gets key 0005 as its driver key below; no key names 201-3.
    kdx::testing::storeDeviceKey(
        u"0005", u"\\\\?\\usb#vid_e9d2&pid_04e1#201&1.2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}");
    const std::shared_ptr<plat::UsbTopology> tree = plat::makeSysfsUsbTopology(devices);

    ASSERT_EQ(tree->hostControllerCount(), 2u);
    EXPECT_EQ(tree->openHostController(u"\\\\.\\HCD0")->getRootHubName(), u"usb201");
    EXPECT_EQ(tree->openHostController(u"\\\\.\\HCD1")->getRootHubName(), u"usb203");
    // An index past the two controllers opens nothing.
    EXPECT_FALSE(tree->openHostController(u"\\\\.\\HCD2"));

    const auto root = tree->openHub(u"\\\\.\\usb201");
    ASSERT_TRUE(root);
    plat::UsbNodeInformation node;
    ASSERT_TRUE(root->getNodeInformation(node));
    // Byte 6 of the node information is the port count, 3 from usb201's maxchild.
    EXPECT_EQ(node.bytes[6], 3);
    const auto hubPort = connectionOf(*root, 1);
    ASSERT_TRUE(hubPort);
    EXPECT_TRUE(hubPort->deviceIsHub());
    EXPECT_EQ(root->getNodeConnectionName(1), u"201-1");
    // No folder 201-2 exists, so port 2 reads as empty.
    EXPECT_EQ(connectionOf(*root, 2)->connectionStatus(), plat::kNoDeviceConnected);
    // Only a port with a hub on it has a connection name, and 201-3 has maxchild 0.
    EXPECT_EQ(root->getNodeConnectionName(3), std::nullopt);  // a device, not a hub
    // A speed file of "1.5" maps to Low; "12" below maps to Full.
    EXPECT_EQ(connectionOf(*root, 3)->speed(), plat::UsbSpeed::Low);
    plat::UsbNodeConnectionInformation old;
    old.setConnectionIndex(3);
    // The older connection structure reports the same low speed as a flag.
    ASSERT_TRUE(root->getNodeConnectionInformation(old));
    EXPECT_TRUE(old.lowSpeed());
    // A port whose device has no stored key gives an empty string, not nullopt.
    EXPECT_EQ(root->getNodeConnectionDriverKeyName(3), u"");  // no device key names it

    const auto hub = tree->openHub(u"\\\\.\\201-1");
    ASSERT_TRUE(hub);
    const auto scanner = connectionOf(*hub, 2);
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->connectionStatus(), plat::kDeviceConnected);
    EXPECT_FALSE(scanner->deviceIsHub());
    EXPECT_EQ(scanner->idVendor(), 0xE9D2);
    EXPECT_EQ(scanner->idProduct(), 0x04E1);
    EXPECT_EQ(scanner->iSerialNumber(), 3);
    EXPECT_EQ(scanner->speed(), plat::UsbSpeed::Full);
    EXPECT_EQ(hub->getNodeConnectionDriverKeyName(2), u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0005");
    plat::UsbDescriptorRequest request;
    request.setConnectionIndex(2);
    request.setGetDescriptor(0x0300, 0, 255);
    // The descriptor has to come from the device itself through libusb, and bus 201 exists on no
    // machine, so the request fails.
    EXPECT_EQ(hub->getDescriptorFromNodeConnection(request), std::nullopt);  // no such device to open

    EXPECT_FALSE(tree->openHub(u"\\\\.\\201-1.2"));  // no ports: not a hub
    // 201-9 has no folder, and usb0201 carries a leading zero that the node name parser refuses.
    EXPECT_FALSE(tree->openHub(u"\\\\.\\201-9"));
    EXPECT_FALSE(tree->openHub(u"\\\\.\\usb0201"));
}

TEST(SysfsUsbTopology, ListsTheMachinesBuses) {
    const fs::path devices = "/sys/bus/usb/devices";
    std::vector<std::string> rootHubs;
    std::error_code ec;
    // The error_code overload yields no entries instead of throwing where the folder is absent.
    for (const auto& entry : fs::directory_iterator(devices, ec)) {
        const std::string name = entry.path().filename().native();
        const auto where = plat::parseUsbNodeName(name);
        // Only names that parse with no ports, the usbN root hubs, count; port chains and
        // interface folders are left out.
        if (where && where->ports.empty()) rootHubs.push_back(name);
    }
    if (rootHubs.empty()) GTEST_SKIP() << "no USB bus is visible on this machine";
    // Sorted by the parsed bus number, not as text, so usb10 follows usb2, matching the order the
    // tree numbers its controllers.
    std::sort(rootHubs.begin(), rootHubs.end(), [](const std::string& a, const std::string& b) {
        return plat::parseUsbNodeName(a)->bus < plat::parseUsbNodeName(b)->bus;
    });
    // With no argument the tree is expected to read the same machine folder listed above.
    const std::shared_ptr<plat::UsbTopology> tree = plat::makeSysfsUsbTopology();
    ASSERT_EQ(tree->hostControllerCount(), rootHubs.size());
    for (unsigned n = 0; n < rootHubs.size(); ++n) {
        SCOPED_TRACE(rootHubs[n]);
        // Controller n must be the n-th root hub in bus order.
        const auto controller = tree->openHostController(u"\\\\.\\HCD" + plat::toUtf16(std::to_string(n)));
        ASSERT_TRUE(controller);
        const std::optional<std::u16string> name = controller->getRootHubName();
        ASSERT_EQ(name, plat::toUtf16(rootHubs[n]));
        const auto hub = tree->openHub(u"\\\\.\\" + *name);
        ASSERT_TRUE(hub);
        plat::UsbNodeInformation node;
        ASSERT_TRUE(hub->getNodeInformation(node));
        // Every port from 1 through the count must answer, whether or not a device is on it.
        for (plat::ULONG port = 1; port <= node.bytes[6]; ++port)
            EXPECT_TRUE(connectionOf(*hub, port)) << "port " << port;
    }
}

}  // namespace
