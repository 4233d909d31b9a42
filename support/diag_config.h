#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "support/suite_types.h"

// The diagnostics configuration of the machine: which level bits are on per application, module and
// feature, which features each module registered, and which emitter library receives the lines. It is
// kept in the prefix's registry, where the diagnostics sink of every module reads it and kdx-diag writes
// it:
//
//   HKLM\Software\Brantomel\Diagnostics                 without this key nothing is logged anywhere
//       EmitterPath   REG_SZ     full path of the emitter library; only a library inside the maker's
//                                library folder C:\Program Files\Common Files\Brantomel\ is loaded
//       Applications\<application>\<module>\Levels
//           <feature> REG_DWORD  the feature's level bits (1 error, 2 warning, 4 information); the
//                                features listed here are the module's configured features
//       Applications\<application>\<module>\Features
//           <feature> REG_NONE   a feature the module registered when one of its objects bound
//       Listeners
//           <event>   REG_NONE   the change event of each running sink (see diag_change_event.h)
//
// Registration and levels live in separate keys so a module registering a feature never overwrites a
// level that kdx-diag is setting at the same moment. Application and module names must be valid key
// names (no backslash, at most 255 characters).
//
// Every call: any thread; each registry call is one transaction of the store, shared by every process of
// the prefix.

inline constexpr const char16_t* kDiagConfigKey = u"Software\\Brantomel\\Diagnostics";
inline constexpr const char16_t* kDiagEmitterPathValue = u"EmitterPath";
inline constexpr const char16_t* kDiagListenersKey = u"Software\\Brantomel\\Diagnostics\\Listeners";

// One feature of a module with its configured level bits.
struct DiagFeatureLevel {
    std::u16string feature;
    DWORD level = 0;
    bool operator==(const DiagFeatureLevel&) const = default;
};

// The configuration as seen by one application: the stand-in for the outside configuration service.
class CDiagConfigStore final {
  public:
    // The configuration, or null when the machine has none (the key is missing), in which case nothing
    // is logged. The application name scopes every later call.
    static std::unique_ptr<CDiagConfigStore> Open(std::u16string application);

    const std::u16string& Application() const { return m_strApplication; }

    // Records the feature as registered by `module` and answers its configured level (0 when none).
    // An error code of the registry, else 0.
    LONG RegisterFeature(const std::u16string& module, const std::u16string& feature, DWORD& level) const;
    // The configured level of one feature (0 when none).
    LONG GetFeatureLevel(const std::u16string& module, const std::u16string& feature, DWORD& level) const;
    // The module's configured features with their levels, in the order they were first configured.
    LONG GetFeatures(const std::u16string& module, std::vector<DiagFeatureLevel>& features) const;
    // The emitter library's path; empty when none is configured.
    LONG GetEmitterPath(std::u16string& path) const;

  private:
    explicit CDiagConfigStore(std::u16string application) : m_strApplication(std::move(application)) {}
    std::u16string moduleKey(const std::u16string& module, const char16_t* leaf) const;

    std::u16string m_strApplication;
};

// The writing side, for kdx-diag and tests. Each creates what is missing (the configuration key
// included) and returns 0 or the registry's error code; none of them tells the running sinks (call
// NotifyDiagConfigChanged afterwards).
LONG WriteDiagFeatureLevel(const std::u16string& application, const std::u16string& module,
                           const std::u16string& feature, DWORD level);
LONG WriteDiagEmitterPath(const std::u16string& path);
// Creates the configuration key alone: logging is configured, with nothing switched on yet.
LONG CreateDiagConfig();

// What a module registered and what is configured for it, for listing.
struct DiagModuleFeatures {
    std::u16string application;
    std::u16string module;
    std::vector<std::u16string> registered;    // in the order first registered
    std::vector<DiagFeatureLevel> configured;  // in the order first configured
};
// Every application and module the configuration knows, in name order.
LONG ReadDiagModules(std::vector<DiagModuleFeatures>& modules);

// True when `name` can be one key name of the layout above.
bool IsDiagKeyName(const std::u16string& name);
