#include "hal/contract/hal_definitions.h"
#include "hal/scanner/zrn_hal_scanner.h"
#include "hal/service/service_identity.h"
#include "hal/service/zrn_hal_service_module_t.h"
#include "platform/files/virtual_path.h"
#include "platform/kernel/events_semaphores.h"

// The identity is all in the executable's name, KDXHJ_<key4>_<n>.exe: <key4> is the device's subkey of
// the still-image class key and n, one digit, the row of ZRNHALInstanceTable. The rules read the whole
// path, so the path must be a virtual path of the prefix: a native path's folder names would lend their
// underscores to the rules.
template <class TScanner>
int CZRNHALServiceModuleT<TScanner>::InitHALInstance(std::u16string_view ownPath) {
    if (ownPath.empty() || ownPath.size() >= plat::MAX_PATH || !plat::nativePath(ownPath)) return -1;

    const std::size_t slash = ownPath.rfind(u'\\');
    const std::u16string_view fileName =
        slash == std::u16string_view::npos ? ownPath : ownPath.substr(slash + 1);
    m_strHAL_NAME = std::u16string(fileName.substr(0, fileName.rfind(u'.')));
    m_Service.SetServiceName(m_strHAL_NAME);

    const std::size_t last = ownPath.rfind(u'_');
    if (last == std::u16string_view::npos) return -1;
    if (last > 0) {
        const std::size_t second = ownPath.rfind(u'_', last - 1);
        if (second != std::u16string_view::npos && last - second - 1 >= 4) {
            m_strDeviceKey = ServiceDeviceKeyPath(ownPath.substr(second + 1, 4));
            m_strMODULE = std::u16string(ownPath);
        }
    }
    if (last + 1 >= ownPath.size()) return -1;
    const char16_t digit = ownPath[last + 1];
    if (digit < u'0' || digit > u'9') return -1;

    const int n = digit - u'0';
    const ZRNHALInstance& row = ZRNHALInstanceTable[static_cast<std::size_t>(n)];
    m_nInstanceNumber = n;
    m_HAL_CLSID = plat::parseGuid(row.HAL_CLSID).value_or(plat::GUID_NULL);
    m_strHAL_CLSID = row.HAL_CLSID;
    m_strAPPID = row.APPID;
    m_strINSTANCE_NUMBER = std::u16string(1, digit);
    m_strSHORT_NAME = kSHORT_NAME;
    m_strLLDName = kLLDFileName;
    m_strTLB_ID = LIBID_ZRNHALKDXServiceLib;
    m_strZRN_HAL_CATEGORY_ID = kZRN_HAL_CATEGORY_ID;

    // A missing value leaves its text empty.
    ReadDeviceKeyString(u"FIRMWARE_UPDATER", m_strFIRMWARE_UPDATER);
    ReadDeviceKeyString(u"FriendlyName", m_strFriendlyName);
    ReadDeviceKeyString(u"SymbolicName", m_strSymbolicName);
    ReadDeviceKeyString(u"DeviceInstanceID", m_strDeviceInstanceID);

    m_dwServiceThreadId = 0;
    // Without the event the service's loop would wait on nothing.
    m_hExitEvent = plat::CreateEventW(nullptr, plat::FALSE, plat::FALSE, nullptr);
    return m_hExitEvent ? 0 : -1;
}

template int CZRNHALServiceModuleT<CZRNHALScanner>::InitHALInstance(std::u16string_view);
