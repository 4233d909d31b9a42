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

TEST(DeviceInterfacePath, DerivesTheDevicePresentEventName) {
    struct Case {
        const char16_t* path;
        const char16_t* name;  // null: no event
    };
    const Case cases[] = {
        {kPath, u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON"},
        {u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B_0_2_ON"},
        {u"\\\\?\\USB#Vid_E9d2&Pid_04E1#Ab&c#{6BDD1FC6-810f-11D0-bec7-08002BE2092F}",
         u"Global\\ZRN_VID_E9D2_PID_04E1#AB_C_ON"},
        {u"\\\\?\\usb#pid_04e1#5&1a2b&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},  // no VID_
        {u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&2", nullptr},  // no class suffix
    };
    for (const Case& c : cases) {
        const auto name = plat::devicePresentEventName(c.path);
        if (!c.name) {
            EXPECT_FALSE(name.has_value());
            continue;
        }
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.name);
    }
}

TEST(DeviceInterfacePath, DerivesTheInstanceIdAndTheLettersAndDigits) {
    EXPECT_EQ(plat::deviceInstanceId(kPath), u"5&1a2b3c&0&2");
    EXPECT_EQ(plat::deviceInstanceId(u"\\\\?\\usb#vid_e9d2&PID_04E1#5&1#{x}"),
              u"");  // "pid_" is case-sensitive
    EXPECT_EQ(plat::lettersAndDigits(kPath), u"usbvide9d2pid04e151a2b3c026bdd1fc6810f11d0bec708002be2092f");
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
