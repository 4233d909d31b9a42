// The event that tells the driver the service's device is present, and whether it is present now.
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/base/ascii_case.h"
#include "platform/base/last_error.h"
#include "platform/devices/device_info_set.h"
#include "platform/devices/device_interface_path.h"
#include "platform/kernel/events_semaphores.h"
#include "platform/registry/unique_key.h"
#include "support/device_path_names.h"
#include "support/registry_string.h"
#include "support/traced_call.h"

namespace {

// The SymbolicName buffer of a device key: 260 characters.
constexpr plat::DWORD kSymbolicNameChars = 260;

}  // namespace

// Opens or creates the named event through which the driver learns that this service's device is
// present, and which DeviceEventSteps sets on arrival and resets on removal. When
// devicePresentEventName yields no name, the call returns at once and m_hDevicePresentEvent is
// left as it was.
template <class TScanner>
void CZRNHALServiceModuleT<TScanner>::CreateDevicePresentEvent() {
    const std::optional<std::u16string> name = devicePresentEventName(m_strSymbolicName);
    if (!name) return;
    // The descriptor pointer set below points at this local, which stays in scope past the
    // CreateEventW call that reads it.
    const plat::ObjectSecurity othersWait = plat::ObjectSecurity::othersMayWait();
    plat::SECURITY_ATTRIBUTES security;
    security.lpSecurityDescriptor = &othersWait;
    // The event is manual-reset (TRUE), so it stays signalled for every waiter until a removal
    // resets it. The initial state FALSE applies only when the event is newly created, which is
    // why the reset follows.
    m_hDevicePresentEvent.reset(plat::CreateEventW(&security, plat::TRUE, plat::FALSE, name->c_str()));
    // An event a dead copy's client still holds keeps its last state: the device is not known present yet.
    if (m_hDevicePresentEvent) plat::ResetEvent(m_hDevicePresentEvent.get());
}

// Enumerates the present image-class device interfaces and reads each device's driver-key
// SymbolicName. It returns true at the first one that matches m_strSymbolicName, comparing ASCII
// case-insensitively. A device whose key or value cannot be read is logged and skipped; a failure
// to build the list at all yields false.
template <class TScanner>
bool CZRNHALServiceModuleT<TScanner>::IsOnLine() {
    bool online = false;
    TracedCall trace(*this, u"CZRNHALScannerServiceModuleT::IsOnLine");
    trace.input(&online);
    const plat::HDEVINFO set = plat::SetupDiGetClassDevsW(&plat::GUID_DEVINTERFACE_IMAGE, nullptr, nullptr,
                                                          plat::DIGCF_PRESENT | plat::DIGCF_DEVICEINTERFACE);
    // A failed lookup is reported as offline, not as an error.
    if (set == reinterpret_cast<plat::HDEVINFO>(plat::INVALID_HANDLE_VALUE)) {
        LogError(u"SetupDiGetClassDevs FAILED with error %08X", plat::GetLastError());
        return online;
    }
    plat::SP_DEVINFO_DATA data{};
    // SetupDiEnumDeviceInfo requires cbSize to be set before the first call; the same structure is
    // reused for every index.
    data.cbSize = sizeof data;
    // The loop ends at the first match, or when enumeration fails past the last device.
    for (plat::DWORD index = 0; !online && plat::SetupDiEnumDeviceInfo(set, index, &data); ++index) {
        const plat::HKEY opened = plat::SetupDiOpenDevRegKey(set, &data, plat::DICS_FLAG_GLOBAL, 0,
                                                             plat::DIREG_DRV, plat::KEY_READ);
        if (opened == reinterpret_cast<plat::HKEY>(plat::INVALID_HANDLE_VALUE)) {
            LogError(u"SetupDiOpenDevRegKey FAILED with error %08X dwIndex = %i", plat::GetLastError(),
                     index);
            continue;
        }
        // The key is closed at the end of each turn, including the turns that end in continue.
        const plat::UniqueKey key(opened);
        std::u16string found;
        // Reads at most (260 - 1) * 2 = 518 bytes, which is 259 characters, and cuts the text at
        // its first NUL.
        if (const plat::LSTATUS rc =
                ReadRegistryString(key.get(), u"SymbolicName", (kSymbolicNameChars - 1) * sizeof(char16_t),
                                   StringEnd::FirstNul, found, StringTypes::TextOnly);
            rc != 0) {
            LogError(u"RegQueryValueEx FAILED with error %08X dwIndex = %i", static_cast<plat::DWORD>(rc),
                     index);
            continue;
        }
        LogInfo(u"IsOnLine compare '%s' vs '%s' dwIndex = %i", found, m_strSymbolicName, index);
        if (plat::equalsIgnoringAsciiCase(found, m_strSymbolicName)) {
            LogInfo(u"IsOnLine found our device '%s' dwIndex = %i", found, index);
            online = true;
        }
    }
    // The list is destroyed on every path after it was created; the early return above has no list
    // to destroy.
    plat::SetupDiDestroyDeviceInfoList(set);
    return online;
}

// The template bodies live in this file, so only these instantiations exist for callers.
template void CZRNHALServiceModuleT<CZRNHALScanner>::CreateDevicePresentEvent();
template bool CZRNHALServiceModuleT<CZRNHALScanner>::IsOnLine();
