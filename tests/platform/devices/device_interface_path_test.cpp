#include "platform/devices/device_interface_path.h"

#include <gtest/gtest.h>
#include "platform/devices/device_enumerator.h"

namespace {

constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

TEST(DeviceInterfacePath, BuildsAndParsesThePlatformForm) {
    const plat::UsbInterfaceId id{0xE9D2, 0x04E1, u"5&1a2b3c&0&2"};
    EXPECT_EQ(plat::makeDeviceInterfacePath(id), kPath);
    EXPECT_EQ(plat::parseDeviceInterfacePath(kPath), id);
    EXPECT_EQ(plat::parseDeviceInterfacePath(
                  u"\\\\?\\USB#VID_E9D2&PID_04E1#5&1a2b3c&0&2#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"),
              id);  // ids and class in either case; the instance keeps its own
}

TEST(DeviceInterfacePath, RefusesAmbiguousOrForeignText) {
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u"a#b"}), u"");
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u"a\\b"}), u"");
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u""}), u"");
    for (const char16_t* text : {
             u"",
             u"\\\\?\\usb#vid_e9d2&pid_04e1#inst",                                        // no class
             u"\\\\?\\usb#vid_e9d2&pid_04e1#a#b#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",  // '#' in it
             u"\\\\?\\usb#vid_e9dz&pid_04e1#a#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",    // bad hex
             u"\\\\?\\usb#vid_e9d2&pid_04e1##{6bdd1fc6-810f-11d0-bec7-08002be2092f}",     // no instance
             u"\\\\?\\hid#vid_e9d2&pid_04e1#a#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",    // not usb
             u"\\\\?\\usb#vid_e9d2&pid_04e1#a#{6bdd1fc6-810f-11d0-bec7-08002be2092e}",    // other class
         }) {
        EXPECT_FALSE(plat::parseDeviceInterfacePath(text).has_value());
    }
}

TEST(DeviceEnumerator, ListsWhatTheInstalledBackEndSees) {
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, {}).empty());
    auto fake = std::make_shared<plat::FakeDeviceEnumerator>(std::vector<std::u16string>{kPath});
    auto previous = plat::setDeviceEnumerator(fake);
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, {}),
              std::vector<std::u16string>{kPath});
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_NULL, {}).empty());
    plat::setDeviceEnumerator(previous);
}

}  // namespace
