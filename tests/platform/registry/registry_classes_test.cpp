/*
 * Tests the merged HKEY_CLASSES_ROOT view over the machine's and the user's Software\Classes
 * trees. Reads look in the user's layer first and fall back to the machine's, matching names in
 * any case. Enumeration and value counts merge both layers, writes go to the machine unless the
 * key exists only for the user, and deletes act on both layers. Each test runs inside its own
 * TempPrefix.
 */
#include <gtest/gtest.h>
#include "platform/registry/registry.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::createKey;
using kdx::testing::readString;
using kdx::testing::setString;
using kdx::testing::subkeyNames;
using kdx::testing::TempPrefix;

// Creates or opens the key at path below root and sets one string value. In a void helper
// ASSERT_EQ only returns from the helper, so the calling test is marked failed but goes on.
void writeString(HKEY root, const char16_t* path, const char16_t* name, const char16_t* text) {
    plat::UniqueKey key;
    ASSERT_EQ(createKey(root, path, key), 0);
    ASSERT_EQ(setString(key.get(), name, text), 0);
}

TEST(ClassesRoot, ReadsPreferTheUsersKeyAndFallBackToTheMachines) {
    TempPrefix prefix;
    writeString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\AppID\\{A}", u"", u"machine");
    writeString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\AppID\\{A}", u"LocalService", u"KDXHJ_0000_0");
    // The user's {A} holds only a default value, so LocalService, which only the machine has, must
    // still show through the merged key.
    writeString(HKEY_CURRENT_USER, u"Software\\Classes\\AppID\\{A}", u"", u"user");
    writeString(HKEY_CURRENT_USER, u"Software\\Classes\\AppID\\{U}", u"", u"user only");

    // The lower-case path proves the merged lookup matches names in any case, and the user's
    // default wins over the machine's.
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, u"appid\\{a}", u""), u"user");
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, u"AppID\\{A}", u"LocalService"), u"KDXHJ_0000_0");
    EXPECT_EQ(readString(HKEY_CLASSES_ROOT, u"AppID\\{U}", u""), u"user only");

    plat::UniqueKey appId;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID", 0, KEY_READ, appId.out()), 0);
    // Subkeys from both layers are merged into one list, and {A}, present in both, is listed once.
    EXPECT_EQ(subkeyNames(appId.get()), (std::vector<std::u16string>{u"{A}", u"{U}"}));
    DWORD values = 0;
    plat::UniqueKey a;
    ASSERT_EQ(RegOpenKeyExW(appId.get(), u"{A}", 0, KEY_READ, a.out()), 0);
    ASSERT_EQ(RegQueryInfoKeyW(a.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(values, 2u);  // the user's default value hides the machine's
}

TEST(ClassesRoot, WritesGoToTheMachineUnlessTheKeyIsTheUsersAlone) {
    TempPrefix prefix;
    writeString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Both", u"", u"m");
    writeString(HKEY_CURRENT_USER, u"Software\\Classes\\Both", u"", u"u");
    writeString(HKEY_CURRENT_USER, u"Software\\Classes\\UserOnly", u"", u"u");

    // Both exists in both layers, so its new value goes to the machine. UserOnly exists only in
    // the user's layer, so it and any new child below it stay there. Fresh\Deep exists nowhere and
    // is created on the machine side.
    writeString(HKEY_CLASSES_ROOT, u"Both", u"New", u"to machine");
    writeString(HKEY_CLASSES_ROOT, u"UserOnly", u"New", u"to user");
    writeString(HKEY_CLASSES_ROOT, u"Fresh\\Deep", u"New", u"new key to machine");
    writeString(HKEY_CLASSES_ROOT, u"UserOnly\\Child", u"New", u"child of a user key");

    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Both", u"New"), u"to machine");
    EXPECT_EQ(readString(HKEY_CURRENT_USER, u"Software\\Classes\\UserOnly", u"New"), u"to user");
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Fresh\\Deep", u"New"),
              u"new key to machine");
    EXPECT_EQ(readString(HKEY_CURRENT_USER, u"Software\\Classes\\UserOnly\\Child", u"New"),
              u"child of a user key");
    // UserOnly was never copied into the machine layer, so reading it there fails with 2, the code
    // a missing key gives.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\UserOnly", u""), u"<error 2>");
}

TEST(ClassesRoot, DeletesRemoveTheKeyOrValueFromBothLayers) {
    TempPrefix prefix;
    // The same two-level tree is written into both layers, so each delete through the merged root
    // must act on both.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        writeString(root, u"Software\\Classes\\AppID\\KDXHJ_0000_0.EXE\\Sub", u"AppID", u"{A}");
        writeString(root, u"Software\\Classes\\AppID\\KDXHJ_0000_0.EXE", u"AppID", u"{A}");
    }
    plat::UniqueKey exe;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0000_0.EXE", 0, KEY_ALL_ACCESS, exe.out()), 0);
    ASSERT_EQ(RegDeleteValueW(exe.get(), u"AppID"), 0);
    DWORD size = 0;
    // The query answers 2 only if the value went from both layers; had only the user's copy gone,
    // the lookup would fall back to the machine's.
    EXPECT_EQ(RegQueryValueExW(exe.get(), u"AppID", nullptr, nullptr, nullptr, &size), 2);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0000_0.EXE"), 5);  // it has a subkey
    // RegDeleteTreeW removes Sub and the key itself; the loop then checks that both layers lost
    // the key while AppID above it stays.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"AppID\\KDXHJ_0000_0.EXE"), 0);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        plat::UniqueKey gone;
        EXPECT_EQ(RegOpenKeyExW(root, u"Software\\Classes\\AppID\\KDXHJ_0000_0.EXE", 0, KEY_READ, gone.out()),
                  2);
        plat::UniqueKey kept;
        EXPECT_EQ(RegOpenKeyExW(root, u"Software\\Classes\\AppID", 0, KEY_READ, kept.out()), 0);
    }
}

}  // namespace
