/*
 * Checks the conversion between USB ids with an instance and the platform's device interface path,
 * and the looser readers that pick ids, an instance or a product id out of any text.
 * makeDeviceInterfacePath and the strict parseDeviceInterfacePath round-trip one form. The other
 * readers search for their markers anywhere, and each stops or refuses in its own way, which the
 * tables pin case by case. The last tests cover turning a USB interface name into its imaging path
 * and the enumerator hook that lists present interfaces.
 */
#include "platform/devices/device_interface_path.h"

#include <gtest/gtest.h>
#include "platform/base/utf.h"
#include "platform/devices/device_enumerator.h"

namespace {

// The reference spelling: lower-case "usb", each id as four lower-case hex digits, the instance,
// then the class GUID in braces.
constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

TEST(DeviceInterfacePath, BuildsAndParsesThePlatformForm) {
    const plat::UsbInterfaceId id{0xE9D2, 0x04E1, u"5&1a2b3c&0&2"};
    // Building gives exactly this spelling, and parsing it gives back the same ids and instance.
    EXPECT_EQ(plat::makeDeviceInterfacePath(id), kPath);
    EXPECT_EQ(plat::parseDeviceInterfacePath(kPath), id);
    EXPECT_EQ(plat::parseDeviceInterfacePath(
                  u"\\\\?\\USB#VID_E9D2&PID_04E1#5&1a2b3c&0&2#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"),
              id);  // ids and class in either case; the instance keeps its own
}

TEST(DeviceInterfacePath, RefusesAmbiguousOrForeignText) {
    // An instance holding '#' or '\\', or an empty instance, would make the path ambiguous, so
    // building returns an empty string instead.
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u"a#b"}), u"");
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u"a\\b"}), u"");
    EXPECT_EQ(plat::makeDeviceInterfacePath({1, 2, u""}), u"");
    // Each text is refused by the strict parser: nothing, no class, an extra '#', a non-hex digit,
    // an empty instance, a bus other than usb, or a GUID that differs in its last digit.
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

// The readings that look for their marks anywhere: each accepts text the strict parser refuses, and each
// has its own way of refusing.
TEST(DeviceInterfacePathText, TheIdsAndInstanceRunFromVidToTheClass) {
    struct Case {
        const char16_t* path;
        const char16_t* text;  // null: nothing
    };
    // The text starts at the first "vid_", in any case, and ends just before the first "#{...}"
    // class, also matched in any case. When that class comes before any "vid_", as in the fifth
    // case, nothing is returned. In the third case the class follows "vid_" directly, so the text
    // is just "vid_".
    const Case cases[] = {
        {kPath, u"vid_e9d2&pid_04e1#5&1a2b3c&0&2"},
        {u"\\\\?\\USB#Vid_E9d2&pid_1#A#{6BDD1FC6-810f-11D0-bec7-08002BE2092F}", u"Vid_E9d2&pid_1#A"},
        {u"x vid_#{6bdd1fc6-810f-11d0-bec7-08002be2092f}#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", u"vid_"},
        {u"vid_1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}tail", u"vid_1"},  // the class need not end it
        {u"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}vid_1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},
        {u"\\\\?\\usb#pid_04e1#5#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},  // no vid_
        {u"\\\\?\\usb#vid_e9d2&pid_04e1#5", nullptr},                                // no class
        {u"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        const auto text = plat::idsAndInstanceText(c.path);
        ASSERT_EQ(text.has_value(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(*text, c.text);
        }
    }
}

TEST(DeviceInterfacePathText, TheInstanceFollowsTheFirstHashAfterPid) {
    struct Case {
        const char16_t* path;
        const char16_t* instance;  // null: nothing
    };
    // Looks for "pid_" in lower case only, then the first '#' after it; the instance runs from
    // there to the next '#' or the end. So "x#y#pid_1#z#w" gives "z", and "pid_1##w" gives an
    // empty instance.
    const Case cases[] = {
        {kPath, u"5&1a2b3c&0&2"},
        {u"pid_1#a&b", u"a&b"},    // no class, no prefix
        {u"x#y#pid_1#z#w", u"z"},  // the '#'s before "pid_" do not count
        {u"pid_1##w", u""},        // an empty instance
        {u"\\\\?\\usb#vid_1&PID_2#a#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},  // "pid_" has case
        {u"\\\\?\\usb#vid_1&pid_2", nullptr},                                           // no '#' after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        const auto instance = plat::instanceAfterProductId(c.path);
        ASSERT_EQ(instance.has_value(), c.instance != nullptr);
        if (c.instance) {
            EXPECT_EQ(*instance, c.instance);
        }
    }
}

TEST(DeviceInterfacePathText, TheProductIdIsTheHexRightAfterTheFirstPid) {
    struct Case {
        const char16_t* path;
        std::optional<std::uint32_t> id;
    };
    // Reads hex digits of either case right after the first "pid_" and stops at the first
    // non-digit; no digit gives 0. Each digit shifts the value four bits, so in "pid_123456789"
    // the leading 1 is shifted out of 32 bits, leaving 0x23456789.
    const Case cases[] = {
        {kPath, 0x04E1},
        {u"pid_04E1x", 0x04E1},          // upper-case digits, anything after
        {u"pid_#1", 0},                  // no digit
        {u"pid_123456789", 0x23456789},  // past 32 bits the first digits fall off
        {u"pid_12 pid_34", 0x12},        // the first "pid_" only
        {u"PID_04E1", std::nullopt},     // "pid_" has case
        {u"\\\\?\\usb#vid_e9d2#no-product", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        EXPECT_EQ(plat::productIdAfterFirstPid(c.path), c.id);
    }
}

TEST(DeviceInterfacePathText, TheIdsAreReadFromSeventeenCharactersAtTheFirstVid) {
    struct Case {
        const char16_t* path;
        std::optional<plat::UsbIds> ids;
    };
    // Only the 17 characters from the first "vid_", matched in any case, are read: "vid_", four
    // digits, '&', "pid_" and four digits make 17. So a trailing "ff" is cut off, and eight vid
    // digits leave no room for any product digit. The digits must follow their markers directly,
    // and neither the bus nor the class is checked.
    const Case cases[] = {
        {kPath, plat::UsbIds{0xE9D2, 0x04E1}},
        {u"\\\\?\\USB#VID_E9D2&PID_04E1#A", plat::UsbIds{0xE9D2, 0x04E1}},  // either case
        {u"\\\\?\\hid#vid_1&pid_2", plat::UsbIds{1, 2}},                    // no form checked
        {u"vid_e9d2&pid_04e1ff", plat::UsbIds{0xE9D2, 0x04E1}},             // cut at 17 characters
        {u"vid_0000e9d2&pid_04e1", std::nullopt},                           // no product digit within 17
        {u"vid_e9d2&pid_", std::nullopt},
        {u"vid_&pid_04e1", std::nullopt},
        {u"vid_e9d2-pid_04e1", std::nullopt},
        {u"vid_ e9d2&pid_04e1", std::nullopt},  // no space, sign or "0x" before the digits
        {u"vid_+e9d2&pid_04e1", std::nullopt},
        {u"vid_0xe9d2&pid_04e1", std::nullopt},
        {u"vid_zz&pid_1 vid_1&pid_2", std::nullopt},  // the first "vid_" only
        {u"\\\\?\\usb#something", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.path));
        EXPECT_EQ(plat::usbIdsAtFirstVid(c.path), c.ids);
    }
}

TEST(DeviceInterfacePathText, AnIdTextIsFoundAsFourLowerCaseDigitsWithCase) {
    // Looks anywhere for the prefix followed by the id in lower-case hex padded to at least four
    // digits, matched with case. So 0x4E1 must appear as "04e1", 0x12345 as "12345", and 0xE9D as
    // "0e9d", which "vid_e9d" lacks.
    EXPECT_TRUE(plat::holdsUsbIdText(kPath, u"vid_", 0xE9D2));
    EXPECT_TRUE(plat::holdsUsbIdText(u"xpid_04e1y", u"pid_", 0x4E1));  // zero-padded, anywhere
    EXPECT_TRUE(plat::holdsUsbIdText(u"vid_12345", u"vid_", 0x12345));
    EXPECT_FALSE(plat::holdsUsbIdText(u"\\\\?\\USB#VID_E9D2&PID_04E1#A", u"vid_", 0xE9D2));
    EXPECT_FALSE(plat::holdsUsbIdText(u"vid_e9d", u"vid_", 0xE9D));  // padded to four
}

TEST(DeviceInterfacePathText, TheImagingPathOfAUsbInterfaceName) {
    struct Case {
        const char16_t* name;
        const char16_t* path;
    };
    const Case cases[] = {
        {u"\\??\\USB#VID_E9D2&PID_04E1#A&1#{A5DCBF10-6530-11D2-901F-00C04FB951ED}",
         u"\\\\?\\usb#vid_e9d2&pid_04e1#a&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        {u"junk\\usb#x#{a5dcbf10-6530-11d2-901f-00c04fb951ed}{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         u"\\\\?\\usb#x#{6bdd1fc6-810f-11d0-bec7-08002be2092f}{6bdd1fc6-810f-11d0-bec7-08002be2092f}"},
        {u"\\??\\usb#B\\USB#c", u"\\\\?\\usb#b\\usb#c"},  // from the first of either spelling
        {u"\\??\\Usb#VID_E9D2", u""},                     // neither spelling
        {u"\\??\\HID#VID_E9D2", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::toUtf8(c.name));
        EXPECT_EQ(plat::imagingPathOfUsbInterfaceName(c.name), c.path);
    }
}

TEST(DeviceEnumerator, ListsWhatTheInstalledBackEndSees) {
    // The back end installed when the test starts lists no interfaces of this class. The fake
    // answers only for GUID_DEVINTERFACE_IMAGE, so GUID_NULL lists nothing, and the previous
    // enumerator is restored at the end.
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, {}).empty());
    auto fake = std::make_shared<plat::FakeDeviceEnumerator>(std::vector<std::u16string>{kPath});
    auto previous = plat::setDeviceEnumerator(fake);
    EXPECT_EQ(plat::presentDeviceInterfaces(plat::GUID_DEVINTERFACE_IMAGE, {}),
              std::vector<std::u16string>{kPath});
    EXPECT_TRUE(plat::presentDeviceInterfaces(plat::GUID_NULL, {}).empty());
    plat::setDeviceEnumerator(previous);
}

}  // namespace
