/*
 * Tests how InitHALInstance derives an instance's identity from the program path it is given. The
 * digit after the last underscore picks a row of ZRNHALInstanceTable, which supplies the CLSID and
 * AppID. Four characters between the underscores name a numbered key under the class key. A path
 * with no usable digit makes InitHALInstance return -1 and leaves the instance, CLSID text and
 * exit event unset. Values present in the device key at init are copied into the module, and each
 * successful init makes an exit event.
 */
#include <gtest/gtest.h>
#include "hal/contract/hal_definitions.h"
#include "hal/service/service_identity.h"
#include "platform/com/guid.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/kernel/wait.h"
#include "tests/hal/service/service_test_module.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::kDeviceKey0003;
using kdx::testing::ServiceTestModule;
using kdx::testing::SetRawValue;
using kdx::testing::TempPrefix;
using kdx::testing::TextBytes;

// The trailing backslash lets file names be appended directly.
constexpr char16_t kFolder[] = u"C:\\Program Files\\Brantomel\\KDX\\";
// A device key is this prefix plus the four characters taken from the file name, e.g. "...\\0003".
constexpr char16_t kClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";

TEST(InitHALInstance, DerivesTheIdentityFromTheFileName) {
    TempPrefix prefix;
    struct Case {
        std::u16string path;
        int instance;
        const char16_t* key4;  // null: no device key
        const char16_t* halName;
    };
    const std::u16string folder = kFolder;
    // Each case gives the expected instance, the four-character key or null when there is no
    // device key, and the HAL name, which is the file name without ".exe".
    const Case cases[] = {
        {folder + u"KDXHJ_0003_2.exe", 2, u"0003", u"KDXHJ_0003_2"},
        {folder + u"KDXHJ_0012_9.exe", 9, u"0012", u"KDXHJ_0012_9"},
        // Only the first character after the last '_' counts.
        {folder + u"KDXHJ_0012_37.exe", 3, u"0012", u"KDXHJ_0012_37"},
        // Fewer than four characters between the underscores: an instance without a device key.
        {folder + u"KDXHJ_01_5.exe", 5, nullptr, u"KDXHJ_01_5"},
        // Underscores of a folder are not reached when the file name has its own two.
        {u"C:\\Program Files\\Brantomel\\KDX_Service\\KDXHJ_0003_2.exe", 2, u"0003", u"KDXHJ_0003_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        ServiceTestModule module(c.path);
        ASSERT_EQ(module.InitHALInstance(), 0);
        // The expected row is looked up by the case's instance number, so this test checks that
        // the module agrees with the table; the literal ids are pinned in RowNineAndRowThreeIds.
        const ZRNHALInstance& row = ZRNHALInstanceTable[static_cast<std::size_t>(c.instance)];
        EXPECT_EQ(module.InstanceNumber(), c.instance);
        // The text form is that single digit, e.g. instance 9 gives u"9".
        EXPECT_EQ(module.InstanceNumberText(), std::u16string(1, static_cast<char16_t>(u'0' + c.instance)));
        EXPECT_EQ(module.HalClsidText(), row.HAL_CLSID);
        EXPECT_EQ(module.HalClsid(), plat::parseGuid(row.HAL_CLSID));
        EXPECT_EQ(module.AppId(), row.APPID);
        EXPECT_EQ(module.HalName(), c.halName);
        EXPECT_EQ(std::u16string(module.ServiceName()), c.halName);
        // DeviceKey and Module are both empty without a key: KDXHJ_01_5 still resolves to instance
        // 5, but both come back as "".
        EXPECT_EQ(module.DeviceKey(), c.key4 ? kClassKey + std::u16string(c.key4) : u"");
        EXPECT_EQ(module.Module(), c.key4 ? c.path : u"");
        // These values are the same for every case, whatever the path.
        EXPECT_EQ(module.ShortName(), u"KDX");
        EXPECT_EQ(module.LLDName(), u"KDXJ.dll");
        EXPECT_EQ(module.TlbId(), u"{3666A89B-066A-45F1-8B15-E059A39BC64B}");
        EXPECT_EQ(module.CategoryId(), u"{011892E1-ADAA-4936-865A-2DBDE9AB0CFC}");
        // After init no service thread has been recorded, so its id is 0.
        EXPECT_EQ(module.ServiceThreadId(), 0u);
    }
}

// Pins two rows' literal ids; KDXHJ_0012_37 lands on row 3 because only the '3' after the last
// underscore counts.
TEST(InitHALInstance, RowNineAndRowThreeIds) {
    TempPrefix prefix;
    ServiceTestModule nine(std::u16string(kFolder) + u"KDXHJ_0012_9.exe");
    ASSERT_EQ(nine.InitHALInstance(), 0);
    EXPECT_EQ(nine.HalClsidText(), u"{2B028FB2-B34E-4715-9664-0F47681B3118}");
    EXPECT_EQ(nine.AppId(), u"{947AEB4B-352A-4929-ADED-C6E706D8B750}");
    ServiceTestModule three(std::u16string(kFolder) + u"KDXHJ_0012_37.exe");
    ASSERT_EQ(three.InitHALInstance(), 0);
    EXPECT_EQ(three.HalClsidText(), u"{E47563CD-8A28-41AB-B1B7-51CE0BA14F3C}");
    EXPECT_EQ(three.AppId(), u"{1F0605E7-677B-4394-BCAA-ABB233D9039A}");
}

TEST(InitHALInstance, NamesWithoutAnInstanceYieldNone) {
    TempPrefix prefix;
    const std::u16string folder = kFolder;
    const std::u16string paths[] = {
        folder + u"KDXHJ.exe",
        folder + u"KDXHJ_0003_x.exe",
        // The last '_' is a folder's: the character after it is no digit.
        u"C:\\KDX_Host\\KDXHJ.exe",
        // A copy outside the prefix's drives is answered by its native path.
        u"/opt/kdx/KDXHJ_0003_2.exe",
        u"",
        // A path that fills the buffer is cut.
        u"C:\\" + std::u16string(260, u'a') + u"\\KDXHJ_0003_2.exe",
    };
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        ServiceTestModule module(path);
        // A failed init also leaves the instance at -1, the CLSID text empty and no exit event.
        EXPECT_EQ(module.InitHALInstance(), -1);
        EXPECT_EQ(module.InstanceNumber(), -1);
        EXPECT_EQ(module.HalClsidText(), u"");
        EXPECT_EQ(module.ExitEvent(), nullptr);
    }
}

TEST(InitHALInstance, ReadsTheDeviceKeyAndLeavesMissingValuesEmpty) {
    TempPrefix prefix;
    // A REG_EXPAND_SZ FriendlyName is returned as stored; nothing in it is expanded.
    SetRawValue(kDeviceKey0003, u"FriendlyName", plat::REG_EXPAND_SZ, TextBytes(u"Telqa Orvandel"));
    SetRawValue(kDeviceKey0003, u"SymbolicName", plat::REG_SZ,
                TextBytes(u"\\\\?\\usb#vid_e9d2&pid_04e1#1#x"));
    SetRawValue(kDeviceKey0003, u"FIRMWARE_UPDATER", plat::REG_SZ, TextBytes(u"ZRNFWUpdQT57.exe"));
    ServiceTestModule module(std::u16string(kFolder) + u"KDXHJ_0003_2.exe");
    ASSERT_EQ(module.InitHALInstance(), 0);
    EXPECT_EQ(module.FriendlyName(), u"Telqa Orvandel");
    EXPECT_EQ(module.GetSymbolicName(), u"\\\\?\\usb#vid_e9d2&pid_04e1#1#x");
    EXPECT_EQ(module.GetFirmwareUpdater(), u"ZRNFWUpdQT57.exe");
    // No DeviceInstanceID value is written, so it stays empty.
    EXPECT_EQ(module.DeviceInstanceID(), u"");
}

TEST(InitHALInstance, TheExitEventIsUnnamedAutoResetAndClear) {
    TempPrefix prefix;
    ServiceTestModule module(std::u16string(kFolder) + u"KDXHJ_0003_2.exe");
    ASSERT_EQ(module.InitHALInstance(), 0);
    const plat::HANDLE event = module.ExitEvent();
    ASSERT_NE(event, nullptr);
    // The event starts clear; one SetEvent satisfies exactly one wait and the next wait times out,
    // which is auto-reset behaviour.
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_TIMEOUT);
    ASSERT_TRUE(plat::SetEvent(event));
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_OBJECT_0);
    EXPECT_EQ(plat::WaitForSingleObject(event, 0), plat::WAIT_TIMEOUT);
}

TEST(InitHALInstance, TheServiceNameStartsAsTheResourceName) {
    // No InitHALInstance call is made, so ServiceName keeps its starting value; after init it
    // becomes the HAL name, as the first test checks.
    ServiceTestModule module(u"");
    EXPECT_EQ(std::u16string(module.ServiceName()), u"KDXHJ");
}

}  // namespace
