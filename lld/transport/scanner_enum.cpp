#include "lld/transport/scanner_enum.h"

#include "platform/devices/device_enumerator.h"
#include "platform/devices/device_interface_path.h"

CScannerEnum::CScannerEnum() : LoggingMixin(u"Scanner Enumerator") {}

bool CScannerEnum::FindScanners() {
    m_lstPaths.clear();
    bool found = false;
    // The platform lists the machine's USB devices of the ids asked for; IsMatchingDevice still decides.
    const plat::UsbDeviceMatch match{static_cast<std::uint16_t>(m_dwVendorId),
                                     static_cast<std::uint16_t>(m_dwProductId)};
    // A fresh listing for every index, as the platform's device set is walked; any failure, the normal
    // one being the end of the list, ends the search and keeps what was found.
    std::u16string path;
    for (DWORD index = 0;
         plat::presentDeviceInterfaceAt(plat::GUID_DEVINTERFACE_IMAGE, match, index, path) == 0; ++index) {
        if (IsMatchingDevice(path)) {
            m_lstPaths.push_back(path);
            LogInfo(u"Device %s recognized, adding to list", path);
            found = true;
        } else {
            LogInfo(u"Device %s not recognized, skipping", path);
        }
    }
    LogInfo(u"FindScanners Exit [%s]", found ? u"TRUE" : u"FALSE");
    return found;
}

bool CScannerEnum::IsMatchingDevice(const std::u16string& path) const {
    if (m_dwVendorId == 0xFFFF) return false;
    if (!plat::holdsUsbIdText(path, u"vid_", m_dwVendorId)) return false;
    return m_dwProductId == 0xFFFF || plat::holdsUsbIdText(path, u"pid_", m_dwProductId);
}
