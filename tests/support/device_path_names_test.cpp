/*
 * Tests the functions that turn a device interface path into names for the driver's objects. The
 * present-event name is built from the text running from vid_ up to the interface class GUID. The
 * instance id is the segment after the '#' that follows "pid_". The letters-and-digits form
 * supplies the suffix of the token names. Every expected string is traced from one sample path, so
 * a change to any rule shows up as a plain string difference.
 */
#include "support/device_path_names.h"

#include <gtest/gtest.h>

namespace {

constexpr char16_t kPath[] =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b3c&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

TEST(DevicePathNames, DerivesTheDevicePresentEventName) {
    struct Case {
        const char16_t* path;
        const char16_t* name;  // null: no event
    };
    // Each expected name is the text from vid_ to the class GUID in upper case, with every '&'
    // turned into '_', between the Global\ZRN_ prefix and the _ON suffix. The third case shows
    // that vid_ and the GUID match in any case, and the fourth that text after the GUID is
    // ignored.
    const Case cases[] = {
        {kPath, u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B3C_0_2_ON"},
        {u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
         u"Global\\ZRN_VID_E9D2_PID_04E1#5_1A2B_0_2_ON"},
        {u"\\\\?\\USB#Vid_E9d2&Pid_04E1#Ab&c#{6BDD1FC6-810f-11D0-bec7-08002BE2092F}",
         u"Global\\ZRN_VID_E9D2_PID_04E1#AB_C_ON"},
        {u"\\\\?\\hid#vid_1#a#{6bdd1fc6-810f-11d0-bec7-08002be2092f}x",  // no form is checked
         u"Global\\ZRN_VID_1#A_ON"},
        {u"\\\\?\\usb#pid_04e1#5&1a2b&0&2#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", nullptr},  // no VID_
        {u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&2", nullptr},          // no class suffix
        {u"#{6bdd1fc6-810f-11d0-bec7-08002be2092f}vid_e9d2", nullptr},  // the class before VID_
    };
    for (const Case& c : cases) {
        const auto name = devicePresentEventName(c.path);
        if (!c.name) {
            EXPECT_FALSE(name.has_value());
            continue;
        }
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.name);
    }
}

TEST(DevicePathNames, DerivesTheInstanceIdAndTheLettersAndDigits) {
    // The id runs from the '#' after "pid_" to the next '#', or to the end when no second '#'
    // follows.
    EXPECT_EQ(deviceInstanceId(kPath), u"5&1a2b3c&0&2");
    EXPECT_EQ(deviceInstanceId(u"\\\\?\\usb#vid_e9d2&PID_04E1#5&1#{x}"),
              u"");                                                     // "pid_" is case-sensitive
    EXPECT_EQ(deviceInstanceId(u"pid_1#a&b"), u"a&b");                  // no form is checked
    EXPECT_EQ(deviceInstanceId(u"\\\\?\\usb#vid_e9d2&pid_04e1"), u"");  // no '#' after "pid_"
    // Every character that is not a letter or digit is dropped, including the GUID's braces and
    // hyphens, and case is kept.
    EXPECT_EQ(lettersAndDigits(kPath), u"usbvide9d2pid04e151a2b3c026bdd1fc6810f11d0bec708002be2092f");
}

TEST(DevicePathNames, NamesTheDriversObjectsOfADevice) {
    // The semaphore name is the given prefix plus the instance id; both token names are built on
    // lettersAndDigits of the path.
    EXPECT_EQ(scannerSemaphoreName(u"Global\\KDXLLD_", kPath), u"Global\\KDXLLD_5&1a2b3c&0&2");
    EXPECT_EQ(oldDriverTokenName(u"DAZod2006UROROD", kPath),
              u"DAZod2006URORODusbvide9d2pid04e151a2b3c026bdd1fc6810f11d0bec708002be2092f");
    EXPECT_EQ(buttonThreadTokenName(kPath),
              u"Global\\usbvide9d2pid04e151a2b3c026bdd1fc6810f11d0bec708002be2092f_ButtonThreadEvent");
}

}  // namespace
