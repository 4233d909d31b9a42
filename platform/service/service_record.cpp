/*
 * Stores and reads service configurations as registry keys, one subkey per service under the
 * services key of HKEY_LOCAL_MACHINE. Small helpers write and read single values: strings are
 * written with their terminator, text reads drop trailing terminators, and missing numbers read as
 * 0. readServiceRecord opens a key by name and fills a ServiceRecord value by value.
 * createServiceRecord writes a new key and deletes it again if any write fails, and the two
 * deletion functions either set DeleteFlag or remove the whole tree.
 */
#include "platform/service/service_record.h"

#include <algorithm>
#include "platform/registry/registry.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"

namespace plat::detail {
namespace {

constexpr std::u16string_view kServicesKey = u"SYSTEM\\CurrentControlSet\\services";

// Writes the view's code units as raw bytes of the given type; the size counts bytes, so a view of
// 5 char16_t writes 10 bytes, and any terminator must already be inside the view.
LSTATUS setBytes(HKEY key, const char16_t* value, DWORD type, std::u16string_view text) {
    return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LSTATUS setString(HKEY key, const char16_t* value, const std::u16string& text) {
    // The view includes the string's terminator: u"ab" is written as 6 bytes.
    return setBytes(key, value, REG_SZ, std::u16string_view(text.c_str(), text.size() + 1));
}

LSTATUS setDword(HKEY key, const char16_t* value, DWORD number) {
    return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

// The value's characters without trailing terminators; empty when it is missing or not text.
std::u16string readText(HKEY key, const char16_t* value) {
    DWORD type = 0, size = 0;
    // The first query only learns the type and byte size; any failure, a missing value included,
    // reads as empty.
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != 0) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return {};
    std::u16string text(size / sizeof(char16_t), u'\0');
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != 0)
        return {};
    // The second query may report fewer bytes than the first, so the buffer is trimmed to what was
    // written.
    text.resize(size / sizeof(char16_t));
    // Strips every trailing terminator, so a REG_MULTI_SZ list keeps its inner separators but
    // loses its end: u"a\0b\0\0" becomes u"a\0b".
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

DWORD readDword(HKEY key, const char16_t* value) {
    // An empty answer from queryDwordValue reads as 0.
    return queryDwordValue(key, value).value_or(0);
}

// The record's spelling of its own name, as the services key lists it.
std::u16string recordedName(std::u16string_view name) {
    // Scans the subkeys for one matching name in any case and returns that subkey's spelling:
    // u"myservice" with a subkey u"MyService" gives u"MyService". If the key cannot be opened or
    // nothing matches, the caller's spelling comes back.
    UniqueKey services;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(kServicesKey).c_str(), 0, KEY_READ,
                      services.out()) == 0)
        for (DWORD i = 0;; ++i) {
            char16_t entry[256];
            // Reset on every pass because RegEnumKeyExW overwrites it with the entry's length; any
            // error, the end of the list included, stops the scan.
            DWORD length = 256;
            if (RegEnumKeyExW(services.get(), i, entry, &length, nullptr, nullptr, nullptr, nullptr) != 0)
                break;
            if (sameServiceName(std::u16string_view(entry, length), name))
                return std::u16string(entry, length);
        }
    return std::u16string(name);
}

}  // namespace

// Lengths must match, then each code unit, folding only A to Z onto a to z by adding 32: u"Svc"
// equals u"sVC", but other letters must match exactly.
bool sameServiceName(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// Joins the services key and name with one backslash; name is not checked here.
std::u16string serviceKeyPath(std::u16string_view name) {
    std::u16string path(kServicesKey);
    path += u'\\';
    path += name;
    return path;
}

DWORD readServiceRecord(std::u16string_view name, ServiceRecord& record) {
    UniqueKey key;
    // Empty names and names with a backslash are refused before the open, so only a direct subkey
    // can be read.
    if (name.empty() || name.find(u'\\') != std::u16string_view::npos ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKeyPath(name).c_str(), 0, KEY_READ, key.out()) != 0)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    // The stored spelling is looked up separately, since the open itself matches any case.
    record.name = recordedName(name);
    record.displayName = readText(key.get(), u"DisplayName");
    record.type = readDword(key.get(), u"Type");
    record.start = readDword(key.get(), u"Start");
    record.errorControl = readDword(key.get(), u"ErrorControl");
    record.imagePath = readText(key.get(), u"ImagePath");
    record.group = readText(key.get(), u"Group");
    record.objectName = readText(key.get(), u"ObjectName");
    // Cleared because the caller's record may be reused; every other field is overwritten.
    record.dependencies.clear();
    const std::u16string list = readText(key.get(), u"DependOnService");
    // Splits on terminators and skips empty pieces: u"a\0\0b" gives "a" and "b". The last piece
    // has no terminator after readText, so find gives npos and min clamps it.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find(u'\0', at), list.size());
        if (end > at) record.dependencies.emplace_back(list, at, end - at);
        at = end + 1;
    }
    // Each value is read on its own, and the manager may delete the record between two reads: a record
    // whose key is gone by the last one reads as missing, not as a live record with empty values.
    DWORD type = 0, flag = 0, size = sizeof(flag);
    // Queried directly rather than through readDword, so the status can tell a deleted key from a
    // missing value.
    const LSTATUS rc =
        RegQueryValueExW(key.get(), u"DeleteFlag", nullptr, &type, reinterpret_cast<BYTE*>(&flag), &size);
    if (rc == static_cast<LSTATUS>(ERROR_KEY_DELETED)) return ERROR_SERVICE_DOES_NOT_EXIST;
    // Only a non-zero value of type REG_DWORD and full size counts; a missing or differently typed
    // flag leaves the record unmarked.
    record.markedForDeletion = rc == 0 && type == REG_DWORD && size == sizeof(flag) && flag != 0;
    return 0;
}

DWORD createServiceRecord(const ServiceRecord& record) {
    if (record.name.empty() || record.name.find(u'\\') != std::u16string::npos) return ERROR_INVALID_NAME;
    UniqueKey key;
    DWORD disposition = 0;
    // disposition tells a new key from an existing one, since the create succeeds for both.
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, serviceKeyPath(record.name).c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, key.out(), &disposition);
    if (rc != 0) return static_cast<DWORD>(rc);
    // An existing key is left untouched; one carrying DeleteFlag answers marked-for-delete,
    // matching what starts and removes answer.
    if (disposition == REG_OPENED_EXISTING_KEY)
        return readDword(key.get(), u"DeleteFlag") != 0 ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                        : ERROR_SERVICE_EXISTS;
    // REG_MULTI_SZ form: each name followed by a terminator, then one more, so {"a","b"} gives
    // u"a\0b\0\0".
    std::u16string dependencies;
    for (const std::u16string& name : record.dependencies)
        (dependencies += name) += u'\0';
    dependencies += u'\0';
    // Each write runs only while all earlier ones succeeded, so rc ends holding the first failure.
    if (rc == 0) rc = setString(key.get(), u"DisplayName", record.displayName);
    if (rc == 0) rc = setDword(key.get(), u"Type", record.type);
    if (rc == 0) rc = setDword(key.get(), u"Start", record.start);
    if (rc == 0) rc = setDword(key.get(), u"ErrorControl", record.errorControl);
    if (rc == 0)
        rc = setBytes(key.get(), u"ImagePath", REG_EXPAND_SZ,
                      std::u16string_view(record.imagePath.c_str(), record.imagePath.size() + 1));
    // An empty group or dependency list is not written; readServiceRecord reads missing values as
    // empty.
    if (rc == 0 && !record.group.empty()) rc = setString(key.get(), u"Group", record.group);
    if (rc == 0 && !record.dependencies.empty())
        rc = setBytes(key.get(), u"DependOnService", REG_MULTI_SZ, dependencies);
    if (rc == 0) rc = setString(key.get(), u"ObjectName", record.objectName);
    if (rc != 0) {
        // A half-written record would read as a service with a wrong configuration.
        key.reset();
        // The whole key, with any values already set, is removed; the delete's own result is
        // ignored and the first write error returned.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, serviceKeyPath(record.name).c_str());
        return static_cast<DWORD>(rc);
    }
    return 0;
}

DWORD markServiceForDeletion(std::u16string_view name) {
    UniqueKey key;
    // Any open failure, not only a missing key, reads as no such service.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, serviceKeyPath(name).c_str(), 0, KEY_ALL_ACCESS, key.out()) != 0)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    return static_cast<DWORD>(setDword(key.get(), u"DeleteFlag", 1));
}

DWORD deleteServiceRecord(std::u16string_view name) {
    // Only a missing key maps to no such service; other failures pass through.
    const LSTATUS rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, serviceKeyPath(name).c_str());
    if (rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return ERROR_SERVICE_DOES_NOT_EXIST;
    return static_cast<DWORD>(rc);
}

// An unopenable services key gives an empty list; a subkey that fails to read, for example one
// deleted since the listing, is skipped.
std::vector<ServiceRecord> readServiceRecords() {
    std::vector<ServiceRecord> records;
    UniqueKey services;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(kServicesKey).c_str(), 0, KEY_READ,
                      services.out()) != 0)
        return records;
    for (DWORD i = 0;; ++i) {
        char16_t entry[256];
        DWORD length = 256;
        if (RegEnumKeyExW(services.get(), i, entry, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
        ServiceRecord record;
        if (readServiceRecord(std::u16string_view(entry, length), record) == 0)
            records.push_back(std::move(record));
    }
    return records;
}

}  // namespace plat::detail
