/*
 * Checks deviceKeyOfInterface, which searches the subkeys of the image class key for the one whose
 * SymbolicName equals a device interface path, ignoring case, and answers that subkey's name. Each
 * test writes its values under a fresh TempPrefix. Names that are not terminated REG_SZ text of at
 * most 1024 bytes never match.
 */
#include "platform/devices/device_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/unique_key.h"
#include "tests/testing/temp_prefix.h"

namespace {

using plat::BYTE;
using plat::DWORD;

struct StoredName {
    const char16_t* key;
    DWORD type;
    std::vector<char16_t> units;  // stored as given: a terminator only where the case has one
};

// Creates the subkey and writes the units as SymbolicName with the given type; the byte count is
// twice the unit count, so a NUL is included only when the units hold one.
void store(const StoredName& name) {
    plat::UniqueKey key;
    const std::u16string path = std::u16string(plat::kImageClassKeyPath) + u"\\" + name.key;
    ASSERT_EQ(plat::RegCreateKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                                    plat::KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
              0);
    ASSERT_EQ(plat::RegSetValueExW(key.get(), u"SymbolicName", 0, name.type,
                                   reinterpret_cast<const BYTE*>(name.units.data()),
                                   static_cast<DWORD>(name.units.size() * 2)),
              0);
}

std::vector<char16_t> terminated(std::u16string_view text) {
    std::vector<char16_t> units(text.begin(), text.end());
    units.push_back(u'\0');
    return units;
}

constexpr std::u16string_view kPath =
    u"\\\\?\\usb#vid_e9d2&pid_04e1#5&1a2b&0&1#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";

TEST(DeviceKey, FindsTheKeyWhoseSymbolicNameIsThePathIgnoringCase) {
    kdx::testing::TempPrefix prefix;
    const std::u16string upper =
        u"\\\\?\\USB#VID_E9D2&PID_04E1#5&1A2B&0&1#{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
    store({u"0000", plat::REG_SZ,
           terminated(u"\\\\?\\usb#vid_e9d2&pid_04e1#other#{6bdd1fc6-810f-11d0-bec7-08002be2092f}")});
    store({u"0001", plat::REG_SZ, terminated(upper)});
    EXPECT_EQ(plat::deviceKeyOfInterface(kPath), u"0001");
    // A path that no stored name equals answers nothing rather than falling back to another key.
    EXPECT_EQ(plat::deviceKeyOfInterface(u"\\\\?\\usb#vid_e9d2&pid_04e1#none#{x}"), std::nullopt);
}

TEST(DeviceKey, NamesThatAreNotWellFormedTextNeverMatch) {
    // 601 two-byte units make 1202 bytes with the terminator, which exceeds the 1024-byte limit.
    std::vector<char16_t> tooLong(600, u'a');
    tooLong.push_back(u'\0');
    const struct {
        const char* what;
        StoredName name;
    } cases[] = {
        {"no terminating NUL", {u"0000", plat::REG_SZ, std::vector<char16_t>(kPath.begin(), kPath.end())}},
        {"expandable text", {u"0000", plat::REG_EXPAND_SZ, terminated(kPath)}},
        {"binary", {u"0000", plat::REG_BINARY, terminated(kPath)}},
        {"over 1024 bytes", {u"0000", plat::REG_SZ, tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh prefix for each case, so key 0000 holds only this case's value.
        kdx::testing::TempPrefix prefix;
        store(c.name);
        EXPECT_EQ(plat::deviceKeyOfInterface(kPath), std::nullopt);
    }
}

// With no class subkeys at all, the lookup answers nothing.
TEST(DeviceKey, NoClassKeyAnswersNothing) {
    kdx::testing::TempPrefix prefix;
    EXPECT_EQ(plat::deviceKeyOfInterface(kPath), std::nullopt);
}

}  // namespace
