// The present devices of the still-image class with their driver keys, walked as a service walks them.

#include "platform/devices/device_info_set.h"
#include <gtest/gtest.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "platform/base/last_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_key.h"
#include "platform/registry/unique_key.h"
#include "tests/testing/error_names.h"
#include "tests/testing/sim_daemon.h"
#include "tests/testing/temp_prefix.h"
#include "tests/testing/tool_run.h"
#include "tools/kdx-install/install_command.h"

namespace {

using namespace plat;
using kdx::testing::IsError;

// All-ones handles are the failure results of the set and key calls, and the checks below compare
// against them.
const auto kInvalidSet = reinterpret_cast<HDEVINFO>(~std::uintptr_t{0});
const auto kInvalidKey = reinterpret_cast<HKEY>(~std::uintptr_t{0});

std::u16string simPath(const std::u16string& instance) {
    return makeDeviceInterfacePath({0xE9D2, 0x04E1, instance});
}

// Reads into a zeroed 300-unit buffer but passes 2 bytes less than its size, so the last unit
// stays NUL even for a value stored without a terminator; any error gives "?".
std::u16string stringValue(HKEY key, const char16_t* name) {
    char16_t buffer[300] = {};
    DWORD type = 0, size = sizeof(buffer) - 2;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != 0) return u"?";
    return buffer;
}

// The walk of the set: per entry its SymbolicName and FriendlyName, or the error of the key's open.
std::vector<std::u16string> walk() {
    std::vector<std::u16string> seen;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, kInvalidSet) << GetLastError();
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    DWORD index = 0;
    // Enumerates from index 0 until the call fails; that failure must come with
    // ERROR_NO_MORE_ITEMS, which is checked after the loop.
    for (; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        // A failed key open records "error 1" when the last error is ERROR_KEY_DOES_NOT_EXIST and
        // "error 0" for any other error, and the walk goes on.
        if (key == kInvalidKey) {
            seen.push_back(u"error " +
                           std::u16string(1, u'0' + (GetLastError() == ERROR_KEY_DOES_NOT_EXIST)));
            continue;
        }
        // An opened key is closed only after both of its values are read.
        seen.push_back(stringValue(key, u"SymbolicName") + u" " + stringValue(key, u"FriendlyName"));
        RegCloseKey(key);
    }
    EXPECT_THAT(GetLastError(), IsError(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return seen;
}

// Installs two driver keys from the directory holding KDXJ_PATH: 0000 for instance sim&2 named
// Stopped, and 0001 for sim&1 named Running.
TEST(DeviceInfoSet, ListsOnlyPresentDevicesWithTheirDeviceKeys) {
    kdx::testing::TempPrefix prefix;
    const std::string from = std::filesystem::path(KDXJ_PATH).parent_path().string();
    ASSERT_EQ(kdx::testing::runTool(runKdxInstall, {"--from", from, "--key", "0000", "--instance", "sim&2",
                                                    "--name", "Stopped"})
                  .code,
              0);
    ASSERT_EQ(kdx::testing::runTool(runKdxInstall, {"--from", from, "--key", "0001", "--instance", "sim&1",
                                                    "--name", "Running"})
                  .code,
              0);
    // Interface paths compare without case: an installer may have written any spelling.
    std::u16string upper = simPath(u"sim&1");
    // Upper-cases ASCII letters only; the rewritten SymbolicName must still match the device's
    // lower-case path.
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    {
        UniqueKey key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kImageClassKeyPath) + u"\\0001").c_str(),
                                0, KEY_SET_VALUE, key.out()),
                  0);
        // The byte count includes the terminating NUL: (size + 1) * 2.
        ASSERT_EQ(RegSetValueExW(key.get(), u"SymbolicName", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(upper.c_str()),
                                 static_cast<DWORD>((upper.size() + 1) * 2)),
                  0);
    }
    { kdx::testing::SimDaemon stopped({}, {"--instance", "sim&2"}); }
    // The sim&2 daemon was started and stopped inside its own scope, so its key exists but its
    // device is absent. This daemon's device matches key 0001, and nokey&3 runs a device that has
    // no key at all.
    kdx::testing::SimDaemon running;
    kdx::testing::SimDaemon uninstalled({}, {"--instance", "nokey&3"});
    // The daemons' error output is shown only when one of them is not ready.
    ASSERT_TRUE(running.ready() && uninstalled.ready()) << running.errors() << uninstalled.errors();

    // Sorted by path: "nokey&3" before "sim&1".
    EXPECT_EQ(walk(), (std::vector<std::u16string>{u"error 1", upper + u" Running"}));
}

// One set is a snapshot: it keeps the listing taken at creation, becomes unusable once destroyed,
// and creation passes on the enumerator's failure.
TEST(DeviceInfoSet, IsOneSnapshotAndAnswersTheListingsError) {
    kdx::testing::TempPrefix prefix;
    auto fake = std::make_shared<FakeDeviceEnumerator>(std::vector<std::u16string>{simPath(u"a&1")});
    const auto previous = setDeviceEnumerator(fake);
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, kInvalidSet);
    // The fake now lists a second device, but the set already created still holds only the first.
    fake->setPaths({simPath(u"a&1"), simPath(u"b&2")});
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    EXPECT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &data));  // the device that came later is not in this set
    EXPECT_THAT(GetLastError(), IsError(ERROR_NO_MORE_ITEMS));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    // Once destroyed, the handle is refused by enumeration and by a second destroy, both with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_HANDLE));

    // With the fake failing its listings, creation returns the invalid handle and passes on the
    // fake's ERROR_GEN_FAILURE as the last error.
    fake->failListingsFrom(0, ERROR_GEN_FAILURE);
    EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                   DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              kInvalidSet);
    EXPECT_THAT(GetLastError(), IsError(ERROR_GEN_FAILURE));
    // Flags without DIGCF_DEVICEINTERFACE are refused with ERROR_INVALID_PARAMETER rather than
    // with the listing's error.
    EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_PRESENT), kInvalidSet);
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_PARAMETER));
    // Puts back the enumerator that setDeviceEnumerator returned at the start, so later tests use
    // the one they had.
    setDeviceEnumerator(previous);
}

TEST(DeviceInfoSet, TheKeyOpenRefusesOtherKindsAndEntries) {
    kdx::testing::TempPrefix prefix;
    // Nothing is installed under this prefix, so the fake's one device has no driver key.
    const auto previous = setDeviceEnumerator(
        std::make_shared<FakeDeviceEnumerator>(std::vector<std::u16string>{simPath(u"a&1")}));
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // A second set from the same listing; its handle is paired below with an entry of the first
    // set.
    HDEVINFO other = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    struct Case {
        HDEVINFO set;
        DWORD scope, keyType;
        DWORD error;
    };
    // Only DICS_FLAG_GLOBAL with DIREG_DRV, on the set the entry came from, reaches the key
    // lookup, which fails here with ERROR_KEY_DOES_NOT_EXIST. The device key kind, scope 2 and
    // another set's handle give ERROR_INVALID_PARAMETER, and the all-ones handle gives
    // ERROR_INVALID_HANDLE.
    const Case kCases[] = {
        {set, DICS_FLAG_GLOBAL, DIREG_DRV, ERROR_KEY_DOES_NOT_EXIST},
        {set, DICS_FLAG_GLOBAL, DIREG_DEV, ERROR_INVALID_PARAMETER},
        {set, 2, DIREG_DRV, ERROR_INVALID_PARAMETER},
        {other, DICS_FLAG_GLOBAL, DIREG_DRV, ERROR_INVALID_PARAMETER},  // an entry of another set
        {kInvalidSet, DICS_FLAG_GLOBAL, DIREG_DRV, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "scope " << c.scope << " kind " << c.keyType);
        EXPECT_EQ(SetupDiOpenDevRegKey(c.set, &data, c.scope, 0, c.keyType, KEY_READ), kInvalidKey);
        EXPECT_THAT(GetLastError(), IsError(c.error));
    }
    // An SP_DEVINFO_DATA whose cbSize is not the structure's size, here 8, is refused with
    // ERROR_INVALID_USER_BUFFER.
    data.cbSize = 8;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_USER_BUFFER));
    SetupDiDestroyDeviceInfoList(set);
    SetupDiDestroyDeviceInfoList(other);
    setDeviceEnumerator(previous);
}

}  // namespace
