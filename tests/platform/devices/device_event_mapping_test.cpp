// The udev and logind sources' mappings fed recorded events and messages: no device and no bus needed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <optional>
#include <string>
#include <vector>
#include "platform/base/debug_output.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/logind_events.h"
#include "platform/devices/logind_monitor.h"
#include "platform/devices/udev_scanner_events.h"
#include "tests/testing/hooked_lines.h"

namespace {

using namespace plat;

// Interface path of the test product with the given instance; the udev mapping names a device by
// bus and port with '-' replaced by '&', so "1-1.4" becomes instance "1&1.4".
std::u16string scanner(const std::u16string& instance) {
    return makeDeviceInterfacePath({0xE9D2, 0x04E1, instance});
}

using DebugLines = kdx::testing::HookedLines<&setDebugOutputHook>;

TEST(UdevScannerEvents, MapsRecordedEventsToArrivalsAndRemovalsOfTheMatch) {
    // Matches one vendor and product and is given one device already attached, so that device's
    // removal at "1-3" is reported without any earlier add.
    UdevScannerEvents events({0xE9D2, 0x04E1}, {{0xE9D2, 0x04E1, u"1&3"}});  // attached before the start
    struct Case {
        UdevEvent event;
        std::optional<DeviceChange> change;
        std::u16string log;  // empty: none
    };
    // The rows run in order on one events object, so later rows depend on earlier ones. Only an
    // add or remove of a usb_device of the matching product gives a change: 0x8000 for add, 0x8004
    // for remove. A repeated add or remove gives nothing, and a remove needs no product once the
    // device is known. A bind, an interface, another product or a root hub passes silently. A
    // sysname without a numeric bus and port, or an add without a product, is logged and ignored.
    const Case kCases[] = {
        {{"add", "usb_device", "1-1.4", "e9d2/4e1/100"}, DeviceChange{0x8000, scanner(u"1&1.4")}, {}},
        {{"bind", "usb_device", "1-1.4", "e9d2/4e1/100"}, std::nullopt, {}},
        {{"add", "usb_device", "1-1.4", "e9d2/4e1/100"}, std::nullopt, {}},  // announced already
        {{"add", "usb_interface", "1-1.4:1.0", "e9d2/4e1/100"}, std::nullopt, {}},
        {{"add", "usb_device", "2-1", "46d/c52b/1200"}, std::nullopt, {}},  // another product
        {{"add", "usb_device", "usb2", "1d6b/2/601"}, std::nullopt, {}},    // a root hub
        {{"remove", "usb_device", "2-1", "46d/c52b/1200"}, std::nullopt, {}},
        {{"remove", "usb_device", "1-3", "e9d2/4e1/100"}, DeviceChange{0x8004, scanner(u"1&3")}, {}},
        {{"remove", "usb_device", "1-1.4", ""}, DeviceChange{0x8004, scanner(u"1&1.4")}, {}},
        {{"remove", "usb_device", "1-1.4", ""}, std::nullopt, {}},  // gone already
        {{"add", "usb_device", "3-2", ""},
         std::nullopt,
         u"kdx: device events: ignored a udev add of '3-2' without its bus, port or product"},
        {{"remove", "usb_device", "", "e9d2/4e1/100"},
         std::nullopt,
         u"kdx: device events: ignored a udev remove of '' without its bus, port or product"},
        {{"add", "usb_device", "3-2.x", "e9d2/4e1/100"},
         std::nullopt,
         u"kdx: device events: ignored a udev add of '3-2.x' without its bus, port or product"},
        {{"add", "usb_device", "3-2", "e9d2/4e1/100"}, DeviceChange{0x8000, scanner(u"3&2")}, {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.event.action << " " << c.event.devtype << " " << c.event.sysname
                                        << " " << c.event.product);
        // A fresh capture for each case, so its expected log holds only the lines written for its
        // own event.
        DebugLines debug;
        EXPECT_EQ(events.onEvent(c.event), c.change);
        EXPECT_EQ(debug.lines,
                  c.log.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.log});
    }
}

TEST(LogindEvents, MapsRecordedMessagesToPowerAndConsoleSessionEvents) {
    using Kind = LogindMessage::Kind;
    // Session "3" with the number 1000 is active at the start, so the first session change also
    // reports leaving it.
    LogindEvents events({Kind::ActiveSession, false, "3", 1000});  // active when the monitor started
    struct Case {
        LogindMessage message;
        std::vector<ServiceEvent> produced;
    };
    // The rows run in order on one object. A change of active session yields an event for the
    // session left (second field 2), then one for the session entered (1). A repeated message
    // yields nothing, and an empty id only leaves. Numeric ids become their number ("07" gives 7),
    // while other ids are numbered from 0x10000 in order of first sight and keep that number, as
    // "c1" does when it returns. Going to sleep yields one event and waking yields two.
    const Case kCases[] = {
        {{Kind::PrepareForSleep, true, {}, 0}, {{13, 4, 0, 0}}},
        {{Kind::PrepareForSleep, false, {}, 0}, {{13, 18, 0, 0}, {13, 7, 0, 0}}},
        {{Kind::ActiveSession, false, "5", 1001}, {{14, 2, 3, 1000}, {14, 1, 5, 1001}}},
        {{Kind::ActiveSession, false, "5", 1001}, {}},
        {{Kind::ActiveSession, false, "", 0}, {{14, 2, 5, 1001}}},
        {{Kind::ActiveSession, false, "", 0}, {}},
        {{Kind::ActiveSession, false, "c1", 120}, {{14, 1, 0x10000, 120}}},
        {{Kind::ActiveSession, false, "c2", 121}, {{14, 2, 0x10000, 120}, {14, 1, 0x10001, 121}}},
        {{Kind::ActiveSession, false, "c1", 120}, {{14, 2, 0x10001, 121}, {14, 1, 0x10000, 120}}},
        {{Kind::ActiveSession, false, "07", 1002}, {{14, 2, 0x10000, 120}, {14, 1, 7, 1002}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "sleeping " << c.message.sleeping << " session '" << c.message.sessionId << "'");
        EXPECT_EQ(events.onMessage(c.message), c.produced);
    }
}

// With the system bus pointed at a path that does not exist, constructing and destroying the
// monitor logs one line with errno 2 and delivers no event.
TEST(LogindMonitor, WithoutASystemBusLogsOnceAndDeliversNothing) {
    const char* previous = ::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied before setenv, since the string getenv returned may not stay valid once the
    // environment changes.
    const std::string saved = previous ? previous : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kdx-no-bus", 1);
    DebugLines debug;
    std::vector<ServiceEvent> delivered;
    {
        LogindMonitor monitor([&](const ServiceEvent& event) { delivered.push_back(event); });
    }
    EXPECT_EQ(debug.lines,
              (std::vector<std::u16string>{u"kdx: device events: logind is not watched (errno 2)"}));
    EXPECT_TRUE(delivered.empty());
    // Restores the variable, or removes it if it was unset, so later tests see the bus address
    // they started with.
    if (previous)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
