#pragma once
#include <cstdint>
#include <filesystem>
#include "platform/base/export.h"
#include "platform/base/types.h"
#include "platform/base/win32_error.h"

// The registry, with the platform's calls, numbers and size rules.
//
// Hives: HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER (= HKEY_USERS\<uid of this process>) and
// HKEY_CLASSES_ROOT, the merged view of HKLM\Software\Classes and HKCU\Software\Classes: a read prefers
// the user's key and value, a write goes to the machine's key unless the key exists only under the
// user's Classes, a new key goes where its nearest existing parent is (the machine's when it is in both),
// and a delete removes the key or value from both.
//
// Key and value names are case-insensitive and keep the spelling of their first writer. Values keep the
// exact bytes written (no terminator is added or checked). Subkeys enumerate in case-insensitive name
// order, values in the order they were first written. The 32-bit and 64-bit view flags are accepted and
// name one store. Last-write times and key classes are not kept.
//
// The store is one database in the prefix, shared by every process of the prefix; each call is one short
// transaction, so a process that dies in the middle of a call leaves the previous state. Every entry
// point may be called from any thread.
namespace plat {

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct FILETIME;  // accepted and left untouched: last-write times are not kept

inline HKEY predefinedKey(std::uint32_t bits) {
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(static_cast<std::int32_t>(bits)));
}
inline const HKEY HKEY_CLASSES_ROOT = predefinedKey(0x80000000);
inline const HKEY HKEY_CURRENT_USER = predefinedKey(0x80000001);
inline const HKEY HKEY_LOCAL_MACHINE = predefinedKey(0x80000002);
inline const HKEY HKEY_USERS = predefinedKey(0x80000003);

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// 0 or an error number: 2 missing key, 5 the handle lacks the right, 6 unknown handle, 87 bad argument,
// 161 a sub-key path that starts with a backslash.
PLAT_API LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, REGSAM desired, HKEY* result);
PLAT_API LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass,
                                 DWORD options, REGSAM desired, const void* security, HKEY* result,
                                 DWORD* disposition);
PLAT_API LSTATUS RegCloseKey(HKEY key);

// Size rules: with `data` null and `size` given, the size is answered; with a buffer smaller than the
// value, 234 (ERROR_MORE_DATA) and the size needed; the type is answered in every successful case and
// with 234. A missing value answers 2.
PLAT_API LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* reserved, DWORD* type,
                                  BYTE* data, DWORD* size);
PLAT_API LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, DWORD reserved, DWORD type,
                                const BYTE* data, DWORD size);
PLAT_API LSTATUS RegDeleteValueW(HKEY key, const char16_t* valueName);

// Deletes a key without subkeys (5 when it has some).
PLAT_API LSTATUS RegDeleteKeyW(HKEY key, const char16_t* subKey);
PLAT_API LSTATUS RegDeleteKeyExW(HKEY key, const char16_t* subKey, REGSAM view, DWORD reserved);
// Deletes the subkey with everything below it; with a null subkey, everything below `key` (the key stays).
PLAT_API LSTATUS RegDeleteTreeW(HKEY key, const char16_t* subKey);

// Enumeration: 259 (ERROR_NO_MORE_ITEMS) past the end; 234 when the name buffer (in characters, with
// room for the terminator) or the data buffer is too small.
PLAT_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* reserved,
                               char16_t* keyClass, DWORD* classLength, FILETIME* lastWriteTime);
PLAT_API LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* valueName, DWORD* valueNameLength,
                               DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// Counts and longest names (in characters, without terminator) and data (in bytes); class, security size
// and time answer 0 or nothing.
PLAT_API LSTATUS RegQueryInfoKeyW(HKEY key, char16_t* keyClass, DWORD* classLength, DWORD* reserved,
                                  DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength,
                                  DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                                  DWORD* securityDescriptorSize, FILETIME* lastWriteTime);

// The database file that holds the current prefix's registry (for the registry tool and for tests).
PLAT_API std::filesystem::path registryDatabasePath();

// A reading of which state the current prefix's registry is in, for callers that keep what they read:
// two readings are equal only while no process committed a change to that registry (and no other
// prefix's registry was opened in between). False when the registry cannot be opened.
struct RegistryGeneration {
    std::uint64_t store = 0;
    std::uint64_t version = 0;
    std::uint64_t writes = 0;
    bool operator==(const RegistryGeneration&) const = default;
};
PLAT_API bool registryGeneration(RegistryGeneration& generation);

}  // namespace plat
