/*
 * Gives each sink thread a named auto-reset event and lists that name as a value under the
 * Listeners key; NotifyDiagConfigChanged opens every listed name and sets it. The constructor
 * keeps the handle only after both creating and listing succeed, so the destructor removes a
 * registry entry only for an event it listed itself. For every RegistryKey call here, 0 means
 * success.
 */
#include "support/diag_change_event.h"

#include <vector>
#include "platform/base/format.h"
#include "platform/base/last_error.h"
#include "platform/base/process_ids.h"
#include "platform/base/win32_error.h"
#include "platform/kernel/events_semaphores.h"
#include "support/diag_config.h"
#include "support/registry_key.h"

namespace {

// A reload is harmless, so any account on the machine may ask for one.
constexpr plat::ObjectSecurity kAnyoneMaySet = plat::ObjectSecurity::othersMayWaitAndModify();

}  // namespace

CDiagChangeEvent::CDiagChangeEvent()
    : m_strName(plat::FormatWC(u"Global\\QuvDiagConfigChanged_%u_%u", plat::GetCurrentProcessId(),
                               plat::GetCurrentThreadId())) {
    plat::SECURITY_ATTRIBUTES attributes;
    attributes.lpSecurityDescriptor = &kAnyoneMaySet;
    // FALSE, FALSE makes the event auto-reset and unsignalled at first, so one SetEvent wakes one
    // wait and then clears itself.
    plat::UniqueHandle event(plat::CreateEventW(&attributes, FALSE, FALSE, m_strName.c_str()));
    if (!event) return;
    // Under the configuration only while there is one: listening never makes a configuration.
    RegistryKey config, listeners;
    if (config.Open(plat::HKEY_LOCAL_MACHINE, kDiagConfigKey, plat::KEY_READ | plat::KEY_WRITE) != 0 ||
        listeners.Create(config.get(), u"Listeners") != 0 || listeners.SetNone(m_strName) != 0)
        return;
    // The handle is adopted only here; on any earlier return the local UniqueHandle closes the
    // event and Handle() stays null.
    m_hEvent = std::move(event);
}

CDiagChangeEvent::~CDiagChangeEvent() {
    if (!m_hEvent) return;
    RegistryKey listeners;
    if (listeners.Open(plat::HKEY_LOCAL_MACHINE, kDiagListenersKey, plat::KEY_READ | plat::KEY_WRITE) == 0)
        listeners.DeleteValue(m_strName);
}

std::size_t NotifyDiagConfigChanged() {
    RegistryKey listeners;
    if (listeners.Open(plat::HKEY_LOCAL_MACHINE, kDiagListenersKey, plat::KEY_READ | plat::KEY_WRITE) != 0)
        return 0;
    // Names first: removing entries while enumerating would shift the indexes.
    std::vector<std::u16string> names;
    if (listeners.ValueNames(names) != 0) return 0;
    std::size_t set = 0;
    for (const std::u16string& name : names) {
        plat::UniqueHandle event(plat::OpenEventW(plat::EVENT_MODIFY_STATE, FALSE, name.c_str()));
        if (!event) {
            // Only a name that no longer exists marks a dead owner; any other open failure keeps
            // the entry for later calls.
            if (plat::GetLastError() == plat::ERROR_FILE_NOT_FOUND) listeners.DeleteValue(name);
            continue;
        }
        // Counts only the events actually set.
        if (plat::SetEvent(event.get())) ++set;
    }
    return set;
}
