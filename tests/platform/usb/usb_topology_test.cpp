/*
 * Checks the text forms of USB positions: port chains such as 2-3.4 and root hub names such as
 * usb3 must parse strictly and print back exactly as they read. Device names are taken apart by
 * their fixed prefixes. A combined topology must number the controllers of its back ends in turn
 * and open a hub in the back end that knows it.
 */
#include "platform/usb/usb_topology.h"

#include <gtest/gtest.h>

#include "platform/usb/usb_port_chain.h"
#include "platform/usb/usb_topology_fake.h"

namespace {

using plat::UsbPortChain;

// A chain is a bus and at most six ports, each from 1 through 255, written without leading zeros,
// signs or empty parts.
TEST(UsbPortChain, ParsesOnlyWellFormedChainsWithinTheTierLimit) {
    const struct {
        const char* text;
        std::optional<UsbPortChain> chain;
    } cases[] = {
        {"1-1", UsbPortChain{1, {1}}},
        {"2-3.4", UsbPortChain{2, {3, 4}}},
        {"255-255.1.1.1.1.1", UsbPortChain{255, {255, 1, 1, 1, 1, 1}}},
        {"1-1.1.1.1.1.1.1", std::nullopt},  // a seventh port: beyond five external hubs
        {"1-0", std::nullopt},
        {"0-1", std::nullopt},
        {"1-256", std::nullopt},
        {"1-01", std::nullopt},
        {"1-", std::nullopt},
        {"-1", std::nullopt},
        {"1-2.", std::nullopt},
        {"1-2..3", std::nullopt},
        {"1", std::nullopt},
        {"1-2-3", std::nullopt},
        {"a-1", std::nullopt},
        {"1-+2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::parseUsbPortChain(c.text), c.chain);
        // Each chain that parses must print back to exactly its text, so parsing and printing stay
        // inverse.
        if (c.chain) {
            EXPECT_EQ(plat::usbPortChainText(*c.chain), c.text);
        }
    }
    // A root hub is usb plus its bus with no ports: lowercase only, no leading zero and no chain
    // after it.
    EXPECT_EQ(plat::parseUsbNodeName("usb3"), (UsbPortChain{3, {}}));
    EXPECT_EQ(plat::usbNodeName({3, {}}), "usb3");
    EXPECT_EQ(plat::parseUsbNodeName("3-1.2"), (UsbPortChain{3, {1, 2}}));
    for (const char* bad : {"usb", "usb0", "usb03", "usb1-1", "USB1"})
        EXPECT_EQ(plat::parseUsbNodeName(bad), std::nullopt) << bad;
}

TEST(UsbTopologyNames, TakesDeviceNamesApart) {
    // The number after the HCD prefix is read in full; any other character, case or a trailing
    // space fails.
    EXPECT_EQ(plat::detail::hostControllerNumber(u"\\\\.\\HCD0"), 0u);
    EXPECT_EQ(plat::detail::hostControllerNumber(u"\\\\.\\HCD12"), 12u);
    for (const char16_t* bad : {u"\\\\.\\HCD", u"\\\\.\\HCDx", u"HCD1", u"\\\\.\\hcd1", u"\\\\.\\HCD1 "})
        EXPECT_EQ(plat::detail::hostControllerNumber(bad), std::nullopt);
    // The hub name is what follows the prefix; nothing after it, or no prefix at all, gives
    // nullopt.
    EXPECT_EQ(plat::detail::hubNameOf(u"\\\\.\\usb1"), u"usb1");
    EXPECT_EQ(plat::detail::hubNameOf(u"\\\\.\\"), std::nullopt);
    EXPECT_EQ(plat::detail::hubNameOf(u"usb1"), std::nullopt);
}

// Two back ends one after another: the controllers of the first, then those of the second; hub names
// open in the back end that knows them.
TEST(CombinedUsbTopology, NumbersControllersInTurnAndOpensHubsWhereTheyAre) {
    // The first back end has two controllers, and the second of them fails to open yet still
    // counts toward the total.
    auto first = std::make_shared<plat::FakeUsbTopology>(
        std::vector<plat::FakeUsbController>{{true, u"A"}, {false, {}}},
        std::map<std::u16string, plat::FakeUsbHub>{{u"A", {}}});
    auto second =
        std::make_shared<plat::FakeUsbTopology>(std::vector<plat::FakeUsbController>{{true, u"B"}},
                                                std::map<std::u16string, plat::FakeUsbHub>{{u"B", {}}});
    const std::shared_ptr<plat::UsbTopology> combined = plat::makeCombinedUsbTopology({first, second});
    EXPECT_EQ(combined->hostControllerCount(), 3u);
    // Tells a controller that did not open apart from one whose root hub name is missing.
    auto rootOf = [&](const char16_t* name) -> std::optional<std::u16string> {
        const auto controller = combined->openHostController(name);
        if (!controller) return std::u16string(u"(no controller)");
        return controller->getRootHubName();
    };
    EXPECT_EQ(rootOf(u"\\\\.\\HCD0"), u"A");
    EXPECT_EQ(rootOf(u"\\\\.\\HCD1"), u"(no controller)");
    // Combined HCD2 is the second back end's first controller.
    EXPECT_EQ(rootOf(u"\\\\.\\HCD2"), u"B");
    // Past the three controllers nothing opens, in either back end.
    EXPECT_EQ(rootOf(u"\\\\.\\HCD3"), u"(no controller)");
    EXPECT_TRUE(combined->openHub(u"\\\\.\\B"));
    EXPECT_FALSE(combined->openHub(u"\\\\.\\C"));
    // The second back end sees its own numbering, HCD0 for the combined HCD2, and is asked for
    // both hub names though only B is its own; HCD3 never reaches it.
    EXPECT_EQ(second->opened(), (std::vector<std::u16string>{u"\\\\.\\HCD0", u"\\\\.\\B", u"\\\\.\\C"}));
}

}  // namespace
