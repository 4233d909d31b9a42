/*
 * Applies a parsed registration script to the classes key of the chosen hive. run parses the whole
 * script, then opens or creates Software\Classes under HKCU or HKLM. It hands each top-level key
 * to registerKey or unregisterKey, which recurse over the key's children. Both stop at the first
 * registry error, and run turns that code into the HRESULT.
 */
#include "platform/com/registrar.h"

#include "platform/base/win32_error.h"
#include "platform/com/classes_key.h"
#include "platform/com/registrar_script.h"
#include "platform/registry/registry.h"

namespace plat {
namespace {

using detail::ScriptKey;

LSTATUS setString(HKEY key, const std::u16string& name, const std::u16string& text) {
    // The byte size includes the terminator: "abc" is 4 characters, 8 bytes.
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LSTATUS registerKey(HKEY parent, const ScriptKey& node) {
    // A replace key's old subtree is removed before the key is recreated; an absent subtree is not
    // an error.
    if (node.mark == ScriptKey::Mark::Replace) {
        const LSTATUS rc = RegDeleteTreeW(parent, node.name.c_str());
        if (rc != 0 && rc != static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return rc;
    }
    UniqueKey key;
    // Creates the key, or opens it when present; a path name creates each key on the way.
    if (const LSTATUS rc = RegCreateKeyExW(parent, node.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           key.out(), nullptr))
        return rc;
    // The empty value name sets the key's default value.
    if (node.defaultValue)
        if (const LSTATUS rc = setString(key.get(), u"", *node.defaultValue)) return rc;
    for (const ScriptKey::Value& value : node.values) {
        // DWORD values are written from number; every other type is written as REG_SZ text.
        const LSTATUS rc = value.type == REG_DWORD
                               ? RegSetValueExW(key.get(), value.name.c_str(), 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&value.number), sizeof(DWORD))
                               : setString(key.get(), value.name, value.text);
        if (rc) return rc;
    }
    for (const ScriptKey& child : node.keys)
        if (const LSTATUS rc = registerKey(key.get(), child)) return rc;
    return 0;
}

LSTATUS unregisterKey(HKEY parent, const ScriptKey& node) {
    // Keys not marked keep are deleted whole with their subtree, and one already missing counts as
    // done.
    if (node.mark != ScriptKey::Mark::Keep) {
        const LSTATUS rc = RegDeleteTreeW(parent, node.name.c_str());
        return rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) ? 0 : rc;
    }
    UniqueKey key;
    const LSTATUS rc = RegOpenKeyExW(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, key.out());
    if (rc == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND)) return 0;  // nothing of it is there
    if (rc) return rc;
    // A keep key itself stays with its values; only its child keys are unregistered, recursively.
    for (const ScriptKey& child : node.keys)
        if (const LSTATUS childRc = unregisterKey(key.get(), child)) return childRc;
    return 0;
}

HRESULT run(std::u16string_view script, std::span<const Replacement> replacements, RegistrationScope scope,
            std::u16string* error, LSTATUS (*apply)(HKEY, const ScriptKey&)) {
    std::u16string reason;
    const auto keys = detail::parseScript(script, replacements, reason);
    // error receives the parser's reason whatever the outcome, before anything is written.
    if (error) *error = reason;
    if (!keys) return E_FAIL;
    UniqueKey classes;
    const HKEY hive = scope == RegistrationScope::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (const LSTATUS rc = RegCreateKeyExW(hive, u"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           classes.out(), nullptr))
        return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    // Keys earlier in the script stay written or deleted when a later one fails.
    for (const ScriptKey& key : *keys)
        if (const LSTATUS rc = apply(classes.get(), key)) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    return S_OK;
}

}  // namespace

HRESULT registerScript(std::u16string_view script, std::span<const Replacement> replacements,
                       RegistrationScope scope, std::u16string* error) {
    return run(script, replacements, scope, error, registerKey);
}

HRESULT unregisterScript(std::u16string_view script, std::span<const Replacement> replacements,
                         RegistrationScope scope, std::u16string* error) {
    return run(script, replacements, scope, error, unregisterKey);
}

}  // namespace plat
