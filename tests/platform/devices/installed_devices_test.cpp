// The installed imaging devices, present or not, as the device set lists them without DIGCF_PRESENT,
// with their properties, device nodes and hardware keys.

#include "platform/devices/installed_devices.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "platform/base/ascii_case.h"
#include "platform/base/last_error.h"
#include "platform/base/utf.h"
#include "platform/base/win32_error.h"
#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"
#include "platform/devices/device_key.h"
#include "platform/registry/unique_key.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::IsError;

// Vendor and product stay fixed; only the instance part of the path changes between devices.
std::u16string simPath(const std::u16string& instance) {
    return makeDeviceInterfacePath({0xE9D2, 0x04E1, instance});
}

// Creates the subkey under the image class key if it does not exist. The byte count includes the
// terminating NUL at 2 bytes per UTF-16 unit. The ASSERTs return from this helper only, not from
// the calling test.
void setString(const std::u16string& key, const char16_t* name, const std::u16string& text) {
    UniqueKey handle;
    const std::u16string path = std::u16string(kImageClassKeyPath) + u"\\" + key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              handle.out(), nullptr),
              0);
    ASSERT_EQ(RegSetValueExW(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              0);
}

// One listed device as walk() sees it; defaulted equality lets a whole listing be compared in one
// EXPECT.
struct Entry {
    std::u16string driver;
    std::u16string hardwareIds;  // the REG_MULTI_SZ with its zeros shown as '|'
    CONFIGRET status;
    std::u16string symbolicName;  // read through the hardware key

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Uses the usual two-call pattern. A first call with no buffer must fail with
// ERROR_INSUFFICIENT_BUFFER and report the size; success there or any other error is returned as
// marker text, so a mismatch shows up in the compared entry.
std::u16string property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD id, DWORD expectedType) {
    DWORD required = 0;
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &data, id, &type, nullptr, 0, &required))
        return u"(no size asked)";
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return u"error " + toUtf16(std::to_string(GetLastError()));
    // The required size is in bytes, so it is halved to get UTF-16 units.
    std::u16string buffer(required / 2, u'?');
    EXPECT_TRUE(SetupDiGetDeviceRegistryPropertyW(
        set, &data, id, &type, reinterpret_cast<BYTE*>(buffer.data()), required, &required));
    EXPECT_EQ(type, expectedType);
    // Making the NULs visible turns a REG_SZ "X" into "X|" and a one-item multi-string "A" into
    // "A||".
    for (char16_t& c : buffer)
        if (c == u'\0') c = u'|';
    return buffer;
}

// Lists the image-class interfaces without DIGCF_PRESENT, so absent devices are returned too. A
// node status is asserted to be DN_STARTED only when the call succeeds. An unreadable SymbolicName
// value shows as "?", and a hardware key that cannot be opened leaves the name empty.
std::vector<Entry> walk() {
    std::vector<Entry> entries;
    UniqueDeviceInfoSet set(
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE));
    EXPECT_TRUE(set.valid()) << GetLastError();
    if (!set) return entries;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &data); ++index) {
        Entry entry{property(set.get(), data, SPDRP_DRIVER, REG_SZ),
                    property(set.get(), data, SPDRP_HARDWAREID, REG_MULTI_SZ), 0, u""};
        ULONG status = 0;
        ULONG problem = 0;
        entry.status = CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0);
        if (entry.status == CR_SUCCESS) {
            EXPECT_EQ(status, DN_STARTED);
        }
        UniqueKey key;
        if (CM_Open_DevNode_Key(data.DevInst, KEY_READ, 0, RegDisposition_OpenExisting, key.out(),
                                CM_REGISTRY_HARDWARE) == CR_SUCCESS)
            entry.symbolicName = deviceKeyString(key.get(), u"SymbolicName").value_or(u"?");
        entries.push_back(entry);
    }
    EXPECT_THAT(GetLastError(), IsError(ERROR_NO_MORE_ITEMS));
    return entries;
}

class InstalledDevices : public ::testing::Test {
  protected:
    // Swaps in the fake enumerator that decides which interfaces are present; TearDown puts the
    // previous one back so other tests do not see the fake.
    void SetUp() override { previous_ = setDeviceEnumerator(fake_); }
    void TearDown() override { setDeviceEnumerator(previous_); }

    kdx::testing::TempPrefix prefix_;
    std::shared_ptr<FakeDeviceEnumerator> fake_ = std::make_shared<FakeDeviceEnumerator>();

  private:
    std::shared_ptr<DeviceEnumerator> previous_;
};

TEST_F(InstalledDevices, ListsEveryDeviceKeyWithASymbolicNameStartedWhenPresent) {
    // Subkey 0000 has both values; its hardware ID expected below is the instance ID without its
    // last backslash segment.
    setString(u"0000", u"SymbolicName", simPath(u"a&1"));
    setString(u"0000", u"DeviceInstanceID", u"USB\\VID_E9D2&PID_04E1\\A&1");
    setString(u"0001", u"FriendlyName", u"No interface");  // no SymbolicName: not a device
    setString(u"0002", u"SymbolicName", simPath(u"b&2"));  // no DeviceInstanceID
    setString(u"0003", u"SymbolicName", simPath(u"c&3"));
    // With no backslash in the instance ID, the whole ID becomes the hardware ID.
    setString(u"0003", u"DeviceInstanceID", u"ROOTONLY");
    std::u16string upper = simPath(u"c&3");
    for (char16_t& c : upper)
        c = asciiUpper(c);
    fake_->setPaths({upper, simPath(u"a&1")});  // presence compares without case

    const std::u16string driver = u"{6bdd1fc6-810f-11d0-bec7-08002be2092f}\\";
    // Subkey 0001 is missing, having no SymbolicName. Each driver value is the class-key prefix
    // plus the subkey name. Subkey 0002, which has no instance ID, gives error 13 for its hardware
    // IDs and has no device node, because the fake does not list it as present.
    EXPECT_EQ(walk(), (std::vector<Entry>{
                          {driver + u"0000|", u"USB\\VID_E9D2&PID_04E1||", CR_SUCCESS, simPath(u"a&1")},
                          {driver + u"0002|", u"error 13", CR_NO_SUCH_DEVNODE, simPath(u"b&2")},
                          {driver + u"0003|", u"ROOTONLY||", CR_SUCCESS, simPath(u"c&3")},
                      }));

    // Each listing brings the started state up to date.
    fake_->setPaths({});
    // With no paths present, every entry is still listed, and the first one, which was present
    // before, now has no node.
    const auto absent = walk();
    ASSERT_EQ(absent.size(), 3u);
    EXPECT_EQ(absent[0].status, CR_NO_SUCH_DEVNODE);
}

TEST_F(InstalledDevices, FailsWithTheListingOfPresentInterfaces) {
    setString(u"0000", u"SymbolicName", simPath(u"a&1"));
    // Makes every listing fail, starting with the first, so building the set fails and passes on
    // that error.
    fake_->failListingsFrom(0, ERROR_GEN_FAILURE);
    const auto invalid = DeviceInfoSetTraits::invalid();
    EXPECT_EQ(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE),
              invalid);
    EXPECT_THAT(GetLastError(), IsError(ERROR_GEN_FAILURE));
}

TEST_F(InstalledDevices, RefusesWhatIsNoDeviceNodeOrKeyOfIt) {
    setString(u"0000", u"SymbolicName", simPath(u"a&1"));
    fake_->setPaths({simPath(u"a&1")});
    UniqueDeviceInfoSet set(
        SetupDiGetClassDevsW(&GUID_DEVINTERFACE_IMAGE, nullptr, nullptr, DIGCF_DEVICEINTERFACE));
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set.get(), 0, &data));
    ULONG status = 0;
    ULONG problem = 0;
    // Node 1 is not a node the set handed out.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, 1, 0), CR_INVALID_DEVNODE);
    EXPECT_EQ(CM_Get_DevNode_Status(nullptr, &problem, data.DevInst, 0), CR_INVALID_POINTER);
    // The only flag value these calls accept is 0; 1 is refused.
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, data.DevInst, 1), CR_INVALID_FLAG);
    HKEY key = nullptr;
    EXPECT_EQ(CM_Open_DevNode_Key(data.DevInst, KEY_READ, 0, RegDisposition_OpenExisting, &key, 1),
              CR_INVALID_FLAG);
    // Disposition 0 is not RegDisposition_OpenExisting and is refused.
    EXPECT_EQ(CM_Open_DevNode_Key(data.DevInst, KEY_READ, 0, 0, &key, CM_REGISTRY_HARDWARE), CR_INVALID_FLAG);
    EXPECT_EQ(CM_Open_DevNode_Key(1, KEY_READ, 0, RegDisposition_OpenExisting, &key, CM_REGISTRY_HARDWARE),
              CR_INVALID_DEVNODE);
    BYTE buffer[8];
    // Property 2 is refused with ERROR_INVALID_DATA rather than treated as an empty value.
    EXPECT_FALSE(
        SetupDiGetDeviceRegistryPropertyW(set.get(), &data, 2, nullptr, buffer, sizeof buffer, nullptr));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INVALID_DATA));
    // Eight bytes hold four UTF-16 units, fewer than the driver value, which is the class-key
    // prefix plus the subkey name.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set.get(), &data, SPDRP_DRIVER, nullptr, buffer,
                                                   sizeof buffer, nullptr));
    EXPECT_THAT(GetLastError(), IsError(ERROR_INSUFFICIENT_BUFFER));
    // The set's driver-key open serves its installed entries too.
    key = SetupDiOpenDevRegKey(set.get(), &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    // The failure value is the all-ones handle, not nullptr.
    ASSERT_NE(key, reinterpret_cast<HKEY>(~std::uintptr_t{0})) << GetLastError();
    EXPECT_EQ(deviceKeyString(key, u"SymbolicName"), simPath(u"a&1"));
    RegCloseKey(key);
}

}  // namespace
