// The simulated USB tree: the ports kdx-simd daemons of the prefix hold, walked through the topology.

#include <gtest/gtest.h>

#include "platform/base/utf.h"
#include "platform/usb/simulated_usb_ports.h"
#include "platform/usb/usb_topology.h"
#include "sim/scanner_usb.h"
#include "tests/platform/usb/usb_topology_probe.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::connectionOf;
using kdx::testing::SimDaemon;
using kdx::testing::TempPrefix;
using plat::UsbPortChain;

// Two interface ids of the simulated scanner that differ only in instance; the device key 0007
// stored below names kB's interface path, so the hub reports that key only for the port instance b
// holds.
const plat::UsbInterfaceId kA{sim::kVendorId, sim::kProductId, u"a"};
const plat::UsbInterfaceId kB{sim::kVendorId, sim::kProductId, u"b"};

// Each held simulated port as its chain text and instance, such as "1-2.3 a", in the order
// heldSimulatedPorts gives them; the tests compare whole lists, so that order is part of what they
// check.
std::vector<std::string> heldPorts() {
    std::vector<std::string> held;
    for (const plat::SimulatedPortHolder& h : plat::heldSimulatedPorts())
        held.push_back(plat::usbPortChainText(h.where) + " " + plat::toUtf8(h.id.instance));
    return held;
}

// A claim blocks its own port, every port on its way (the hub port 1-2 for 1-2.3) and every port
// below it, while sibling ports and other buses stay free.
TEST(SimulatedUsbPorts, AClaimHoldsItsPortAndThePortsOnItsWay) {
    TempPrefix prefix;
    plat::SimulatedPortClaim hubbed, first;
    ASSERT_EQ(plat::claimSimulatedPort(UsbPortChain{1, {2, 3}}, kA, hubbed), 0);
    // With no port asked for, the claim takes the lowest free port of bus 1: 1-1, since 1-2
    // already lies on the way to 1-2.3.
    ASSERT_EQ(plat::claimSimulatedPort(std::nullopt, kB, first), 0);
    EXPECT_EQ(plat::usbPortChainText(first.where()), "1-1");
    const struct {
        UsbPortChain where;
        int expected;
    } cases[] = {
        {{1, {2, 3}}, EBUSY},                       // the same port
        {{1, {2}}, EBUSY},                          // the hub's port
        {{1, {2, 3, 1}}, EBUSY},                    // below a device
        {{1, {1}}, EBUSY},       {{1, {2, 4}}, 0},  // another port of the hub
        {{2, {2}}, 0},                              // another bus
    };
    // Each case's claim is a local, so a granted one (1-2.4, 2-2) is let go at the end of its
    // round; the list checked below shows neither. The case 1-1 is busy because the unplaced claim
    // above took it.
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::usbPortChainText(c.where));
        plat::SimulatedPortClaim claim;
        EXPECT_EQ(plat::claimSimulatedPort(c.where, {sim::kVendorId, sim::kProductId, u"c"}, claim),
                  c.expected);
    }
    plat::SimulatedPortClaim next;
    ASSERT_EQ(plat::claimSimulatedPort(std::nullopt, {sim::kVendorId, sim::kProductId, u"d"}, next), 0);
    EXPECT_EQ(plat::usbPortChainText(next.where()), "1-3");  // 1-1 is held, 1-2 is a hub
    EXPECT_EQ(heldPorts(), (std::vector<std::string>{"1-1 b", "1-2.3 a", "1-3 d"}));
    // Replacing the claim with an empty one gives its port back, and the port's entry under
    // devices/usb-ports goes with it.
    hubbed = plat::SimulatedPortClaim();
    EXPECT_EQ(heldPorts(), (std::vector<std::string>{"1-1 b", "1-3 d"}));
    EXPECT_FALSE(std::filesystem::exists(prefix.root() / "devices" / "usb-ports" / "1-2.3"));
}

// Daemons on 2-3, 1-2.3 and 2-1 span two buses; the hub at 1-2 appears only because b sits below
// it.
TEST(SimulatedUsbTopology, ShowsTheDaemonsOnTheirPortsWithHubsOnTheWay) {
    TempPrefix prefix;
    kdx::testing::storeDeviceKey(u"0007", plat::makeDeviceInterfacePath(kB));
    SimDaemon a({}, {"--instance", "a", "--port", "2-3"});
    SimDaemon b({}, {"--instance", "b", "--port", "1-2.3", "--serial", "SERB"});
    SimDaemon c({}, {"--instance", "c", "--port", "2-1", "--serial", "none"});
    ASSERT_TRUE(a.ready()) << a.errors();
    ASSERT_TRUE(b.ready()) << b.errors();
    ASSERT_TRUE(c.ready()) << c.errors();
    const std::shared_ptr<plat::UsbTopology> tree = plat::makeSimulatedUsbTopology();

    // Buses 1 and 2 give the controllers HCD0 and HCD1, so HCD2 opens nothing.
    ASSERT_EQ(tree->hostControllerCount(), 2u);
    const auto controller = tree->openHostController(u"\\\\.\\HCD0");
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->getRootHubName(), u"sim-usb1");
    EXPECT_FALSE(tree->openHostController(u"\\\\.\\HCD2"));
    const auto root = tree->openHub(u"\\\\.\\sim-usb1");
    ASSERT_TRUE(root);
    plat::UsbNodeInformation node;
    ASSERT_TRUE(root->getNodeInformation(node));
    EXPECT_EQ(node.bytes[6], 4);
    const auto empty = connectionOf(*root, 1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->connectionStatus(), plat::kNoDeviceConnected);
    const auto hubPort = connectionOf(*root, 2);
    ASSERT_TRUE(hubPort);
    EXPECT_TRUE(hubPort->deviceIsHub());
    ASSERT_EQ(root->getNodeConnectionName(2), u"sim-1-2");
    // Port 1 of the root hub is empty, so it has no connection name, while port 2 leads to the hub
    // sim-1-2.
    EXPECT_EQ(root->getNodeConnectionName(1), std::nullopt);

    const auto hub = tree->openHub(u"\\\\.\\sim-1-2");
    ASSERT_TRUE(hub);
    const auto device = connectionOf(*hub, 3);
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->deviceIsHub());
    EXPECT_EQ(device->idVendor(), sim::kVendorId);
    EXPECT_EQ(device->idProduct(), sim::kProductId);
    EXPECT_EQ(device->iSerialNumber(), sim::kSerialStringIndex);
    EXPECT_EQ(device->speed(), plat::UsbSpeed::High);
    EXPECT_EQ(hub->getNodeConnectionDriverKeyName(3), u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\0007");
    plat::UsbDescriptorRequest request;
    request.setConnectionIndex(3);
    request.setGetDescriptor(0x0303, sim::kLanguageEnglishUs, 255);
    // 12 bytes of request ahead of a 10-byte string descriptor: length, type 3, then "SERB" as
    // four UTF-16 units, 2 + 4 × 2 = 10.
    ASSERT_EQ(hub->getDescriptorFromNodeConnection(request), 12u + 10u);
    EXPECT_EQ(std::vector<plat::BYTE>(request.data().begin(), request.data().begin() + 10),
              (std::vector<plat::BYTE>{10, 3, 'S', 0, 'E', 0, 'R', 0, 'B', 0}));

    const auto other = tree->openHub(u"\\\\.\\sim-usb2");
    ASSERT_TRUE(other);
    // Port 3 of bus 2 holds instance a, but no stored device key names a's interface path, so the
    // driver key name is empty.
    EXPECT_EQ(other->getNodeConnectionDriverKeyName(3), u"");  // no device key names it
    const auto withoutSerial = connectionOf(*other, 1);
    ASSERT_TRUE(withoutSerial);
    EXPECT_EQ(withoutSerial->iSerialNumber(), 0);    // --serial none names no serial string
    EXPECT_FALSE(tree->openHub(u"\\\\.\\sim-2-3"));  // a device, not a hub
    EXPECT_FALSE(tree->openHub(u"\\\\.\\sim-usb3"));

    // Once b leaves 1-2.3, nothing lies below 1-2 any more, so that hub and bus 1 both vanish and
    // only bus 2's controller is left.
    ASSERT_EQ(b.command("unplug"), "ok");  // a device no longer served leaves its port
    EXPECT_FALSE(tree->openHub(u"\\\\.\\sim-1-2"));
    EXPECT_EQ(tree->hostControllerCount(), 1u);
}

// Unplaced daemons take bus 1's free ports one after another in the order they start: a gets 1-1,
// b gets 1-2.
TEST(SimulatedUsbTopology, DaemonsWithoutAPortTakeTheFreePortsOfBusOne) {
    TempPrefix prefix;
    SimDaemon a({}, {"--instance", "a"});
    SimDaemon b({}, {"--instance", "b"});
    ASSERT_TRUE(a.ready()) << a.errors();
    ASSERT_TRUE(b.ready()) << b.errors();
    EXPECT_EQ(heldPorts(), (std::vector<std::string>{"1-1 a", "1-2 b"}));
}

// The first three ports are malformed: port number 0, seven ports, no bus-port form. The last two
// clash with 1-2.1: the same port, and the hub port on its way. Every refusal exits with code 2.
TEST(SimulatedUsbTopology, KdxSimdRefusesAPortItCannotTake) {
    TempPrefix prefix;
    SimDaemon holder({}, {"--instance", "a", "--port", "1-2.1"});
    ASSERT_TRUE(holder.ready()) << holder.errors();
    const struct {
        const char* port;
        const char* message;
    } cases[] = {
        {"1-0", "kdx-simd: --port 1-0 is not <bus>-<port>[.<port>...] (numbers 1 to 255, at most 6 ports)\n"},
        {"1-1.1.1.1.1.1.1",
         "kdx-simd: --port 1-1.1.1.1.1.1.1 is not <bus>-<port>[.<port>...] (numbers 1 to 255, at most 6 "
         "ports)\n"},
        {"usb1",
         "kdx-simd: --port usb1 is not <bus>-<port>[.<port>...] (numbers 1 to 255, at most 6 ports)\n"},
        {"1-2.1", "kdx-simd: --port 1-2.1 is in use by another kdx-simd of this prefix\n"},
        {"1-2", "kdx-simd: --port 1-2 is in use by another kdx-simd of this prefix\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        SimDaemon refused({}, {"--instance", "b", "--port", c.port});
        EXPECT_FALSE(refused.ready());
        EXPECT_EQ(refused.exitCode(), 2);
        EXPECT_EQ(refused.errors(), c.message);
    }
    // A refused daemon leaves no claim behind; only the holder's port stays held.
    EXPECT_EQ(heldPorts(), (std::vector<std::string>{"1-2.1 a"}));
}

}  // namespace
