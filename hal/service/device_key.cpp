/*
 * Reads and writes string and DWORD values under the device key whose HKLM path is m_strDeviceKey.
 * The key is opened for each call and closed on return. Every method answers only S_OK or E_FAIL,
 * so registry error codes are not passed on. An empty key path fails every call.
 */
#include <optional>
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_values.h"
#include "platform/registry/unique_key.h"
#include "support/registry_string.h"

namespace {

// The longest text value read: 260 characters with the terminator.
constexpr plat::DWORD kMaxStringBytes = 520;

// The device key with `access`; empty when the identity named no key or it does not open.
plat::UniqueKey OpenDeviceKey(const std::u16string& path, plat::REGSAM access) {
    // The open's result is not checked here; callers test the returned key instead.
    plat::UniqueKey key;
    if (!path.empty()) plat::RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, path.c_str(), 0, access, key.out());
    return key;
}

// Opens the key for writing on each call, and any non-zero registry result becomes E_FAIL.
plat::HRESULT SetValue(const std::u16string& path, const char16_t* name, plat::DWORD type, const void* data,
                       plat::DWORD size) {
    const plat::UniqueKey key = OpenDeviceKey(path, plat::KEY_WRITE);
    if (!key) return plat::E_FAIL;
    return plat::RegSetValueExW(key.get(), name, 0, type, static_cast<const plat::BYTE*>(data), size) == 0
               ? plat::S_OK
               : plat::E_FAIL;
}

}  // namespace

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::ReadDeviceKeyString(const char16_t* name,
                                                                   std::u16string& value) {
    const plat::UniqueKey key = OpenDeviceKey(m_strDeviceKey, plat::KEY_READ);
    if (!key) return plat::E_FAIL;
    // The read is limited to kMaxStringBytes, which is 260 UTF-16 characters including the
    // terminator.
    return ReadRegistryString(key.get(), name, kMaxStringBytes, StringEnd::TerminatorOrEmpty, value) == 0
               ? plat::S_OK
               : plat::E_FAIL;
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::ReadDeviceKeyDword(const char16_t* name, plat::DWORD& value) {
    const plat::UniqueKey key = OpenDeviceKey(m_strDeviceKey, plat::KEY_READ);
    if (!key) return plat::E_FAIL;
    const std::optional<plat::DWORD> read = plat::queryDwordValue(key.get(), name);
    // A value that queryDwordValue cannot return leaves `value` untouched.
    if (!read) return plat::E_FAIL;
    value = *read;
    return plat::S_OK;
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::WriteDeviceKeyString(const char16_t* name,
                                                                    const char16_t* text) {
    // The size counts the terminator; for example, "abc" is stored as (3 + 1) * 2 = 8 bytes.
    if (!text) return plat::E_FAIL;
    const std::u16string_view view(text);
    return SetValue(m_strDeviceKey, name, plat::REG_SZ, text,
                    static_cast<plat::DWORD>((view.size() + 1) * sizeof(char16_t)));
}

template <class TScanner>
plat::HRESULT CZRNHALServiceModuleT<TScanner>::WriteDeviceKeyDword(const char16_t* name, plat::DWORD value) {
    // The DWORD is stored as its 4 raw bytes.
    return SetValue(m_strDeviceKey, name, plat::REG_DWORD, &value, sizeof value);
}

// Explicit instantiations for CZRNHALScanner, so other files link against these member
// definitions.
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::ReadDeviceKeyString(const char16_t*,
                                                                                  std::u16string&);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::ReadDeviceKeyDword(const char16_t*,
                                                                                 plat::DWORD&);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::WriteDeviceKeyString(const char16_t*,
                                                                                   const char16_t*);
template plat::HRESULT CZRNHALServiceModuleT<CZRNHALScanner>::WriteDeviceKeyDword(const char16_t*,
                                                                                  plat::DWORD);
