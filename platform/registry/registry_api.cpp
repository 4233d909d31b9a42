// The Windows-named entry points: argument and size rules of the platform over RegistryView, and the
// table of open handles.
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include "platform/base/mutex.h"
#include "platform/base/win32_error.h"
#include "platform/files/prefix.h"
#include "platform/registry/key_name.h"
#include "platform/registry/registry_view.h"

namespace plat {
namespace {

using detail::RegistryStore;
using detail::RegistryView;
using detail::StoredValue;

// A view paired with the rights the handle was opened with. The table hands out copies of it, so a
// caller keeps working on its own copy even if another thread closes the handle meanwhile.
struct OpenKey {
    RegistryView view;
    REGSAM access = 0;
};

// Handles are small numbers, apart from the predefined ones; a closed handle is never reused soon,
// since the counter only grows.
class HandleTable final {
  public:
    // The handle is the counter's value before the step. The first handle is 0x1000 and the next
    // is 0x1004, so handles stay multiples of 4 that never repeat while the counter grows.
    HKEY add(OpenKey key) {
        MutexLock lock(mutex_);
        const std::uintptr_t id = next_;
        next_ += 4;
        keys_.emplace(id, std::move(key));
        return reinterpret_cast<HKEY>(id);
    }
    // Copies the entry out under the lock, so the caller never holds a reference into the map
    // after the lock is released.
    bool find(HKEY key, OpenKey& out) {
        MutexLock lock(mutex_);
        const auto it = keys_.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == keys_.end()) return false;
        out = it->second;
        return true;
    }
    // False for a handle that was never handed out or was already removed; RegCloseKey turns that
    // into ERROR_INVALID_HANDLE.
    bool remove(HKEY key) {
        MutexLock lock(mutex_);
        return keys_.erase(reinterpret_cast<std::uintptr_t>(key)) > 0;
    }

  private:
    Mutex mutex_;
    std::uintptr_t next_ PLAT_GUARDED_BY(mutex_) = 0x1000;
    std::unordered_map<std::uintptr_t, OpenKey> keys_ PLAT_GUARDED_BY(mutex_);
};

HandleTable& handles() {
    static HandleTable* const table = new HandleTable();  // outlives static destruction, like the process's
    return *table;
}

// The four predefined roots are not in the table. Each call builds a fresh view over the store
// that is current now, with KEY_ALL_ACCESS. Any other handle must be found in the table, or the
// call gets ERROR_INVALID_HANDLE.
DWORD lookup(HKEY key, OpenKey& out) {
    const bool predefined = key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_CURRENT_USER ||
                            key == HKEY_CLASSES_ROOT;
    if (!predefined) return handles().find(key, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    std::shared_ptr<RegistryStore> store;
    // A store that cannot be opened, for example when there is no prefix, fails every call made
    // through a predefined root.
    if (DWORD err = RegistryStore::current(store)) return err;
    out.access = KEY_ALL_ACCESS;
    if (key == HKEY_CLASSES_ROOT) {
        out.view = RegistryView::classesRoot(std::move(store));
    } else {
        // HKEY_CURRENT_USER is resolved per call through store->currentUser(), so it follows
        // whichever store is current at that moment.
        const detail::KeyId id = key == HKEY_LOCAL_MACHINE ? detail::kMachineRoot
                                 : key == HKEY_USERS       ? detail::kUsersRoot
                                                           : store->currentUser();
        out.view = RegistryView::plain(std::move(store), id);
    }
    return ERROR_SUCCESS;
}

// Looks the handle up and checks that it was opened with `right`.
DWORD lookupWith(HKEY key, REGSAM right, OpenKey& out) {
    if (DWORD err = lookup(key, out)) return err;
    return (out.access & right) == right ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// A null name becomes the empty name, so a null value name and u"" reach the view alike.
std::u16string_view nameOf(const char16_t* name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

// The open key a call starts from and the names of its sub-key path.
DWORD lookupPath(HKEY key, const char16_t* subKey, OpenKey& from, std::vector<std::u16string>& names) {
    // Only the handle is resolved here, not its rights: the calls built on this check rights
    // themselves, or not at all.
    if (DWORD err = lookup(key, from)) return err;
    return detail::splitKeyPath(nameOf(subKey), names);
}

// The access a new handle keeps: the view flags say which view, not what may be done.
REGSAM rightsOf(REGSAM desired) {
    // For example, KEY_READ | KEY_WOW64_64KEY leaves KEY_READ.
    return desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
}

// Copies value bytes under the platform's size rules: the size alone, or 234 with the size needed.
DWORD answerData(const std::string& bytes, BYTE* data, DWORD* size) {
    // With size set and data null, only the needed size is written. With room 4 and needed 10,
    // *size becomes 10, ERROR_MORE_DATA is returned and nothing is copied.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    const DWORD room = *size;
    *size = needed;
    if (!data) return ERROR_SUCCESS;
    if (room < needed) return ERROR_MORE_DATA;
    // The copy is skipped for an empty value, so data.data() of an empty string is never read.
    if (needed) std::memcpy(data, bytes.data(), needed);
    return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of *length characters; 234 when it does not fit.
DWORD answerName(const std::u16string& name, char16_t* buffer, DWORD* length) {
    if (!buffer || !length) return ERROR_INVALID_PARAMETER;
    // *length counts room for the terminator, so the name "Run" needs at least 4. On a refusal
    // *length is left as given, unlike answerData, which reports the size needed. On success
    // *length becomes the count without the terminator.
    if (name.size() >= *length) return ERROR_MORE_DATA;
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD /*options*/, REGSAM desired, HKEY* result) {
    // Cleared first so that every later failure leaves the caller with a null handle.
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    std::vector<std::u16string> names;
    if (DWORD err = lookupPath(key, subKey, parent, names)) return static_cast<LSTATUS>(err);
    // The new handle's rights come from `desired` alone; they are not checked against the parent's
    // rights.
    OpenKey opened{{}, rightsOf(desired)};
    if (DWORD err = parent.view.open(names, opened.view)) return static_cast<LSTATUS>(err);
    *result = handles().add(std::move(opened));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD /*reserved*/, char16_t* /*keyClass*/,
                        DWORD /*options*/, REGSAM desired, const void* /*security*/, HKEY* result,
                        DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    std::vector<std::u16string> names;
    if (DWORD err = lookupPath(key, subKey, parent, names)) return static_cast<LSTATUS>(err);

    OpenKey opened{{}, rightsOf(desired)};
    bool created = false;
    // An existing key is opened without needing KEY_CREATE_SUB_KEY on the parent. Only
    // ERROR_FILE_NOT_FOUND leads on to creating the key; other errors are returned as they are.
    const DWORD found = parent.view.open(names, opened.view);
    if (found == ERROR_FILE_NOT_FOUND) {
        if (!(parent.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        if (DWORD err = parent.view.create(names, opened.view, created)) return static_cast<LSTATUS>(err);
    } else if (found != ERROR_SUCCESS) {
        return static_cast<LSTATUS>(found);
    }
    // The disposition follows the flag that create set. It stays REG_OPENED_EXISTING_KEY when the
    // key was found by the first open.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = handles().add(std::move(opened));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing a predefined root does nothing and always succeeds. A second close of the same table
    // handle gets ERROR_INVALID_HANDLE.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_USERS || key == HKEY_CURRENT_USER ||
        key == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    return handles().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueExW(HKEY key, const char16_t* valueName, DWORD* /*reserved*/, DWORD* type, BYTE* data,
                         DWORD* size) {
    // Checked before the handle, so this argument error wins even over a bad handle.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (DWORD err = lookupWith(key, KEY_QUERY_VALUE, open)) return static_cast<LSTATUS>(err);
    StoredValue value;
    // When the value is missing or the key is gone, the error is returned before *type or *size is
    // touched.
    if (DWORD err = open.view.getValue(nameOf(valueName), value)) return static_cast<LSTATUS>(err);
    if (type) *type = value.type;
    return static_cast<LSTATUS>(answerData(value.data, data, size));
}

LSTATUS RegSetValueExW(HKEY key, const char16_t* valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD size) {
    // Null data with size 0 is accepted and stores an empty value.
    if (!data && size) return ERROR_NOACCESS;
    OpenKey open;
    if (DWORD err = lookupWith(key, KEY_SET_VALUE, open)) return static_cast<LSTATUS>(err);
    return static_cast<LSTATUS>(
        open.view.setValue(nameOf(valueName), type, std::span<const BYTE>(data, size)));
}

LSTATUS RegDeleteValueW(HKEY key, const char16_t* valueName) {
    OpenKey open;
    // Deleting a value needs KEY_SET_VALUE, the same right as setting one.
    if (DWORD err = lookupWith(key, KEY_SET_VALUE, open)) return static_cast<LSTATUS>(err);
    return static_cast<LSTATUS>(open.view.deleteValue(nameOf(valueName)));
}

LSTATUS RegDeleteKeyW(HKEY key, const char16_t* subKey) {
    return RegDeleteKeyExW(key, subKey, 0, 0);
}

LSTATUS RegDeleteKeyExW(HKEY key, const char16_t* subKey, REGSAM /*view*/, DWORD /*reserved*/) {
    // A null subKey is refused here; RegDeleteTreeW reads it as the key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    std::vector<std::u16string> names;
    // The handle's rights are not checked before the delete.
    if (DWORD err = lookupPath(key, subKey, open, names)) return static_cast<LSTATUS>(err);
    return static_cast<LSTATUS>(open.view.deleteKey(names));
}

LSTATUS RegDeleteTreeW(HKEY key, const char16_t* subKey) {
    OpenKey open;
    std::vector<std::u16string> names;
    if (DWORD err = lookupPath(key, subKey, open, names)) return static_cast<LSTATUS>(err);
    // Both a null subKey and u"" split into no names; only the null form means the key itself.
    if (subKey && names.empty()) return ERROR_INVALID_PARAMETER;  // "" is not "this key"
    return static_cast<LSTATUS>(open.view.deleteTree(names));
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* /*reserved*/,
                      char16_t* keyClass, DWORD* classLength, FILETIME* /*lastWriteTime*/) {
    OpenKey open;
    // The names are read again on every call, so keys added or removed between calls shift which
    // name an index reaches.
    if (DWORD err = lookupWith(key, KEY_ENUMERATE_SUB_KEYS, open)) return static_cast<LSTATUS>(err);
    std::vector<std::u16string> names;
    if (DWORD err = open.view.subkeyNames(names)) return static_cast<LSTATUS>(err);
    if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
    if (DWORD err = answerName(names[index], name, nameLength)) return static_cast<LSTATUS>(err);
    // Keys have no class here: an empty string is written when there is room, and the length is
    // set to 0.
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, char16_t* valueName, DWORD* valueNameLength, DWORD* /*reserved*/,
                      DWORD* type, BYTE* data, DWORD* dataSize) {
    if (data && !dataSize) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (DWORD err = lookupWith(key, KEY_QUERY_VALUE, open)) return static_cast<LSTATUS>(err);
    std::vector<StoredValue> values;
    if (DWORD err = open.view.values(values)) return static_cast<LSTATUS>(err);
    if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
    const StoredValue& value = values[index];
    // If the name does not fit, the call returns before the type and data are written.
    if (DWORD err = answerName(value.name, valueName, valueNameLength)) return static_cast<LSTATUS>(err);
    if (type) *type = value.type;
    return static_cast<LSTATUS>(answerData(value.data, data, dataSize));
}

LSTATUS RegQueryInfoKeyW(HKEY key, char16_t* keyClass, DWORD* classLength, DWORD* /*reserved*/,
                         DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values,
                         DWORD* maxValueNameLength, DWORD* maxValueLength, DWORD* securityDescriptorSize,
                         FILETIME* /*lastWriteTime*/) {
    OpenKey open;
    // Reading the counts needs KEY_QUERY_VALUE, and the subkey names and the values are read one
    // after the other.
    if (DWORD err = lookupWith(key, KEY_QUERY_VALUE, open)) return static_cast<LSTATUS>(err);
    std::vector<std::u16string> names;
    if (DWORD err = open.view.subkeyNames(names)) return static_cast<LSTATUS>(err);
    std::vector<StoredValue> stored;
    if (DWORD err = open.view.values(stored)) return static_cast<LSTATUS>(err);

    // The maxima are in characters for names, without the terminator, and in bytes for data. For
    // example, subkeys u"a" and u"Bcd" give a maxSubKeyLength of 3.
    std::size_t longestKey = 0, longestName = 0, longestData = 0;
    for (const std::u16string& name : names)
        longestKey = std::max(longestKey, name.size());
    for (const StoredValue& value : stored) {
        longestName = std::max(longestName, value.name.size());
        longestData = std::max(longestData, value.data.size());
    }
    if (keyClass && classLength && *classLength > 0) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(names.size());
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(longestKey);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = static_cast<DWORD>(stored.size());
    if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(longestName);
    if (maxValueLength) *maxValueLength = static_cast<DWORD>(longestData);
    if (securityDescriptorSize) *securityDescriptorSize = 0;
    return ERROR_SUCCESS;
}

std::filesystem::path registryDatabasePath() {
    // With no prefix root this returns the empty path rather than a file under an empty directory.
    const std::filesystem::path root = prefixRoot();
    return root.empty() ? root : detail::registryFile(root);
}

bool registryGeneration(RegistryGeneration& generation) {
    std::shared_ptr<detail::RegistryStore> store;
    // False when the store cannot be opened or its generation cannot be read; the output fields
    // are set only by the store's generation call.
    return detail::RegistryStore::current(store) == ERROR_SUCCESS &&
           store->generation(generation.store, generation.version, generation.writes) == ERROR_SUCCESS;
}

}  // namespace plat
