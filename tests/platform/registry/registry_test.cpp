/*
 * Tests the registry API inside one TempPrefix at a time. It covers names that match in any case
 * but keep their first spelling, owner-only store files, and handles owned by UniqueKey. It also
 * covers exact value bytes and size answers, the platform's error numbers, enumeration order, key
 * and tree deletion, view flags and HKEY_CURRENT_USER under HKEY_USERS. The helpers from
 * registry_test_support wrap the raw calls, and results are compared with the numbers the
 * platform's registry answers.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "tests/platform/registry/registry_test_support.h"
#include "tests/testing/error_names.h"
#include "tests/testing/temp_prefix.h"

namespace {

using namespace plat;
using kdx::testing::createKey;
using kdx::testing::readString;
using kdx::testing::setDword;
using kdx::testing::setString;
using kdx::testing::subkeyNames;
using kdx::testing::TempPrefix;

TEST(Registry, KeysAndValuesOpenInAnyCaseAndKeepTheirFirstSpelling) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
    ASSERT_EQ(setString(key.get(), u"ModelName", u"KDX"), 0);

    // The path in another case and with a trailing backslash still finds the key, and the value
    // name matches in any case.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"software\\brantomel\\kdx\\", u"MODELNAME"), u"KDX");
    plat::UniqueKey again;
    DWORD disposition = 0;
    // Creating the key again in another spelling opens the existing one, and the disposition
    // reports that.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\BRANTOMEL\\kdx", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, again.out(), &disposition),
              0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(setString(again.get(), u"modelname", u"Other"), 0);  // one value, whatever the case

    plat::UniqueKey software;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, software.out()), 0);
    // The stored spelling is the one from the first creation, not SOFTWARE or BRANTOMEL from the
    // later calls.
    EXPECT_EQ(subkeyNames(software.get()), std::vector<std::u16string>{u"Brantomel"});
    char16_t name[32];
    DWORD length = 32;
    // After the lower-case rewrite the key still holds exactly one value, named as it was first
    // written; index 1 is already past the end.
    ASSERT_EQ(RegEnumValueW(key.get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::u16string(name, length), u"ModelName");
    EXPECT_EQ(RegEnumValueW(key.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
}

// The registry is its account's alone: every file of it owner-only, also a database left open to others
// (here an empty one, which the store takes as a new registry).
TEST(Registry, ItsFilesAreTheOwnersAlone) {
    TempPrefix prefix;
    const std::filesystem::path database = prefix.root() / "registry.sqlite";
    std::ofstream{database};
    // The empty database file is first made readable by others; the store must tighten it to 0600
    // when it lays out the new registry.
    ASSERT_EQ(::chmod(database.c_str(), 0644), 0);
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Owned", key), 0);
    ASSERT_EQ(setDword(key.get(), u"Value", 1), 0);
    // The -wal and -shm files are SQLite's write-ahead log and shared-memory files that accompany
    // the database in WAL mode; each must be 0600 as well.
    for (const char* part : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(std::string("registry.sqlite") + part);
        struct stat st {};
        ASSERT_EQ(::stat((database.string() + part).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST(Registry, AKeyOwnerClosesItsKeyWhenItTakesTheNextOne) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Owned", key), 0);
    const HKEY first = key.get();
    // out() on a UniqueKey that already holds a handle closes that handle first, so the old handle
    // answers invalid afterwards.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, key.out()), 0);
    DWORD size = 0;
    EXPECT_THAT(RegQueryValueExW(first, u"x", nullptr, nullptr, nullptr, &size),
                kdx::testing::IsError(ERROR_INVALID_HANDLE));
    const HKEY second = key.get();
    // reset() closes the held handle in the same way.
    key.reset();
    EXPECT_THAT(RegQueryValueExW(second, u"x", nullptr, nullptr, nullptr, &size),
                kdx::testing::IsError(ERROR_INVALID_HANDLE));
}

TEST(Registry, ValuesKeepTheExactBytesAndAnswerSizesAsThePlatformDoes) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Values", key), 0);
    // Each case gives a value name, a registry type and the raw bytes that must come back byte for
    // byte.
    struct Case {
        const char16_t* name;
        DWORD type;
        std::string bytes;
    };
    const Case kCases[] = {
        {u"Sz", REG_SZ, std::string("K\0D\0X\0\0\0", 8)},
        {u"SzWithoutTerminator", REG_SZ, std::string("K\0D\0X", 5)},  // odd and unterminated: kept as written
        {u"Expand", REG_EXPAND_SZ, std::string("%\0P\0%\0\0\0", 8)},
        {u"Binary", REG_BINARY, std::string("\x01\x00\xFF\x80", 4)},
        {u"Dword", REG_DWORD, std::string("\x00\x78\x00\x00", 4)},
        {u"Multi", REG_MULTI_SZ, std::string("a\0\0\0b\0\0\0\0\0", 10)},
        {u"Empty", REG_BINARY, std::string()},
        {u"", REG_SZ, std::string("d\0\0\0", 4)},  // the default value
    };
    for (const Case& c : kCases)
        ASSERT_EQ(RegSetValueExW(key.get(), c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                 static_cast<DWORD>(c.bytes.size())),
                  0);
    // Each value is queried three times: size only, into a 16-byte buffer prefilled with 0xCC, and
    // into a buffer one byte too short.
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.bytes.size());
        DWORD type = 99, size = 0;
        ASSERT_EQ(RegQueryValueExW(key.get(), c.name, nullptr, &type, nullptr, &size), 0);  // size only
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.bytes.size());

        // Sixteen bytes hold the largest case, the 10-byte Multi value, and leave room to see
        // whether anything was written past it.
        BYTE buffer[16];
        std::memset(buffer, 0xCC, sizeof(buffer));
        size = sizeof(buffer);
        ASSERT_EQ(RegQueryValueExW(key.get(), c.name, nullptr, &type, buffer, &size), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.bytes);
        EXPECT_EQ(buffer[c.bytes.size()], 0xCC);  // nothing written past the value

        // An empty value has no one-byte-short buffer to try.
        if (c.bytes.empty()) continue;
        // One byte short means 7 for Sz's 8 bytes; the call answers ERROR_MORE_DATA but still
        // reports the full size and the type.
        size = static_cast<DWORD>(c.bytes.size() - 1);
        type = 99;
        EXPECT_EQ(RegQueryValueExW(key.get(), c.name, nullptr, &type, buffer, &size),
                  static_cast<LSTATUS>(ERROR_MORE_DATA));
        EXPECT_EQ(size, c.bytes.size());
        EXPECT_EQ(type, c.type);
    }
    // The default value is also reached with a null name.
    DWORD size = 0;
    // 4 is the size of the default value's bytes d\0\0\0 from the last case.
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
}

TEST(Registry, MissingKeysValuesAndBadArgumentsAnswerThePlatformNumbers) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Brantomel", key), 0);
    plat::UniqueKey missing;
    // A missing key answers 2, and the out handle stays null.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Nobody", 0, KEY_READ, missing.out()), 2);
    EXPECT_EQ(missing.get(), nullptr);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Nothing", nullptr, nullptr, nullptr, &size), 2);
    EXPECT_EQ(RegDeleteValueW(key.get(), u"Nothing"), 2);
    // Deleting a missing key or a missing tree answers the same 2.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Nobody"), 2);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Nobody"), 2);
    // A path with a leading backslash is refused as a bad path rather than looked up.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software", 0, KEY_READ, missing.out()),
              static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
    // A handle value that was never opened answers 6, both for a query and for closing it.
    EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x7777), u"x", nullptr, nullptr, nullptr, &size), 6);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x7777)), 6);

    // A handle opened for reading may not write, nor create keys below it.
    plat::UniqueKey readOnly;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brantomel", 0, KEY_READ, readOnly.out()), 0);
    // A KEY_READ handle answers 5 both for writing a value and for creating a child key through
    // it.
    EXPECT_EQ(setDword(readOnly.get(), u"x", 1), 5);
    plat::UniqueKey child;
    EXPECT_EQ(createKey(readOnly.get(), u"Child", child), 5);
    // A key whose handle outlives it answers "deleted".
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Brantomel"), 0);
    // readOnly still refers to the key deleted just above; queries through it report the key as
    // deleted rather than missing.
    EXPECT_EQ(RegQueryValueExW(readOnly.get(), u"x", nullptr, nullptr, nullptr, &size),
              static_cast<LSTATUS>(ERROR_KEY_DELETED));
}

TEST(Registry, SubkeysEnumerateInCaseInsensitiveOrderWithMoreDataAndNoMoreItems) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Order", key), 0);
    for (const char16_t* name : {u"gamma", u"Beta", u"alpha", u"ALPHA2", u"_under"}) {
        plat::UniqueKey sub;
        ASSERT_EQ(createKey(key.get(), name, sub), 0);
    }
    // '_' (0x5F) sorts after the upper-case letters, as it does against upper-cased names.
    EXPECT_EQ(subkeyNames(key.get()),
              (std::vector<std::u16string>{u"alpha", u"ALPHA2", u"Beta", u"gamma", u"_under"}));

    // The length argument gives the buffer's capacity in characters including the terminator; on
    // success it comes back as the name's length without it.
    char16_t name[8];
    DWORD length = 6;  // "ALPHA2" needs 7 with its terminator
    EXPECT_EQ(RegEnumKeyExW(key.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_MORE_DATA));
    // With 7 the name fits: length comes back as 6, and the name is terminated, so building the
    // u16string from the pointer works.
    length = 7;
    EXPECT_EQ(RegEnumKeyExW(key.get(), 1, name, &length, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::u16string(name), u"ALPHA2");
    length = 8;
    // Index 5 is one past the five subkeys.
    EXPECT_EQ(RegEnumKeyExW(key.get(), 5, name, &length, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));

    // Values come in the order of their first writing; rewriting one keeps its place.
    for (const char16_t* value : {u"z", u"a", u"m"})
        ASSERT_EQ(setDword(key.get(), value, 1), 0);
    // Z matches z in any case, so this rewrites z's data to 2, and z keeps its first place and its
    // first spelling.
    ASSERT_EQ(setDword(key.get(), u"Z", 2), 0);
    std::vector<std::u16string> values;
    for (DWORD i = 0;; ++i) {
        char16_t valueName[8];
        DWORD valueLength = 8;
        DWORD data = 0, dataSize = 4;
        if (RegEnumValueW(key.get(), i, valueName, &valueLength, nullptr, nullptr,
                          reinterpret_cast<BYTE*>(&data), &dataSize) != 0)
            break;
        // Each entry is built as name, then "=", then the data as one digit, which works here
        // because every value holds 1 or 2.
        values.push_back(std::u16string(valueName, valueLength) + u"=" + char16_t(u'0' + data));
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"z=2", u"a=1", u"m=1"}));

    // maxSubKey 6 is ALPHA2's length without its terminator, maxValueName 1 covers the one-letter
    // names, and maxValue 4 is a DWORD's size.
    DWORD subKeys = 0, maxSubKey = 0, valueCount = 0, maxValueName = 0, maxValue = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr,
                               &valueCount, &maxValueName, &maxValue, nullptr, nullptr),
              0);
    EXPECT_EQ(subKeys, 5u);
    EXPECT_EQ(maxSubKey, 6u);
    EXPECT_EQ(valueCount, 3u);
    EXPECT_EQ(maxValueName, 1u);
    EXPECT_EQ(maxValue, 4u);
}

TEST(Registry, DeleteKeyRefusesSubkeysAndDeleteTreeTakesEverythingBelow) {
    TempPrefix prefix;
    for (const char16_t* path : {u"Software\\T\\A\\B", u"Software\\T\\C"}) {
        plat::UniqueKey key;
        ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, path, key), 0);
        ASSERT_EQ(setDword(key.get(), u"v", 1), 0);
    }
    // A still has its subkey B, so a plain RegDeleteKeyW refuses with 5.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\T\\A"), 5);

    plat::UniqueKey t;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_ALL_ACCESS, t.out()), 0);
    ASSERT_EQ(setDword(t.get(), u"own", 1), 0);
    // The lower-case a still names A; the tree A\B goes with its values, and C stays.
    ASSERT_EQ(RegDeleteTreeW(t.get(), u"a"), 0);
    EXPECT_EQ(subkeyNames(t.get()), std::vector<std::u16string>{u"C"});

    ASSERT_EQ(RegDeleteTreeW(t.get(), nullptr), 0);  // everything below; the key itself stays
    EXPECT_TRUE(subkeyNames(t.get()).empty());
    DWORD size = 0;
    // Deleting with a null subkey also removed T's own value, own.
    EXPECT_EQ(RegQueryValueExW(t.get(), u"own", nullptr, nullptr, nullptr, &size), 2);
    plat::UniqueKey reopened;
    // T itself still opens after that; deleting the tree by its path then removes T too.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, reopened.out()), 0);
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\T"), 0);
    plat::UniqueKey gone;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\T", 0, KEY_READ, gone.out()), 2);
}

TEST(Registry, ViewFlagsNameOneStoreAndCurrentUserIsTheUsersKeyOfThisUid) {
    TempPrefix prefix;
    plat::UniqueKey key32;
    // A key written through the 32-bit view is read back through the 64-bit view in another
    // spelling, so both flags reach the same store.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, key32.out(), nullptr),
              0);
    ASSERT_EQ(setDword(key32.get(), u"DisableButtons", 0x8000), 0);
    plat::UniqueKey key64;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\brantomel\\KDX", 0, KEY_READ | KEY_WOW64_64KEY,
                            key64.out()),
              0);
    DWORD value = 0, size = 4;
    ASSERT_EQ(RegQueryValueExW(key64.get(), u"DisableButtons", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&value), &size),
              0);
    EXPECT_EQ(value, 0x8000u);

    plat::UniqueKey user;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, u"Software\\Brantomel\\FWUpdater", user), 0);
    ASSERT_EQ(setString(user.get(), u"Who", u"me"), 0);
    // HKEY_CURRENT_USER is found under HKEY_USERS with the process's numeric uid as the first path
    // component.
    const std::string uid = std::to_string(::getuid());
    const std::u16string path = std::u16string(uid.begin(), uid.end()) + u"\\Software\\Brantomel\\FWUpdater";
    EXPECT_EQ(readString(HKEY_USERS, path.c_str(), u"Who"), u"me");
}

TEST(Registry, APrefixRemovedAndMadeAgainAtTheSamePathIsAFreshMachine) {
    TempPrefix prefix;
    plat::UniqueKey key;
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
    ASSERT_EQ(setString(key.get(), u"ModelName", u"KDX"), 0);
    // The handle is closed before the prefix directory is removed and created again at the same
    // path.
    key.reset();
    std::filesystem::remove_all(prefix.root());
    ASSERT_EQ(plat::createPrefix(prefix.root()), 0);

    // The old value is gone after createPrefix, so readString reports error 2 instead of KDX.
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", u"ModelName"), u"<error 2>");
    ASSERT_EQ(createKey(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", key), 0);
    ASSERT_EQ(setString(key.get(), u"ModelName", u"Again"), 0);
    // The first write after recreating the prefix lays out a new registry.sqlite in it.
    EXPECT_TRUE(std::filesystem::exists(prefix.root() / "registry.sqlite"));
    EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, u"Software\\Brantomel\\KDX", u"ModelName"), u"Again");
}

}  // namespace
