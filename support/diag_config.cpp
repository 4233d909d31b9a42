/*
 * Reads and writes the diagnostics layout under HKLM. CDiagConfigStore scopes reads to one
 * application and builds each path as Applications\<application>\<module>\<leaf>, while the free
 * functions write levels and the emitter path and list everything for tools. Application and
 * module names pass IsDiagKeyName before they become path segments, so one name cannot reach into
 * another key. A missing Levels or Applications key reads as zero or empty with result 0; other
 * registry errors come back as their codes.
 */
#include "support/diag_config.h"

#include "platform/base/win32_error.h"
#include "platform/registry/registry.h"
#include "support/registry_key.h"

namespace {

constexpr const char16_t* kApplicationsKey = u"Software\\Brantomel\\Diagnostics\\Applications";

}  // namespace

// Example: "Panel" passes; "Panel\Scan" fails, since the backslash would add a key level; "" and a
// 256-character name fail, as does one holding a NUL.
bool IsDiagKeyName(const std::u16string& name) {
    return !name.empty() && name.size() <= 255 && name.find(u'\\') == std::u16string::npos &&
           name.find(u'\0') == std::u16string::npos;
}

// No handle is kept: the key's existence is checked only now, and each later call opens its keys
// again.
std::unique_ptr<CDiagConfigStore> CDiagConfigStore::Open(std::u16string application) {
    if (!IsDiagKeyName(application)) return nullptr;
    RegistryKey key;
    if (key.Open(plat::HKEY_LOCAL_MACHINE, kDiagConfigKey, plat::KEY_READ) != 0) return nullptr;
    return std::unique_ptr<CDiagConfigStore>(new CDiagConfigStore(std::move(application)));
}

// Example: application "Panel", module "Scan", leaf "Levels" gives
// Software\Brantomel\Diagnostics\Applications\Panel\Scan\Levels. The module is not checked here;
// every caller checks it first.
std::u16string CDiagConfigStore::moduleKey(const std::u16string& module, const char16_t* leaf) const {
    return std::u16string(kApplicationsKey) + u"\\" + m_strApplication + u"\\" + module + u"\\" + leaf;
}

LONG CDiagConfigStore::RegisterFeature(const std::u16string& module, const std::u16string& feature,
                                       DWORD& level) const {
    // Zeroed first, so every error return leaves level at 0.
    level = 0;
    if (!IsDiagKeyName(module)) return plat::ERROR_INVALID_PARAMETER;
    RegistryKey registered;
    if (LONG rc = registered.Create(plat::HKEY_LOCAL_MACHINE, moduleKey(module, u"Features"))) return rc;
    // Read before writing: binding happens for every logging object, and most features are known.
    if (!registered.HasValue(feature))
        if (LONG rc = registered.SetNone(feature)) return rc;
    // The level comes from the separate Levels key, so registering never writes a level.
    return GetFeatureLevel(module, feature, level);
}

LONG CDiagConfigStore::GetFeatureLevel(const std::u16string& module, const std::u16string& feature,
                                       DWORD& level) const {
    level = 0;
    if (!IsDiagKeyName(module)) return plat::ERROR_INVALID_PARAMETER;
    RegistryKey levels;
    const LONG rc = levels.Open(plat::HKEY_LOCAL_MACHINE, moduleKey(module, u"Levels"), plat::KEY_READ);
    // No Levels key means nothing is configured for the module: success with level 0.
    if (rc == plat::ERROR_FILE_NOT_FOUND) return 0;
    if (rc) return rc;
    levels.GetDword(feature, level);  // a feature without a level has level 0
    return 0;
}

LONG CDiagConfigStore::GetFeatures(const std::u16string& module,
                                   std::vector<DiagFeatureLevel>& features) const {
    features.clear();
    if (!IsDiagKeyName(module)) return plat::ERROR_INVALID_PARAMETER;
    RegistryKey levels;
    const LONG rc = levels.Open(plat::HKEY_LOCAL_MACHINE, moduleKey(module, u"Levels"), plat::KEY_READ);
    if (rc == plat::ERROR_FILE_NOT_FOUND) return 0;
    if (rc) return rc;
    return levels.DwordValues(features);
}

LONG CDiagConfigStore::GetEmitterPath(std::u16string& path) const {
    path.clear();
    RegistryKey key;
    if (LONG rc = key.Open(plat::HKEY_LOCAL_MACHINE, kDiagConfigKey, plat::KEY_READ)) return rc;
    const LONG rc = key.GetString(kDiagEmitterPathValue, path);
    // A missing value is success with an empty path; a missing configuration key returns its
    // error.
    return rc == plat::ERROR_FILE_NOT_FOUND ? 0 : rc;
}

LONG WriteDiagFeatureLevel(const std::u16string& application, const std::u16string& module,
                           const std::u16string& feature, DWORD level) {
    // The feature becomes a value name, not a key segment, so it only has to be non-empty.
    if (!IsDiagKeyName(application) || !IsDiagKeyName(module) || feature.empty())
        return plat::ERROR_INVALID_PARAMETER;
    RegistryKey levels;
    // The same path moduleKey would build for a store of `application`.
    const std::u16string path =
        std::u16string(kApplicationsKey) + u"\\" + application + u"\\" + module + u"\\Levels";
    if (LONG rc = levels.Create(plat::HKEY_LOCAL_MACHINE, path)) return rc;
    return levels.SetDword(feature, level);
}

LONG WriteDiagEmitterPath(const std::u16string& path) {
    RegistryKey key;
    if (LONG rc = key.Create(plat::HKEY_LOCAL_MACHINE, kDiagConfigKey)) return rc;
    return key.SetString(kDiagEmitterPathValue, path);
}

LONG CreateDiagConfig() {
    RegistryKey key;
    return key.Create(plat::HKEY_LOCAL_MACHINE, kDiagConfigKey);
}

LONG ReadDiagModules(std::vector<DiagModuleFeatures>& modules) {
    modules.clear();
    RegistryKey applications;
    const LONG rc = applications.Open(plat::HKEY_LOCAL_MACHINE, kApplicationsKey, plat::KEY_READ);
    // No Applications key: an empty list and success.
    if (rc == plat::ERROR_FILE_NOT_FOUND) return 0;
    if (rc) return rc;
    std::vector<std::u16string> appNames;
    if (LONG err = applications.SubkeyNames(appNames)) return err;
    for (const std::u16string& application : appNames) {
        RegistryKey app;
        // An application key that cannot be opened is skipped; an enumeration error instead
        // returns at once, leaving the modules gathered so far in `modules`.
        if (app.Open(applications.get(), application, plat::KEY_READ)) continue;
        std::vector<std::u16string> moduleNames;
        if (LONG err = app.SubkeyNames(moduleNames)) return err;
        for (const std::u16string& module : moduleNames) {
            DiagModuleFeatures entry{application, module, {}, {}};
            RegistryKey features, levels;
            // A module without a Features or Levels key still gets an entry, with that list empty.
            if (features.Open(app.get(), module + u"\\Features", plat::KEY_READ) == 0)
                if (LONG err = features.ValueNames(entry.registered)) return err;
            if (levels.Open(app.get(), module + u"\\Levels", plat::KEY_READ) == 0)
                if (LONG err = levels.DwordValues(entry.configured)) return err;
            modules.push_back(std::move(entry));
        }
    }
    return 0;
}
