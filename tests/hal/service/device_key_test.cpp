/*
 * Tests the service module's device-key readers and writers against values written raw into a
 * temporary registry prefix. Each test makes a fresh TempPrefix, builds a ServiceTestModule from
 * an installed-program path, and calls InitHALInstance before any access. That call is where the
 * device key is found from the file name. String reads accept REG_SZ and REG_EXPAND_SZ within a
 * size limit, DWORD reads need exactly four bytes of REG_DWORD, and any refused read leaves the
 * caller's output as it was.
 */
#include <gtest/gtest.h>
#include "platform/base/hresult.h"
#include "tests/hal/service/service_test_module.h"
#include "tests/testing/temp_prefix.h"

namespace {

using kdx::testing::kDeviceKey0003;
using kdx::testing::ServiceTestModule;
using kdx::testing::SetRawValue;
using kdx::testing::TempPrefix;
using kdx::testing::TextBytes;

// The "0003" between the underscores selects device key 0003, the one kDeviceKey0003 names, and
// the "2" after the last underscore is the instance.
constexpr char16_t kPath[] = u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_0003_2.exe";

TEST(DeviceKey, ReadsTextValuesByTheirSizeRules) {
    TempPrefix prefix;
    struct Case {
        const char* what;
        plat::DWORD type;
        std::vector<plat::BYTE> bytes;
        plat::HRESULT hr;
        std::u16string text;
    };
    // TextBytes includes the terminating NUL, so dropping the last two bytes leaves "abc" with no
    // final NUL char16_t.
    std::vector<plat::BYTE> noNul = TextBytes(u"abc");
    noNul.resize(noNul.size() - 2);
    // One extra byte makes the size odd, which no whole number of char16_t fills.
    std::vector<plat::BYTE> odd = TextBytes(u"ab");
    odd.push_back(0);
    // 259 characters plus the NUL are 260 char16_t, or 520 bytes, which is accepted; 299 plus the
    // NUL are 600 bytes, which are refused.
    const std::u16string longest(259, u'x');
    const Case cases[] = {
        {"REG_SZ", plat::REG_SZ, TextBytes(u"abc"), plat::S_OK, u"abc"},
        {"REG_EXPAND_SZ", plat::REG_EXPAND_SZ, TextBytes(u"%x%"), plat::S_OK, u"%x%"},
        {"empty", plat::REG_SZ, {}, plat::S_OK, u""},
        {"only the terminator", plat::REG_SZ, TextBytes(u""), plat::S_OK, u""},
        {"520 bytes", plat::REG_SZ, TextBytes(longest), plat::S_OK, longest},
        {"600 bytes", plat::REG_SZ, TextBytes(std::u16string(299, u'x')), plat::E_FAIL, u"unchanged"},
        {"odd size", plat::REG_SZ, odd, plat::E_FAIL, u"unchanged"},
        {"no final NUL", plat::REG_SZ, noNul, plat::E_FAIL, u"unchanged"},
        {"wrong type", plat::REG_BINARY, TextBytes(u"abc"), plat::E_FAIL, u"unchanged"},
    };
    ServiceTestModule module(kPath);
    // The module is initialised once, and each case overwrites the same "Value" before reading it.
    ASSERT_EQ(module.InitHALInstance(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetRawValue(kDeviceKey0003, u"Value", c.type, c.bytes);
        // Seeding the output with "unchanged" shows whether a refused read left it alone; that
        // same word is the expected text of every failing case.
        std::u16string text = u"unchanged";
        EXPECT_EQ(module.ReadDeviceKeyString(u"Value", text), c.hr);
        EXPECT_EQ(text, c.text);
    }
    std::u16string text = u"unchanged";
    // A value that was never written fails the same way and also leaves the output untouched.
    EXPECT_EQ(module.ReadDeviceKeyString(u"Missing", text), plat::E_FAIL);
    EXPECT_EQ(text, u"unchanged");
}

TEST(DeviceKey, ReadsDwordsOfFourBytesOnly) {
    TempPrefix prefix;
    ServiceTestModule module(kPath);
    ASSERT_EQ(module.InitHALInstance(), 0);
    // The 7 is a sentinel: it must survive both refused reads below.
    plat::DWORD value = 7;
    SetRawValue(kDeviceKey0003, u"Remote", plat::REG_DWORD, {1, 2, 0, 0});
    EXPECT_EQ(module.ReadDeviceKeyDword(u"Remote", value), plat::S_OK);
    // The bytes are read little-endian: 1 + 2*256 = 0x201.
    EXPECT_EQ(value, 0x201u);
    value = 7;
    // Eight bytes are refused even though the low four hold 1.
    SetRawValue(kDeviceKey0003, u"Remote", plat::REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(module.ReadDeviceKeyDword(u"Remote", value), plat::E_FAIL);
    SetRawValue(kDeviceKey0003, u"Remote", plat::REG_BINARY, {1, 0, 0, 0});
    EXPECT_EQ(module.ReadDeviceKeyDword(u"Remote", value), plat::E_FAIL);
    EXPECT_EQ(value, 7u);
}

TEST(DeviceKey, WritesAndReadsBack) {
    TempPrefix prefix;
    ServiceTestModule module(kPath);
    ASSERT_EQ(module.InitHALInstance(), 0);
    SetRawValue(kDeviceKey0003, u"FriendlyName", plat::REG_SZ, TextBytes(u"x"));
    EXPECT_EQ(module.WriteDeviceKeyString(u"SerialNumber", u"A1B2"), plat::S_OK);
    EXPECT_EQ(module.WriteDeviceKeyDword(u"Remote", 1), plat::S_OK);
    // A null string is refused, not written as an empty value.
    EXPECT_EQ(module.WriteDeviceKeyString(u"SerialNumber2", nullptr), plat::E_FAIL);
    std::u16string serial;
    plat::DWORD remote = 0;
    // The values written through the module's writers read back through its own readers.
    EXPECT_EQ(module.ReadDeviceKeyString(u"SerialNumber", serial), plat::S_OK);
    EXPECT_EQ(serial, u"A1B2");
    EXPECT_EQ(module.ReadDeviceKeyDword(u"Remote", remote), plat::S_OK);
    EXPECT_EQ(remote, 1u);
}

// Without a device key every read and write fails, and nothing lands in the class key itself.
TEST(DeviceKey, AnInstanceWithoutAKeyFailsEveryAccess) {
    TempPrefix prefix;
    // The value sits in the class key itself, the parent of the numbered device keys, and must not
    // be picked up.
    SetRawValue(u"SYSTEM\\CurrentControlSet\\Control\\Class\\{6bdd1fc6-810f-11d0-bec7-08002be2092f}",
                u"FriendlyName", plat::REG_SZ, TextBytes(u"class"));
    // With only "01" between the underscores, this instance gets no device key.
    ServiceTestModule module(u"C:\\Program Files\\Brantomel\\KDX\\KDXHJ_01_5.exe");
    ASSERT_EQ(module.InitHALInstance(), 0);
    EXPECT_EQ(module.FriendlyName(), u"");
    std::u16string text;
    plat::DWORD value = 0;
    EXPECT_EQ(module.ReadDeviceKeyString(u"FriendlyName", text), plat::E_FAIL);
    EXPECT_EQ(module.ReadDeviceKeyDword(u"Remote", value), plat::E_FAIL);
    EXPECT_EQ(module.WriteDeviceKeyString(u"SerialNumber", u"x"), plat::E_FAIL);
    EXPECT_EQ(module.WriteDeviceKeyDword(u"Remote", 1), plat::E_FAIL);
    // SetCLSID needs the device key as well, so it fails here too.
    EXPECT_EQ(module.SetCLSID(), plat::E_FAIL);
}

}  // namespace
